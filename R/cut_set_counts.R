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
#' `method = "auto"` (the default) counts on the diagram under `max_nodes`;
#' when the diagram reaches that limit it lists the sets bottom-up under
#' `max_sets` and counts them. `"bdd"` only counts on the diagram;
#' `"bottom-up"` and `"mocus"` list the sets as [cut_sets()] does and count
#' them. The method that counted is the result's attribute `"method"`.
#' For prime implicants with a finite `max_order`, `"auto"` lists bottom-up
#' first and counts the list.
#'
#' @inheritParams cut_sets
#' @param max_order Count only the cut sets of at most this many events (a
#'   whole number, or `Inf`).
#' @param max_sets The limit of the listing methods, as in [cut_sets()].
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#' @param type `"minimal"` (the default) counts minimal cut sets, `"prime"`
#'   prime implicants by their number of literals, as in [cut_sets()].
#' @param cutoff Count only the sets whose probability is at least this
#'   value: they are listed under the cut-off as [cut_sets()] lists them (see
#'   its section Cut-off), so `max_sets` applies, and counted; the result's
#'   attribute `"truncation"` says how the cut-off was applied.
#' @param time With a `cutoff`: one mission time (hours) at which the sets'
#'   probabilities are taken; `NULL`: the model's mission time.
#' @return A data frame with one row per order that has at least one minimal
#'   cut set, in increasing order: `order` (integer) and `n` (the number of
#'   minimal cut sets of that order, a double: counts can exceed the integer
#'   range). A tree whose top event cannot occur gives no rows; one whose top
#'   event always occurs gives order 0, n 1 (the empty set).
#' @section Errors:
#' Reaching `max_nodes` (or, listing, `max_sets`) is an error of class
#' [brackmoor_limit].
#' @seealso [cut_sets()] lists the sets.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`;
#'   `vignette("non-coherent", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ a * b + c + vote(2, d, e, f))
#' cut_set_counts(tree)
#' cut_set_counts(fault_tree(TOP ~ a * b + not(a) * c))   # one of order 1, one of order 2
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' cut_set_counts(cooling)
#' sum(cut_set_counts(cooling, max_order = 3)$n)
#' cut_set_counts(cooling, cutoff = 1e-6)
#' @export
cut_set_counts <- function(model, method = c("auto", "bdd", "bottom-up", "mocus"),
                           max_order = Inf, max_nodes = 1e7, max_sets = 1e7, house = NULL,
                           type = c("minimal", "prime"), tree, sequence = NULL, cutoff = 0,
                           time = NULL, consequence = NULL) {
  if (!missing(tree)) {
    model <- renamed_argument("cut_set_counts", "tree", "model", tree, !missing(model))
  }
  if (!is.null(sequence) || !is.null(consequence)) {
    return(end_state_analysis(sys.function(), environment(), sequence, consequence))
  }
  method <- match_choice("cut_set_counts", method)
  type <- match_choice("cut_set_counts", type)
  order <- engine_max_order("cut_set_counts", max_order)
  limits <- list(max_sets = check_limit("cut_set_counts", "max_sets", max_sets, 1),
                 max_nodes = check_limit("cut_set_counts", "max_nodes", max_nodes, 3))
  model <- check_tree(model, "cut_set_counts")
  check_cutoff(cutoff, "cut_set_counts")
  time <- single_time("cut_set_counts", time)
  if (length(cut_set_substitutions(model)) || constraints_on_cut_sets(model, house, type)) {
    return(substituted_counts(model, max_order, limits$max_nodes, limits$max_sets, house, type,
                              cutoff, time))
  }
  if (cutoff > 0) {
    sets <- listed_cut_sets(analysis_tree(model, house), method, order, limits, time, type,
                            cutoff, what = "cut_set_counts")
    return(structure(counts_by_order(sets), method = attr(sets, "method"),
                     truncation = attr(sets, "truncation")))
  }
  tree <- cut_set_tree(analysis_tree(model, house), type, "cut_set_counts", limits$max_nodes,
                       order)
  listed <- if (method == "auto") count_short_closure(tree, order, limits)
  if (!is.null(listed)) return(structure(listed, method = "bottom-up"))
  counts <- if (method %in% c("auto", "bdd")) {
    tryCatch(counts_on_diagram(tree, order, limits), brackmoor_limit = function(e) {
      if (method == "bdd" || !identical(e$status, "too many nodes")) stop(e)
      NULL
    })
  }
  if (is.null(counts)) {
    listing <- if (method == "auto") "bottom-up" else method
    found <- tryCatch(cut_set_listers[[listing]](tree, order, limits),
                      brackmoor_limit = function(e) {
      if (method != "auto" || !identical(e$status, "too many sets")) stop(e)
      stop_every_limit("cut_set_counts", limits, paste(
        "Raise max_nodes (the diagram's memory grows with it), or count only the short",
        "cut sets with max_order."))
    })
    method <- listing
    counts <- counts_of_listing(found)
  }
  structure(counts, method = method)
}

counts_on_diagram <- function(tree, order, limits) {
  g <- as_gate_table(tree, "cut_set_counts")
  result <- routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end, g$child_is_gate,
                               g$order, g$event_names, order, Inf, limits$max_nodes, TRUE)
  if (!is.null(result$status)) {
    stop_limit("cut_set_counts", result, limits,
               "Raise max_nodes (the diagram's memory grows with it), or set max_sets to count a listing.")
  }
  data.frame(order = as.integer(result$order), n = as.double(result$n))
}

# Counts by order of the sets a listing method found.
counts_of_listing <- function(found) {
  by_order <- sorted_order_counts(found)
  data.frame(order = as.integer(names(by_order)), n = as.double(by_order))
}

# Counts by order of a cut_sets object.
counts_by_order <- function(sets) {
  by_order <- order_counts(sets)
  data.frame(order = as.integer(names(by_order)), n = as.double(by_order))
}
