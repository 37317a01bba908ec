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
  wide <- nodes$op %in% c("and", "or") & lengths(nodes$args) > width
  if (!any(wide)) return(nodes)
  out <- list(name = list(), op = list(), k = list(), k_max = list(), args = list(),
              named = list())
  new_id <- integer(length(nodes$op))
  n_out <- 0L
  for (v in seq_along(nodes$op)) {
    a <- nodes$args[[v]]
    a[a > 0L] <- new_id[a[a > 0L]]
    helpers <- 0L
    while (length(a) > width) {
      groups <- split(a, ceiling(seq_along(a) / width))
      ids <- n_out + seq_along(groups)
      names <- paste0(nodes$name[v], "{", helpers + seq_along(groups), "}")
      out$name[ids] <- as.list(names)
      out$op[ids] <- nodes$op[v]
      out$k[ids] <- NA_integer_
      out$k_max[ids] <- NA_integer_
      out$args[ids] <- unname(groups)
      out$named[ids] <- FALSE
      n_out <- n_out + length(groups)
      helpers <- helpers + length(groups)
      a <- ids
    }
    n_out <- n_out + 1L
    out$name[[n_out]] <- nodes$name[v]
    out$op[[n_out]] <- nodes$op[v]
    out$k[[n_out]] <- nodes$k[v]
    out$k_max[[n_out]] <- nodes$k_max[v]
    out$args[[n_out]] <- a
    out$named[[n_out]] <- nodes$named[v]
    new_id[v] <- n_out
  }
  list(name = unlist(out$name), op = unlist(out$op), k = as.integer(unlist(out$k)),
       k_max = as.integer(unlist(out$k_max)), args = out$args, named = unlist(out$named))
}
