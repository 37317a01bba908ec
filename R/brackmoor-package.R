#' brackmoor: exact fault-tree analysis
#'
#' brackmoor computes the minimal cut sets and the exact top-event probability
#' of fault trees with a native C++ engine.
#'
#' A typical session:
#'
#' 1. Describe the tree with [fault_tree()] (formulas such as `TOP ~ A + B`) or
#'    read an Open-PSA MEF file with [read_mef()].
#' 2. List its minimal cut sets with [cut_sets()] (binary decision diagram,
#'    bottom-up set algebra or top-down MOCUS expansion), or only count them by
#'    order with [cut_set_counts()].
#' 3. Compute the exact probability of the top event with [probability()], for
#'    one set of event probabilities or for many rows at once; it also accepts
#'    non-coherent trees (`not`, `xor`) and plain Boolean expressions.
#' 4. Reduce any family of event sets to its minimal sets with [absorb()].
#' 5. The analyses of a study: [importance()] measures of the events,
#'    [uncertainty()] of the top-event probability, the cut sets with their
#'    probabilities ([cut_set_probabilities]), the approximations of
#'    [probability()] (`"rare-event"`, `"mcub"`), [probability_curve()] over
#'    mission time, and plots ([plot_analyses], [plot.fault_tree()]).
#'
#' Many-row work runs in chunks under the [future][future::plan] plan you
#' set (sequential by default) and reports progress through progressr
#' (`progressr::handlers(global = TRUE)` shows it).
#'
#' Every engine runs under explicit limits (`max_order`, `max_sets`,
#' `max_nodes`, `max_splits`). Reaching one is an error of class
#' `brackmoor_limit` that says which limit was reached and what to change;
#' long computations can be interrupted from the console.
#'
#' The package ships an example tree, an emergency core-cooling system:
#' `system.file("extdata", "cooling.xml", package = "brackmoor")`.
#'
#' @examples
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2))
#' cut_sets(tree)
#' probability(tree, c(pump_a = 0.01, pump_b = 0.01, grid = 0.1,
#'                     diesel_1 = 0.05, diesel_2 = 0.05))
#' @keywords internal
#' @useDynLib brackmoor, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom future plan
"_PACKAGE"
