# The classic approximations of the top-event probability from the minimal
# cut sets, for comparison with the exact value: the rare-event sum
# (sum of the sets' probabilities, capped at 1) and the min-cut upper bound
# 1 - prod(1 - P(set)).

approximation_methods <- c("rare-event", "mcub")

# One value per row of `probs` (columns named by event) by `method`, over the
# minimal cut sets of `tree` up to `max_order`.
approximate_probability <- function(tree, probs, method, max_order) {
  sets <- listed_cut_sets(tree, "auto", engine_max_order("probability", max_order),
                          list(max_sets = 1e7, max_nodes = 1e7))
  index <- cut_set_index(failed_events(sets), colnames(probs))
  prob <- map_matrix_chunks(probs, approximate_rows, index = index, method = method)
  names(prob) <- rownames(probs)
  # A sum over a shortened list says so.
  if (is.finite(max_order)) attr(prob, "max_order") <- max_order
  prob
}

approximate_rows <- function(probs, index, method) {
  set_p <- set_products(index, probs)
  if (method == "rare-event") pmin(1, colSums(set_p)) else -expm1(colSums(log1p(-set_p)))
}
