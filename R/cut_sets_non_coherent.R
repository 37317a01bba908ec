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
# OR row and an AND row of a coherent gate table. The diagram engine makes
# such an OR row the node (e, g(f0), g(f1)) rather than the exact closure
# (e, g(f0), g(f0) + g(f1)): both have the same minimal solutions, so its
# diagram of the closure keeps the size of f's.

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
  dd <- tryCatch(tree_bdd(tree, rank, max_nodes, max_failed), brackmoor_bdd_nodes = function(e) {
    stop_closure_nodes(what, max_nodes)
  })
  tree$nodes <- closure_nodes(dd$nodes, dd$top, order(rank), tree$top)
  closure_cache$key <- key
  closure_cache$diagram_nodes <- length(dd$nodes$level)
  closure_cache$nodes <- tree$nodes
  tree
}

# The sets of method "auto" for a tree of prime implicants made for a finite
# max_order, listed bottom-up; NULL for other trees, or when the listing
# reaches max_sets (the usual choice then goes on). The diagram engine finds
# every prime implicant before it keeps the short ones, and a tree has far
# more prime implicants than short ones (das9601 to order 3: none), while
# combining each node's short sets stays small.
list_short_closure <- function(tree, order, limits) {
  if (!isTRUE(tree$short_closure)) return(NULL)
  found <- tryCatch(cut_sets_bottom_up(tree, order, limits), brackmoor_limit = function(e) NULL)
  if (is.null(found)) NULL else c(found, method = "bottom-up")
}

# Their counts, as list_short_closure() lists them.
count_short_closure <- function(tree, order, limits) {
  found <- list_short_closure(tree, order, limits)
  if (is.null(found)) NULL else counts_of_listing(found)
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
# after the top gate `top_name`. Made in whole-vector steps: a diagram node
# whose closure is neither constant becomes an AND row (its event and the
# closure of its hi child) and an OR row (with the closure of its lo child),
# either left out where a child makes it trivial.
#
# The top row is OR(closure, AND(all events in diagram order)): the AND holds
# every event, so any cut set of the closure absorbs it, and, being lighter
# than the closure, it makes the diagram engine number the events in the
# order of the diagram built here, in which the closure's diagram stays as
# small as f's (see order_rows()).
closure_nodes <- function(dd, top, event_of_level, top_name) {
  n <- length(dd$level)
  reached <- reached_nodes(dd, top)
  # The closure of a node is true when its lo chain ends at the true
  # terminal (nothing failed already makes f true).
  end <- c(1L, 2L, dd$lo[-(1:2)])
  repeat {
    further <- end[end]
    if (identical(further, end)) break
    end <- further
  }
  closure_true <- end == 2L
  v <- which(reached & !closure_true & seq_len(n) > 2L)
  e <- event_of_level[dd$level[v]]
  l <- dd$lo[v]
  h <- dd$hi[v]
  h_true <- closure_true[h]
  has_and <- h != 1L & !h_true
  has_or <- l != 1L & h != 1L
  # A node whose hi child is false has the closure of its lo child.
  alias <- seq_len(n)
  alias[v[h == 1L]] <- l[h == 1L]
  repeat {
    further <- alias[alias]
    if (identical(further, alias)) break
    alias <- further
  }
  or_row <- cumsum(has_and + has_or)
  and_row <- or_row - has_or
  failed <- ifelse(has_and, and_row, -e)
  ref <- integer(n)
  ref[v] <- ifelse(has_or, or_row, failed)
  ref <- ref[alias]
  n_rows <- sum(has_and) + sum(has_or)
  # Each node's AND row, then its OR row, where it has them.
  rows <- c(rbind(has_and, has_or))
  kind <- rep(c("and", "or"), length(v))[rows]
  args <- pair_list(c(rbind(-e, ref[l]))[rows], c(rbind(ref[h], failed))[rows])
  if (top <= 2L || closure_true[top]) {
    kind <- if (top == 1L) "false" else "true"
    args <- list(integer())
  } else {
    chain <- order_rows(event_of_level, n_rows)
    kind <- c(kind, chain$kind, "or")
    args <- c(args, chain$args, list(c(ref[top], n_rows + length(chain$kind))))
  }
  n_out <- length(kind)
  list(name = c(sprintf("%s[%d]", top_name, seq_len(n_out - 1L)), top_name), op = kind,
       k = rep(NA_integer_, n_out), k_max = rep(NA_integer_, n_out), args = args,
       named = c(rep(FALSE, n_out - 1L), TRUE))
}

# AND rows that hold the events `events` (positive numbers) in a chain, each
# row some events and the next row: rows n_before + 1, ... (the whole AND is
# the last). The diagram engine numbers a gate's own events, in order, before
# descending, so the chain gives them numbers in the order of `events`; one
# wide AND would be split into groups that the engine takes lightest first.
# Rows hold at most 32 inputs, so none is split.
order_rows <- function(events, n_before) {
  groups <- split(events, ceiling(seq_along(events) / 31L))
  m <- length(groups)
  below <- c(NA_integer_, n_before + seq_len(m - 1L))
  args <- lapply(seq_len(m), function(i) {
    c(-groups[[m - i + 1L]], if (i > 1L) below[i])
  })
  list(kind = rep("and", m), args = args)
}

# Which nodes the diagram node `top` reaches (a logical vector by node id).
reached_nodes <- function(dd, top) {
  reached <- logical(length(dd$level))
  frontier <- top
  while (length(frontier)) {
    reached[frontier] <- TRUE
    frontier <- frontier[frontier > 2L]
    below <- c(dd$lo[frontier], dd$hi[frontier])
    below <- below[below > 2L & !reached[below]]
    frontier <- below[!duplicated(below)]
  }
  reached
}

# list(c(a[1], b[1]), c(a[2], b[2]), ...) in whole-vector steps.
pair_list <- function(a, b) {
  n <- length(a)
  if (!n) return(list())
  groups <- structure(rep(seq_len(n), each = 2L), levels = as.character(seq_len(n)),
                      class = "factor")
  unname(split.default(as.integer(c(rbind(a, b))), groups))
}
