#' Number of minimal cut sets by order
#'
#' Counts the minimal cut sets of a fault tree by order (number of events)
#' without listing them, from the tree's binary decision diagram. Trees with
#' millions of minimal cut sets are counted in about the time the diagram
#' takes to build.
#'
#' Non-coherent trees are counted by the definition of [cut_sets()]: sets of
#' failed events that make the top event occur while every other event
#' works, the order being the number of failed events; the tree's decision
#' diagram is then built in R first (see [cut_sets()]).
#'
#' @inheritParams cut_sets
#' @param max_order Count only the cut sets of at most this many events (a
#'   whole number, or `Inf`).
#' @return A data frame with one row per order that has at least one minimal
#'   cut set, in increasing order: `order` (integer) and `n` (the number of
#'   minimal cut sets of that order, a double: counts can exceed the integer
#'   range). A tree whose top event cannot occur gives no rows; one whose top
#'   event always occurs gives order 0, n 1 (the empty set).
#' @section Errors:
#' Reaching `max_nodes` is an error of class [brackmoor_limit].
#' @seealso [cut_sets()] lists the sets.
#' @examples
#' tree <- fault_tree(TOP ~ a * b + c + vote(2, d, e, f))
#' cut_set_counts(tree)
#' cut_set_counts(fault_tree(TOP ~ a * b + not(a) * c))   # one of order 1, one of order 2
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' cut_set_counts(cooling)
#' sum(cut_set_counts(cooling, max_order = 3)$n)
#' @export
cut_set_counts <- function(tree, max_order = Inf, max_nodes = 1e7) {
  order <- engine_max_order("cut_set_counts", max_order)
  limits <- list(max_nodes = check_limit("cut_set_counts", "max_nodes", max_nodes, 3))
  g <- as_gate_table(coherent_tree(tree, "cut_set_counts", limits$max_nodes), "cut_set_counts")
  result <- routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end, g$child_is_gate,
                               g$order, g$event_names, order, Inf, limits$max_nodes, TRUE)
  if (!is.null(result$status)) {
    stop_limit("cut_set_counts", result, limits,
               "Raise max_nodes (the diagram's memory grows with it).")
  }
  data.frame(order = as.integer(result$order), n = as.double(result$n))
}
