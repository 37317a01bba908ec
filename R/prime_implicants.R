# Prime implicants: the minimal conjunctions of literals (an event failed, e,
# or working, not(e)) that imply the top event. For a coherent tree they are
# its minimal cut sets.
#
# They are the minimal cut sets of a coherent function U over the literals
# (e and not(e) are two events of U): U is true for a set of literals when
# some consistent part of it implies f. From f's decision diagram, for a node
# testing e with children f0 and f1,
#   U(f) = U(f0 * f1) + e * U(f1) + not(e) * U(f0),
# since a term without e must imply both cofactors. U(true) is true and
# U(false) false. So U is a coherent gate table with up to three rows per
# node of the diagram closed under "and of the two children", and every
# native engine lists and counts its minimal cut sets, max_order counting
# literals.

# The analysis form of `tree` when it is coherent; otherwise a coherent tree
# over the literals e, not(e) of every event (in that order) whose minimal cut
# sets are the prime implicants of `tree`, with the model's probabilities of
# the literals (1 - p for not(e)). `what` names the caller for messages;
# `max_nodes` bounds the decision diagram built here. With a finite
# `max_order` the tree is marked for listing and counting bottom-up first
# (see list_short_closure()).
prime_tree <- function(tree, what, max_nodes, max_order = 0L) {
  tree <- analysis_tree(check_tree(tree, what))
  if (!has_negation(tree$nodes)) return(tree)
  events <- tree$events
  p <- model_event_probabilities(tree)
  key <- list(tree$nodes, events, "prime")
  if (identical(closure_cache$key, key)) {
    if (closure_cache$diagram_nodes > max_nodes) stop_closure_nodes(what, max_nodes)
    nodes <- closure_cache$nodes
  } else {
    rank <- integer(length(events))
    rank[diagram_event_order(tree$nodes, length(events))] <- seq_along(events)
    made <- tryCatch({
      dd <- tree_bdd(tree, rank, max_nodes)
      consensus_nodes(dd$dd, dd$top)
    }, brackmoor_bdd_nodes = function(e) stop_closure_nodes(what, max_nodes))
    nodes <- implicant_nodes(made, order(rank), tree$top)
    closure_cache$key <- key
    closure_cache$diagram_nodes <- length(made$nodes$level)
    closure_cache$nodes <- nodes
  }
  tree$nodes <- nodes
  tree$events <- literal_names(events)
  tree$expressions <- NULL
  tree$probabilities <- if (!is.null(p)) stats::setNames(c(rbind(p, 1 - p)), tree$events)
  tree$short_closure <- max_order > 0L
  tree
}

# e1, not(e1), e2, not(e2), ...
literal_names <- function(events) c(rbind(events, sprintf("not(%s)", events)))

# The nodes that U needs: those that the top reaches, closed under "and of a
# node's two children", made in batches of and operations. Returns the node
# vectors, the top, which nodes are needed and each one's and of children
# (`both`, by node id).
consensus_nodes <- function(dd, top) {
  nodes <- dd$nodes()
  needed <- reached_nodes(nodes, top)
  both <- integer(length(needed))
  todo <- which(needed)
  todo <- todo[todo > 2L]
  while (length(todo)) {
    made <- dd$apply(bdd_and, nodes$lo[todo], nodes$hi[todo])
    nodes <- dd$nodes()
    length(both) <- length(nodes$level)
    length(needed) <- length(nodes$level)
    needed[is.na(needed)] <- FALSE
    both[todo] <- made
    new <- reached_nodes(nodes, unique(made)) & !needed
    needed <- needed | new
    todo <- which(new)
    todo <- todo[todo > 2L]
  }
  list(nodes = nodes, top = top, needed = needed, both = both)
}

# The node table of U for consensus_nodes() `made`, over the literals of the
# events `event_of_level` (by level) as numbered by literal_names(); rows are
# named after the top gate `top_name`. Nodes are taken deepest first, since
# every node's U takes only deeper ones; each gives its AND rows (e * U(f1),
# not(e) * U(f0), where those cofactors are not constant) and its OR row.
#
# The top row is OR(U, AND(every literal in diagram order)), as for the
# closure of minimal cut sets: the AND is absorbed and makes the engine
# number the literals in the order of this diagram, each event's two
# together.
implicant_nodes <- function(made, event_of_level, top_name) {
  dd <- made$nodes
  top <- made$top
  if (top <= 2L) {
    return(list(name = top_name, op = if (top == 1L) "false" else "true", k = NA_integer_,
                k_max = NA_integer_, args = list(integer()), named = TRUE))
  }
  v <- which(made$needed)
  v <- v[v > 2L]
  v <- v[order(dd$level[v], decreasing = TRUE)]
  e <- event_of_level[dd$level[v]]
  failed <- 2L * e - 1L
  working <- 2L * e
  l <- dd$lo[v]
  h <- dd$hi[v]
  c0 <- made$both[v]
  has_hi <- h > 2L
  has_lo <- l > 2L
  or_row <- cumsum(has_hi + has_lo + 1L)
  lo_row <- or_row - 1L
  hi_row <- lo_row - has_lo
  row_of <- integer(length(dd$level))
  row_of[v] <- or_row
  # The OR row's inputs: U(f0 * f1) where it is not false, then the failed
  # and the working literal, each alone or with its cofactor's row.
  hi_part <- ifelse(h == 1L, NA_integer_, ifelse(has_hi, hi_row, -failed))
  lo_part <- ifelse(l == 1L, NA_integer_, ifelse(has_lo, lo_row, -working))
  both_part <- ifelse(c0 == 1L, NA_integer_, row_of[c0])
  or_args <- rbind(both_part, hi_part, lo_part)
  keep <- !is.na(or_args)
  or_list <- unname(split.default(or_args[keep], structure(
    col(or_args)[keep], levels = as.character(seq_along(v)), class = "factor")))
  rows <- rbind(has_hi, has_lo, TRUE)
  kind <- rep(c("and", "and", "or"), length(v))[rows]
  slot <- rep(1:3, length(v))[rows]
  args <- vector("list", length(kind))
  args[slot == 1L] <- pair_list(-failed[has_hi], row_of[h[has_hi]])
  args[slot == 2L] <- pair_list(-working[has_lo], row_of[l[has_lo]])
  args[slot == 3L] <- or_list
  n_rows <- length(kind)
  chain <- order_rows(c(rbind(2L * event_of_level - 1L, 2L * event_of_level)), n_rows)
  kind <- c(kind, chain$kind, "or")
  args <- c(args, chain$args, list(c(row_of[top], n_rows + length(chain$kind))))
  n_out <- length(kind)
  list(name = c(sprintf("%s[%d]", top_name, seq_len(n_out - 1L)), top_name), op = kind,
       k = rep(NA_integer_, n_out), k_max = rep(NA_integer_, n_out), args = args,
       named = c(rep(FALSE, n_out - 1L), TRUE))
}

# The tree whose minimal cut sets an analysis of `type` lists: the closure of
# `tree` for minimal cut sets ("minimal"), its tree over literals for prime
# implicants ("prime").
cut_set_tree <- function(tree, type, what, max_nodes, max_order) {
  if (type == "prime") prime_tree(tree, what, max_nodes, max_order) else
    coherent_tree(tree, what, max_nodes, max_order)
}

# What the sets `x` of cut_sets() are called when printed.
cut_set_noun <- function(x) {
  if (identical(attr(x, "type"), "prime")) "prime implicant" else "minimal cut set"
}
