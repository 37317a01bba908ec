#' Build a fault tree
#'
#' Each gate is written as a two-sided formula: the gate's name on the left,
#' its inputs combined with operators on the right. `+` (or `|`) is OR, `*`
#' (or `&`) is AND, `vote(k, ...)` (or `atleast(k, ...)`) is true when at
#' least `k` of its inputs are, `not(x)` (or `!x`) negates, `xor(...)` is
#' true when an odd number of its inputs are, `nand(...)` and `nor(...)` are
#' the negated AND and OR, `iff(a, b)` is true when both inputs are equal,
#' `imply(a, b)` is `not(a) + b`, and `cardinality(min, max, ...)` is true
#' when between `min` and `max` of its inputs are. Operators may be nested
#' within one formula; `0`/`FALSE` and `1`/`TRUE` are the constants. Every
#' name on a left side is a gate, any name given in `house` a house event,
#' any other name a basic event.
#'
#' Instead of formulas, a data frame with one row per gate may be given, with
#' columns `name`, `type` (or `kind`: `"and"`, `"or"`, `"atleast"`, `"not"`,
#' `"xor"`, `"nand"`, `"nor"`, `"iff"`, `"imply"`, `"cardinality"`), `k` (or
#' `threshold`: the threshold of `atleast` gates, the minimum of
#' `cardinality` gates), `max` (the maximum of `cardinality` gates) and
#' `inputs` (a list of character vectors with one name per element, or
#' strings of names separated by commas, semicolons or spaces).
#' `as.data.frame()` of a tree gives such a data frame.
#'
#' Input that would change the tree without a word is an error: a list entry
#' holding a separator (`"G, tank"`), a missing input name, a threshold on a
#' gate that takes none, a probability or house value given twice, a house
#' event that no gate uses. Input that is legitimate but suspicious gives a
#' warning of class `brackmoor_assumption` naming what was assumed: in a tree
#' given probabilities, events without one that are used only once (most
#' likely misspelt names); gates that no gate uses and that `top` leaves out.
#'
#' @param ... Formulas, one per gate, or a single data frame.
#' @param top Name of the top gate. Needed only when more than one gate is
#'   used by no other gate; gates that the top does not use are dropped (with
#'   a warning naming those that no gate uses).
#' @param probabilities Optional named numeric vector of basic-event
#'   probabilities.
#' @param house Optional named logical vector: the house events of the tree
#'   and their values. A house event is a constant, true or false; analyses
#'   propagate it through the tree, and can switch it per call.
#' @return An object of class `"fault_tree"`: a list with the top gate name
#'   `top`, the basic-event names `events` (in order of first appearance),
#'   `probabilities` (named by event, `NA` where unknown, or `NULL`), the gate
#'   names `gates`, the values of the house events `house`, and the internal
#'   node table. `print()` shows its gates, `summary()` counts what it holds,
#'   `as.data.frame()` lists its gates.
#' @seealso Guides: `vignette("brackmoor", package = "brackmoor")`;
#'   `vignette("fault-trees", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(
#'   TOP ~ PUMPS + VALVES,
#'   PUMPS ~ pump_a * pump_b,
#'   VALVES ~ vote(2, v1, v2, v3)
#' )
#' tree
#' summary(tree)
#' as.data.frame(tree)
#'
#' # A house event switches a part of the tree on or off.
#' fault_tree(TOP ~ pump * maintenance + valve, house = c(maintenance = FALSE))
#' @export
fault_tree <- function(..., top = NULL, probabilities = NULL, house = NULL) {
  specs <- list(...)
  if (length(specs) == 1L && is.data.frame(specs[[1L]])) {
    defs <- definitions_from_data_frame(specs[[1L]])
  } else {
    specs <- unlist(lapply(specs, function(s) if (inherits(s, "formula")) list(s) else s),
                    recursive = FALSE)
    defs <- lapply(specs, definition_from_formula_object)
  }
  if (!is.null(house)) check_house_values(house, stop_tree)
  if (!is.null(probabilities)) check_named_probabilities(probabilities, "fault_tree()", stop_tree)
  new_fault_tree(defs, top = top, probabilities = probabilities, house = house,
                 declared = names(probabilities))
}

#' Whether a fault tree is coherent
#'
#' A tree is coherent when, once its house events are set and constants
#' propagated, it uses only AND, OR and at-least gates: no event helps the
#' top event by working.
#'
#' @param model A `"fault_tree"` object.
#' @param tree Former name of `model`, still taken with a warning of class
#'   `brackmoor_deprecated`.
#' @return `TRUE` or `FALSE`.
#' @seealso Guides: `vignette("non-coherent", package = "brackmoor")`.
#' @examples
#' is_coherent(fault_tree(TOP ~ a * b + c))
#' is_coherent(fault_tree(TOP ~ xor(a, b)))
#' # The negation vanishes when the house event is false.
#' is_coherent(fault_tree(TOP ~ a + h * not(b), house = c(h = FALSE)))
#' @export
is_coherent <- function(model, tree) {
  if (!missing(tree)) model <- renamed_argument("is_coherent", "tree", "model", tree, !missing(model))
  !has_negation(analysis_tree(check_tree(model, "is_coherent"))$nodes)
}

#' @export
print.fault_tree <- function(x, n = 10L, ...) {
  n <- check_shown_rows("print", n)
  check_tree(x, "print", top = FALSE)
  named <- match(x$gates, x$nodes$name)
  n_gates <- length(named)
  n_house <- length(x$house)
  if (!is.null(x$top_gates)) {
    trees <- has_event_trees(x)
    if (length(x$top_gates) == 0L) {
      cat(sprintf("<fault_tree> no gate: %s\n", if (trees) "event trees over no fault tree" else
        "nothing to analyse"))
    } else {
      cat(sprintf("<fault_tree> %s%d fault trees, top gates %s\n",
                  if (trees) "event trees over " else "", length(x$top_gates),
                  name_list(x$top_gates, 6L)))
    }
    hints <- c(if (trees) "sequences(x) gives their frequencies",
               if (length(x$top_gates)) "read_mef(..., top = ) reads one fault tree")
    if (length(hints)) cat(sprintf("  %s\n", paste(hints, collapse = "; ")))
    return(invisible(x))
  }
  cat(sprintf("<fault_tree> top gate %s: %s gate%s, %s basic event%s%s\n", x$top,
              format_count(n_gates), if (n_gates == 1L) "" else "s",
              format_count(length(x$events)), if (length(x$events) == 1L) "" else "s",
              if (n_house) sprintf(", %d house event%s", n_house, if (n_house == 1L) "" else "s")
              else ""))
  shown <- utils::head(named, n)
  formulas <- node_formulas(x)
  width <- max(40L, getOption("width", 80L) - 2L)
  for (v in shown) {
    text <- paste(x$nodes$name[v], "~", paste(deparse(formulas[[v]], width.cutoff = 500L),
                                              collapse = " "))
    if (nchar(text) > width) text <- paste0(substr(text, 1L, width - 3L), "...")
    cat("  ", text, "\n", sep = "")
  }
  if (n_gates > length(shown)) {
    cat(sprintf("  ... and %s more gates: as.data.frame(x) lists them all\n",
                format_count(n_gates - length(shown))))
  }
  invisible(x)
}

# Each node's formula as written: an R call in the formula language, with
# named gates, house events and basic events by name and the operators nested
# in a gate inline.
node_formulas <- function(tree) {
  nodes <- tree$nodes
  formulas <- vector("list", length(nodes$op))
  by_name <- function(w) if (w < 0L) as.name(tree$events[-w]) else if (nodes$named[w] ||
    nodes$op[w] == "house") as.name(nodes$name[w]) else formulas[[w]]
  for (v in seq_along(nodes$op)) {
    operands <- lapply(nodes$args[[v]], by_name)
    op <- nodes$op[v]
    formulas[[v]] <- switch(op,
      true = 1, false = 0, house = as.name(nodes$name[v]),
      or = chain_call("+", operands, 0),
      and = chain_call("*", operands, 1),
      atleast = as.call(c(list(as.name("vote"), as.numeric(nodes$k[v])), operands)),
      cardinality = as.call(c(list(as.name("cardinality"), as.numeric(nodes$k[v]),
                                   as.numeric(nodes$k_max[v])), operands)),
      as.call(c(list(as.name(op)), operands)))
  }
  formulas
}

#' @export
summary.fault_tree <- function(object, ...) {
  check_tree(object, "summary", top = FALSE)
  nodes <- object$nodes
  kinds <- c(gate_kinds$kind, "true", "false")
  by_kind <- table(factor(nodes$op[nodes$named], levels = kinds))
  by_kind <- stats::setNames(as.integer(by_kind), kinds)
  all_args <- unlist(nodes$args)
  uses <- tabulate(all_args[all_args > 0L], nbins = length(nodes$op))
  probs <- object$probabilities
  structure(list(
    top = if (length(object$top_gates) > 0L) {
      sprintf("none of its own: %s%s", if (has_event_trees(object)) "event trees over " else
        "fault trees ", name_list(object$top_gates, 6L))
    } else if (!is.null(object$top_gates)) "none: the model defines no gate" else object$top,
    n_gates = sum(nodes$named),
    gates_by_kind = by_kind[by_kind > 0L],
    n_events = length(object$events),
    house = object$house,
    coherent = if (!is.null(object$top_gates)) NA else is_coherent(object),
    shared_gates = nodes$name[nodes$named & uses > 1L],
    n_probabilities = if (is.null(probs)) 0L else sum(!is.na(probs)),
    n_expressions = length(object$expressions),
    n_ccf_groups = length(object$ccf_groups),
    substitutions = vapply(object$substitutions, `[[`, "", "name"),
    phases = unlist(lapply(object$alignments, function(a) paste(a$name, names(a$phases), sep = "."))),
    n_parameters = length(setdiff(names(object$parameters), ccf_parameter_ids(object))),
    mission_time = object$mission_time
  ), class = "summary.fault_tree")
}

#' @export
print.summary.fault_tree <- function(x, ...) {
  kinds <- if (length(x$gates_by_kind)) {
    paste0(" (", paste(names(x$gates_by_kind), x$gates_by_kind, collapse = ", "), ")")
  } else ""
  shared <- length(x$shared_gates)
  n_house <- length(x$house)
  cat("Fault tree with top gate ", x$top, "\n",
      "  gates:        ", x$n_gates, kinds, "\n",
      "  basic events: ", x$n_events, "\n",
      "  house events: ", if (n_house == 0L) "none" else {
        paste0(n_house, " (", name_list(paste0(names(x$house), " = ", x$house), 5L), ")")
      }, "\n",
      "  coherent:     ", if (is.na(x$coherent)) "by sequence" else if (x$coherent) "yes (and, or, atleast only)" else "no", "\n",
      "  shared gates: ", if (shared) {
        paste0(shared, " (", name_list(x$shared_gates, 5L), ")")
      } else "none", "\n",
      "  probabilities: ", if (x$n_probabilities == 0L) "none" else {
        paste0(x$n_probabilities, " of ", x$n_events, " basic events",
               if (isTRUE(x$n_expressions > 0L)) sprintf(" (%d by expressions)", x$n_expressions))
      }, "\n", sep = "")
  if (!is.null(x$mission_time)) {
    cat("  CCF groups:   ", if (x$n_ccf_groups) x$n_ccf_groups else "none", "\n",
        "  parameters:   ", if (x$n_parameters) x$n_parameters else "none", "\n",
        "  mission time: ", format(x$mission_time), " h\n", sep = "")
    if (length(x$substitutions)) {
      cat("  substitutions: ", name_list(x$substitutions, 5L), "\n", sep = "")
    }
    if (length(x$phases)) cat("  phases:       ", name_list(x$phases, 5L), "\n", sep = "")
  }
  invisible(x)
}

#' @export
as.data.frame.fault_tree <- function(x, row.names = NULL, optional = FALSE, ...) {
  check_tree(x, "as.data.frame", top = FALSE)
  nodes <- x$nodes
  # The named gates in the order they were defined, then the operators nested
  # in them; house events are no gates.
  gates <- c(match(x$gates, nodes$name), rev(which(!nodes$named & nodes$op != "house")))
  out <- data.frame(name = nodes$name[gates], kind = nodes$op[gates],
                    threshold = nodes$k[gates], max = nodes$k_max[gates],
                    stringsAsFactors = FALSE)
  out$inputs <- lapply(nodes$args[gates], function(a) {
    ifelse(a > 0L, nodes$name[pmax(a, 1L)], x$events[pmax(-a, 1L)])
  })
  out$label <- if (is.null(x$labels)) rep(NA_character_, nrow(out)) else unname(x$labels[out$name])
  if (!is.null(row.names)) rownames(out) <- row.names
  out
}
