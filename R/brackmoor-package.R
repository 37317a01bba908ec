#' brackmoor: fault-tree and event-tree probabilistic safety assessment
#'
#' brackmoor computes the minimal cut sets and the exact probabilities of
#' fault trees and of the sequences of event trees, and the analyses of a
#' safety study built on them, with a native C++ engine.
#'
#' A typical session:
#'
#' 1. Describe the tree with [fault_tree()] (formulas such as `TOP ~ A + B`) or
#'    read an Open-PSA MEF file with [read_mef()] (and write one with
#'    [write_mef()]).
#' 2. List its minimal cut sets with [cut_sets()] (binary decision diagram,
#'    bottom-up set algebra or top-down MOCUS expansion; prime implicants of
#'    non-coherent trees), or only count them by order with
#'    [cut_set_counts()].
#' 3. Compute the exact probability of the top event with [probability()], for
#'    one set of event probabilities or for many rows at once; it also accepts
#'    non-coherent trees (`not`, `xor`) and plain Boolean expressions.
#' 4. Reduce any family of event sets to its minimal sets with [absorb()].
#' 5. The analyses of a study: [importance()] measures of the events (and of
#'    CCF groups, components and parameters), [uncertainty()] of the
#'    top-event probability and its [rank_correlations()], the cut sets with
#'    their probabilities ([cut_set_probabilities]), the approximations of
#'    [probability()] (`"rare-event"`, `"mcub"`), [probability_curve()] over
#'    mission time, [sil()] bands, and plots ([plot_analyses],
#'    [plot.fault_tree()]).
#' 6. Event trees: read with the model or built with [event_tree()];
#'    [sequences()] gives every sequence's frequency, [plot_event_tree()]
#'    draws a tree, and every analysis takes `sequence =`.
#' 7. Hand the study over: [report()] writes it as one document, [explore()]
#'    opens the model in the browser.
#'
#' Many-row work runs in chunks under the [future][future::plan] plan you
#' set (sequential by default) and reports progress through progressr
#' (`progressr::handlers(global = TRUE)` shows it).
#'
#' Every engine runs under explicit limits (`max_order`, `max_sets`,
#' `max_nodes`, `max_splits`). Reaching one is an error of class
#' `brackmoor_limit` that says which limit was reached and what to change;
#' long computations can be interrupted from the console. Every other
#' mistake is an error of class `brackmoor_error` ([brackmoor_conditions]).
#'
#' The package ships three models in `system.file("extdata", package =
#' "brackmoor")`: `cooling.xml`, an emergency core-cooling system;
#' `protection.xml`, a periodically tested high-pressure trip; and
#' `plant.xml`, a small PSA of a fictitious plant with event trees.
#'
#' The guides: `vignette("brackmoor", package = "brackmoor")` to get started,
#' then `vignette("fault-trees", package = "brackmoor")`,
#' `vignette("event-trees", package = "brackmoor")`,
#' `vignette("study", package = "brackmoor")`,
#' `vignette("report-and-explorer", package = "brackmoor")`,
#' `vignette("mef", package = "brackmoor")`,
#' `vignette("non-coherent", package = "brackmoor")` and
#' `vignette("scale-out", package = "brackmoor")`; `browseVignettes("brackmoor")`
#' lists them.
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
