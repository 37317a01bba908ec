# Shapes of a tree that the cut-set engines handle badly, rewritten before the
# gate table is made. The function of the tree, its events and the cut sets
# are unchanged.
#
# A decision diagram folds a gate's inputs one by one, and an AND or OR over
# n inputs whose events sit on levels one below the other rebuilds the
# partial result at every step: n^2/2 nodes for a flat OR of n events. Split
# into a balanced tree of gates of at most `width` inputs, the same gate
# costs about n * width * log(n) / log(width) nodes.

# The node table with every AND and OR of more than `width` inputs split into
# a balanced tree of gates of its kind; the helper gates are named after the
# gate, "G{1}", "G{2}", ... and placed just before it.
split_wide_gates <- function(nodes, width = 32L) {
  wide <- which(nodes$op %in% c("and", "or") & lengths(nodes$args) > width)
  if (!length(wide)) return(nodes)
  # Every node keeps its row, after the rows of its helpers: the new id of
  # each node follows from the number of helpers of the nodes up to it.
  helpers <- integer(length(nodes$op))
  helpers[wide] <- vapply(lengths(nodes$args[wide]), helper_count, 0L, width = width)
  new_id <- cumsum(helpers + 1L)
  n_out <- new_id[length(new_id)]
  flat <- unlist(nodes$args, use.names = FALSE)
  flat[flat > 0L] <- new_id[flat[flat > 0L]]
  args <- vector("list", n_out)
  args[new_id] <- split(flat, factor(rep.int(seq_along(nodes$op), lengths(nodes$args)),
                                     levels = seq_along(nodes$op)))
  out <- list(name = character(n_out), op = character(n_out), k = rep(NA_integer_, n_out),
              k_max = rep(NA_integer_, n_out), named = logical(n_out))
  out$name[new_id] <- nodes$name
  out$op[new_id] <- nodes$op
  out$k[new_id] <- as.integer(nodes$k)
  out$k_max[new_id] <- as.integer(nodes$k_max)
  out$named[new_id] <- nodes$named
  for (v in wide) {
    a <- args[[new_id[v]]]
    next_id <- new_id[v] - helpers[v]
    made <- 0L
    while (length(a) > width) {
      groups <- unname(split(a, ceiling(seq_along(a) / width)))
      ids <- next_id + seq_along(groups) - 1L
      out$name[ids] <- paste0(nodes$name[v], "{", made + seq_along(groups), "}")
      out$op[ids] <- nodes$op[v]
      args[ids] <- groups
      next_id <- next_id + length(groups)
      made <- made + length(groups)
      a <- ids
    }
    args[[new_id[v]]] <- a
  }
  list(name = out$name, op = out$op, k = out$k, k_max = out$k_max, args = args,
       named = out$named)
}

# The number of helper gates that split_wide_gates() makes for a gate of
# `n` inputs.
helper_count <- function(n, width) {
  count <- 0L
  while (n > width) {
    n <- as.integer(ceiling(n / width))
    count <- count + n
  }
  count
}
