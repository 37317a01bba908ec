# The order in which the diagram engine numbers the events of a gate table
# (as its event_levels() does): a depth-first walk from the top gate that
# takes lighter inputs first, numbers a gate's own events before descending,
# and keeps an event's first number; the weight of a gate is the number of
# event leaves below it, shared gates counted once per use. Made here so
# that a rewritten table (the chained tables of a cut-off listing) can hold
# the events in the order the engine would give the table it came from.
# Returns the 1-based events in that order; events the top does not reach
# are left out.
table_event_order <- function(g) {
  n_rows <- length(g$type)
  begin <- g$child_begin
  end <- g$child_end
  child <- g$child + 1L
  is_gate <- g$child_is_gate
  entry_weight <- rep(1, length(child))
  weight <- numeric(n_rows)
  for (r in g$order + 1L) {
    k <- seq.int(begin[r] + 1L, length.out = end[r] - begin[r])
    gates <- k[is_gate[k]]
    entry_weight[gates] <- weight[child[gates]]
    weight[r] <- sum(entry_weight[k])
  }
  n_events <- length(g$event_names)
  numbered <- logical(n_events)
  out <- integer()
  visited <- logical(n_rows)
  stack <- integer(n_rows)
  top <- g$order[n_rows] + 1L
  stack[1L] <- top
  depth <- 1L
  visited[top] <- TRUE
  while (depth > 0L && length(out) < n_events) {
    r <- stack[depth]
    depth <- depth - 1L
    k <- seq.int(begin[r] + 1L, length.out = end[r] - begin[r])
    k <- k[order(entry_weight[k])]
    events <- child[k[!is_gate[k]]]
    events <- unique(events[!numbered[events]])
    numbered[events] <- TRUE
    out <- c(out, events)
    gates <- rev(child[k[is_gate[k]]])
    gates <- unique(gates[!visited[gates]])
    visited[gates] <- TRUE
    stack[depth + seq_along(gates)] <- gates
    depth <- depth + length(gates)
  }
  out
}
