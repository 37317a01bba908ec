# Cut sets of non-coherent trees. A cut set is a set of basic events whose
# failure, with every other event working, makes the top event occur; the
# minimal cut sets are the minimal true points of the structure function f.
# They are also the minimal cut sets of the monotone closure of f,
#   g(x) = OR over z <= x of f(z)
# (g is true where some subset of the failed events already makes f true):
# g's true points are the supersets of f's true points, so both have the same
# minimal ones. g is coherent, so the native engines list and count its cut
# sets unchanged, with max_order counting failed events only.
#
# g comes from f's decision diagram: for a node testing event e, with
# children f0 (e works) and f1 (e fails),
#   g = g(f0) + e * g(f1),
# since a failed e may as well work. So every node of the diagram becomes an
# OR row and an AND row of a coherent gate table.

# The analysis form of `tree` when it is coherent; otherwise a coherent tree
# in analysis form over the same events whose minimal cut sets are the
# minimal true points of `tree` (those of at most `max_order` events when
# max_order > 0, which makes the diagram much smaller). `what` names the
# caller for messages; `max_nodes` bounds the decision diagram built here.
coherent_tree <- function(tree, what, max_nodes, max_order = 0L) {
  tree <- analysis_tree(check_tree(tree, what))
  if (!has_negation(tree$nodes)) return(tree)
  max_failed <- if (max_order > 0L && max_order < length(tree$events)) max_order
  key <- list(tree$nodes, tree$events, max_failed)
  if (identical(closure_cache$key, key)) {
    if (closure_cache$diagram_nodes > max_nodes) stop_closure_nodes(what, max_nodes)
    tree$nodes <- closure_cache$nodes
    return(tree)
  }
  rank <- integer(length(tree$events))
  rank[diagram_event_order(tree$nodes, length(tree$events))] <- seq_along(tree$events)
  # The diagram's operations recurse once per level, so a diagram over very
  # many events can exhaust R's stack; that is reported, not crashed on.
  too_deep <- function(e) {
    stop_brackmoor("limit", sprintf(paste(
      "%s(): too deep: the decision diagram of this non-coherent tree (%d events) is",
      "built in R and recursed deeper than R's stack allows. Set the house events that",
      "remove its not or xor gates, or analyse a smaller part of the tree."),
      what, length(tree$events)), list(status = "too deep"))
  }
  dd <- tryCatch(tree_bdd(tree, rank, max_nodes, max_failed), brackmoor_bdd_nodes = function(e) {
    stop_closure_nodes(what, max_nodes)
  }, stackOverflowError = too_deep, expressionStackOverflowError = too_deep,
  CStackOverflowError = too_deep)
  tree$nodes <- closure_nodes(dd$nodes, dd$top, order(rank), tree$top)
  closure_cache$key <- key
  closure_cache$diagram_nodes <- length(dd$nodes$level)
  closure_cache$nodes <- tree$nodes
  tree
}

# The last closure made, with the tree it was made from and the size of its
# diagram: the next analysis of the same tree (cut_set_counts() then
# cut_sets() is the usual pair) takes it instead of building it again, and
# a smaller max_nodes still stops it as building would have.
closure_cache <- new.env(parent = emptyenv())

stop_closure_nodes <- function(what, max_nodes) {
  stop_limit(what, list(status = "too many nodes"), list(max_nodes = max_nodes), paste(
    "The tree has not or xor gates, so its decision diagram is built first in R;",
    "raise max_nodes to let it grow."))
}

# Events in the order the diagram engine would number them: a depth-first
# walk from the top that takes lighter inputs (fewer event leaves) first and
# numbers a gate's own events before descending. Events the top does not
# reach come last.
diagram_event_order <- function(nodes, n_events) {
  n <- length(nodes$op)
  weight <- numeric(n)
  for (v in seq_len(n)) {
    a <- nodes$args[[v]]
    weight[v] <- sum(ifelse(a < 0L, 1, weight[pmax(a, 1L)]))
  }
  level <- rep(NA_integer_, n_events)
  numbered <- 0L
  visited <- logical(n)
  visited[n] <- TRUE
  stack <- n
  while (length(stack)) {
    g <- stack[length(stack)]
    stack <- stack[-length(stack)]
    a <- nodes$args[[g]]
    a <- a[order(ifelse(a < 0L, 1, weight[pmax(a, 1L)]))]
    for (e in -a[a < 0L]) {
      if (is.na(level[e])) {
        numbered <- numbered + 1L
        level[e] <- numbered
      }
    }
    for (w in rev(a[a > 0L])) {
      if (!visited[w]) {
        visited[w] <- TRUE
        stack <- c(stack, w)
      }
    }
  }
  order(level, na.last = TRUE)
}

# The node table of the closure of diagram node `top` (node vectors `dd` of
# new_bdd(), `event_of_level` the event tested at each level). Rows are named
# after the top gate `top_name`.
#
# The top row is OR(closure, AND(all events in diagram order)): the AND holds
# every event, so any cut set of the closure absorbs it, and, being lighter
# than the closure, it makes the diagram engine number the events in the
# order of the diagram built here, in which the closure's diagram stays as
# small as f's.
closure_nodes <- function(dd, top, event_of_level, top_name) {
  reached <- logical(length(dd$level))
  reached[top] <- TRUE
  for (v in rev(seq_len(top))) {
    if (reached[v] && v > 2L) reached[c(dd$lo[v], dd$hi[v])] <- TRUE
  }
  op <- character()
  args <- list()
  add_row <- function(kind, inputs) {
    force(inputs)
    op[length(op) + 1L] <<- kind
    args[[length(op)]] <<- inputs
    length(op)
  }
  # What each diagram node's closure is in the table: a row (> 0), an event
  # (< 0), false (0) or true (NA).
  ref <- integer(length(dd$level))
  ref[2L] <- NA_integer_
  for (v in which(reached)) {
    if (v <= 2L) next
    e <- event_of_level[dd$level[v]]
    h <- ref[dd$hi[v]]
    l <- ref[dd$lo[v]]
    failed <- if (is.na(h)) -e else if (h == 0L) 0L else add_row("and", c(-e, h))
    ref[v] <- if (is.na(l)) NA_integer_ else if (l == 0L) failed else if (failed == 0L) l else
      add_row("or", c(l, failed))
  }
  closure <- ref[top]
  if (is.na(closure) || closure == 0L) {
    op <- if (is.na(closure)) "true" else "false"
    args <- list(integer())
  } else {
    add_row("or", c(closure, add_row("and", -event_of_level)))
  }
  n <- length(op)
  list(name = c(sprintf("%s[%d]", top_name, seq_len(n - 1L)), top_name), op = op,
       k = rep(NA_integer_, n), k_max = rep(NA_integer_, n), args = args,
       named = c(rep(FALSE, n - 1L), TRUE))
}
