#' Importance measures of the basic events
#'
#' Ranks the basic events of a fault tree by how much they matter to the top
#' event, with the usual measures, all computed exactly: the top-event
#' probability with every event at its probability, and with each event in
#' turn failed (probability 1) and working (probability 0). These 2n + 1
#' exact probabilities (n basic events) are solved by the probability engine
#' in one call, or in a few chunks for large trees (under the
#' [future][future::plan] plan in force, with progress through
#' [progressr][progressr::handlers]).
#'
#' With P = P(top), P1 = P(top | e failed) and P0 = P(top | e working):
#' * `birnbaum` = P1 - P0, the sensitivity of P to the event's probability;
#' * `criticality` = birnbaum * p / P;
#' * `fussell_vesely` = (P - P0) / P, the share of P that needs the event;
#' * `diagnosis` = p * P1 / P, the probability that the event has failed
#'   given that the top event occurred;
#' * `raw` = P1 / P, the risk achievement worth;
#' * `rrw` = P / P0, the risk reduction worth.
#'
#' **Groups.** With `by = "ccf_group"` or `"component"`, each group of
#' events is conditioned on at once: P1 with all its events failed, P0 with
#' all working (exact, not a sum of the events' measures), giving
#' `birnbaum`, `fussell_vesely`, `raw` and `rrw` (`criticality` and
#' `diagnosis`, measures of single events, are `NA`); `p` is then the
#' probability that at least one of its events occurs, and `events` counts
#' them.
#'
#' **Parameters.** With `by = "parameter"`, each parameter that the events
#' use (failure rates, CCF factors and distributions, ...) is multiplied and
#' divided by `factor`, every event's probability evaluated again through
#' the model's expressions: `p_up` and `p_down` are P(top) then,
#' `change_up` and `change_down` their relative changes from P(top), and
#' `elasticity` the relative change of P(top) per relative change of the
#' parameter (d ln P / d ln parameter, a central difference of 0.1 %).
#'
#' The definitions are by conditioning, so they hold for non-coherent trees
#' (`not`, `xor`) too, where an event can also help the top event by failing
#' (a negative `birnbaum`). A measure that divides by zero is `Inf` (a
#' positive number over zero) or `NA` (zero over zero), never an error; the
#' result notes where that happened.
#'
#' @param model A `fault_tree`, from [fault_tree()] or [read_mef()].
#' @param p The event probabilities, one case: a numeric vector named by
#'   event, or a one-row data frame. For a tree with probabilities, `p`
#'   defaults to them and may name only the events to change, as in
#'   [probability()].
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param method The exact engine, `"auto"`, `"split"` or `"table"`, as in
#'   [probability()].
#' @param max_splits,max_nodes The engine's limits, as in [probability()].
#' @param time One mission time (hours) at which the model's own
#'   probabilities are taken; `NULL`: the model's mission time.
#' @param by What to rank: `"event"` (each basic event), `"ccf_group"` (the
#'   events of each CCF group, failed or working together), `"component"`
#'   (the basic events defined in each component of an MEF model, likewise),
#'   or `"parameter"` (each parameter the events use, see Parameters).
#' @param parameters Values for some of the model's parameters (numbers
#'   named by parameter id), fixed for this call, as in [probability()].
#' @param factor For `by = "parameter"`: the factor by which each parameter
#'   is multiplied and divided.
#' @param engine,tree Former names of `method` and `model`, still taken with
#'   a warning of class `brackmoor_deprecated`.
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#' @param consequence The name of a consequence or group of consequences of
#'   the model (see [consequences()]): the measures on its frequency, the sum
#'   over its paths.
#' @param success How to treat the success branches of event trees (negated
#'   gates) and other negations: `"exact"` (the default) gives the exact
#'   measures of the formula, where an event whose failure makes some paths
#'   impossible has a negative `birnbaum` (the print then says so);
#'   `"delete"` gives the measures of its minimal cut sets (failed events
#'   only, success branches deleting sets), by the rare-event sum of their
#'   values, the convention of the established PSA programs. The print says
#'   which.
#' @return A data frame of class `importance`, one row per basic event, with
#'   the columns `event` (and `label`, when the model describes its events),
#'   `p` and the six measures, sorted by
#'   `fussell_vesely`, then `birnbaum`, largest first. Its attributes hold
#'   the top gate (`top`), the top-event probability (`probability`) and the
#'   notes (`notes`). `print()` shows the first rows and the notes, `plot()` a
#'   ranked bar chart (see [plot.importance()]).
#' @section Errors:
#' As for [probability()]: events without probability, and reaching an
#' engine limit (class [brackmoor_limit]).
#' @seealso [probability()], [uncertainty()].
#'   Guides: `vignette("study", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2))
#' importance(tree, c(pump_a = 0.01, pump_b = 0.02, grid = 0.1,
#'                    diesel_1 = 0.05, diesel_2 = 0.05))
#'
#' # a non-coherent tree: b helps the top event by working
#' importance(fault_tree(TOP ~ a * not(b) + c), c(a = 0.1, b = 0.2, c = 0.01))
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' imp <- importance(cooling)
#' head(imp)
#' # the same with the diesel generators' common-cause failure ten times likelier
#' head(importance(cooling, c("DG-CCF" = 8e-3)))
#' @export
importance <- function(model, p = NULL, house = NULL, method = c("auto", "split", "table"),
                       max_splits = 1e6, max_nodes = 1e7, time = NULL,
                       by = c("event", "ccf_group", "parameter", "component"),
                       parameters = NULL, factor = 2, engine, tree, sequence = NULL,
                       consequence = NULL, success = c("exact", "delete")) {
  if (!missing(tree)) model <- renamed_argument("importance", "tree", "model", tree, !missing(model))
  if (!missing(engine)) {
    method <- renamed_argument("importance", "engine", "method", engine, !missing(method))
  }
  if (!is.null(sequence) || !is.null(consequence)) {
    return(end_state_analysis(sys.function(), environment(), sequence, consequence))
  }
  check_tree(model, "importance")
  warn_cut_set_substitutions(model, "importance")
  method <- match_choice("importance", method)
  by <- check_choice("importance", "by", by, importance_groupings)
  success <- check_success(success, by)
  if (success == "delete") {
    sets <- cut_sets(model, house = house, time = time, max_nodes = max_nodes)
    if (!is.null(p)) {
      given <- attr(sets, "probabilities")
      given[intersect(names(p), names(given))] <- p[intersect(names(p), names(given))]
      attr(sets, "probabilities") <- given
    }
    return(with_event_labels(cut_set_importance(sets, model$top), model$labels))
  }
  limits <- probability_limits("importance", max_splits, max_nodes)
  time <- single_time("importance", time)
  tree <- analysis_tree(model, house)
  # Parameter values (and CCF members named in p) are fixed in the model.
  split <- member_overrides(tree, p, "importance")
  fixed <- combine_parameter_cases(split$parameters, parameters, "importance")
  if (!is.null(fixed)) {
    cases <- parameter_cases(tree, fixed, "importance")
    if (nrow(cases$values) != 1L) {
      stop_bad_argument("importance(): parameters gives several cases; give one.")
    }
    tree <- with_parameters(tree, cases$values[1L, ])
  }
  p <- split$p
  probs <- probability_rows(tree, p, "importance", times = time)
  if (nrow(probs) != 1L) {
    stop_bad_probabilities(sprintf(paste(
      "importance(): p holds %d cases; importance is computed for one case. Give p as a",
      "named vector or a one-row data frame, and call importance() once per case."),
      nrow(probs)))
  }
  base <- probs[1L, ]
  expr <- as_expression(tree)$expr
  n <- length(base)
  if (by %in% c("ccf_group", "component")) {
    solver <- probability_solver(expr, method, limits, "importance", trial = base)
    return(group_importance(tree, by, importance_event_groups(tree, by), base, solver))
  }
  if (by == "parameter") {
    solver <- probability_solver(expr, method, limits, "importance", trial = base)
    factor <- check_factor(factor)
    top <- solve_probability_rows(matrix(base, nrow = 1L, dimnames = list(NULL, names(base))),
                                  solver)
    return(parameter_importance(tree, p, time, factor, top, solver))
  }
  size <- chunk_rows(n)
  values <- if (method == "auto" && 2L * n + 1L <= size) {
    # One chunk: the trial that settles the engine runs every row, so the
    # engine's work on the tree is done once.
    conditioned_probabilities(seq_len(2L * n + 1L), base, NULL, trial = limits, expr = expr)
  } else {
    solver <- probability_solver(expr, method, limits, "importance", trial = base)
    unlist(map_row_chunks(2L * n + 1L, conditioned_probabilities, base = base,
                          solver = solver, size = size), use.names = FALSE)
  }
  with_event_labels(importance_table(tree$top, base, values[1L], values[1L + seq_len(n)],
                                     values[1L + n + seq_len(n)]), tree$labels)
}

# The table with a column `label` after `event` when the model describes
# some of its events.
with_event_labels <- function(table, labels) {
  if (is.null(labels) || !any(table$event %in% names(labels))) return(table)
  described <- unname(labels[table$event])
  kept <- attributes(table)[c("class", "top", "probability", "notes")]
  table <- data.frame(table[1L], label = described, table[-1L], stringsAsFactors = FALSE)
  attributes(table)[names(kept)] <- kept
  table
}

check_factor <- function(factor) {
  if (!is.numeric(factor) || length(factor) != 1L || !is.finite(factor) || factor <= 1) {
    stop_bad_argument("importance(): factor must be one number greater than 1, e.g. 2 or 10.")
  }
  factor
}

# The top-event probability for the rows `rows` of the 2n + 1 conditioned
# cases: row 1 every event at `base`, row 1 + i event i failed, row 1 + n + i
# event i working.
# With `trial` (the limits) instead of a solver, the exact method is chosen by
# a trial on these rows themselves.
conditioned_probabilities <- function(rows, base, solver, trial = NULL, expr = NULL) {
  n <- length(base)
  probs <- matrix(base, nrow = length(rows), ncol = n, byrow = TRUE,
                  dimnames = list(NULL, names(base)))
  failed <- rows >= 2L & rows <= n + 1L
  working <- rows > n + 1L
  probs[cbind(which(failed), rows[failed] - 1L)] <- 1
  probs[cbind(which(working), rows[working] - n - 1L)] <- 0
  if (!is.null(trial)) return(choose_exact_method(expr, probs, trial, "importance")$prob)
  solve_probability_rows(probs, solver)
}

# The measures from P(top) (`top`) and the conditioned probabilities, with a
# note for every measure that divides by zero.
importance_table <- function(top_gate, base, top, failed, working) {
  ratio <- function(x, y) {
    value <- x / y
    value[is.nan(value)] <- NA_real_
    value
  }
  names(working) <- names(base)
  birnbaum <- failed - working
  out <- data.frame(event = names(base), p = unname(base), birnbaum = birnbaum,
                    criticality = ratio(birnbaum * base, top),
                    fussell_vesely = ratio(top - working, top),
                    diagnosis = ratio(base * failed, top),
                    raw = ratio(failed, top), rrw = ratio(top, working),
                    stringsAsFactors = FALSE, row.names = NULL)
  out <- out[order(-out$fussell_vesely, -out$birnbaum, na.last = TRUE), , drop = FALSE]
  rownames(out) <- NULL
  structure(out, class = c("importance", "data.frame"), top = top_gate, probability = top,
            notes = importance_notes(top, working))
}

importance_notes <- function(top, working) {
  notes <- character()
  if (top == 0) {
    notes <- c(notes, paste(
      "P(top) is 0: criticality, fussell_vesely, diagnosis and raw divide by it and are",
      "NA (or Inf for raw where P(top | failed) > 0)."))
  }
  impossible <- working == 0 & top > 0
  if (any(impossible)) {
    notes <- c(notes, sprintf(paste(
      "P(top | working) is 0 for %s: the top event needs %s, so rrw is Inf."),
      name_list(names(working)[impossible]),
      if (sum(impossible) == 1L) "that event" else "each of them"))
  }
  notes
}

#' @export
print.importance <- function(x, n = 10L, ...) {
  n <- check_shown_rows("print", n)
  count <- nrow(x)
  noun <- c(event = "basic event", ccf_group = "CCF group", component = "component",
            parameter = "parameter")[[if (is.null(attr(x, "by"))) "event" else attr(x, "by")]]
  cat(sprintf("<importance> %s %s%s of \"%s\", P(top) = %s\n", format_count(count), noun,
              if (count == 1L) "" else "s", attr(x, "top"),
              format(attr(x, "probability"), digits = 6)))
  shown <- as.data.frame(x)[seq_len(min(n, count)), , drop = FALSE]
  if (count > 0L) print(shown, digits = 4, row.names = FALSE)
  if (count > nrow(shown)) {
    cat(sprintf("... and %s more rows: as.data.frame(x) gives them all\n",
                format_count(count - nrow(shown))))
  }
  for (note in attr(x, "notes")) cat("Note: ", note, "\n", sep = "")
  invisible(x)
}

# The success convention of importance(): "exact" or "delete" (by event only).
check_success <- function(success, by) {
  success <- check_choice("importance", "success", success, c("exact", "delete"))
  if (success == "delete" && by != "event") {
    stop_bad_argument(paste("importance(): success = \"delete\" ranks basic events from the",
                            "cut sets; use it with by = \"event\"."))
  }
  success
}

# Rows or columns of the table keep what it is the importance of.
#' @export
`[.importance` <- function(x, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  for (a in c("top", "probability", "notes", "by", "factor")) attr(out, a) <- attr(x, a)
  out
}

#' @export
as.data.frame.importance <- function(x, row.names = NULL, optional = FALSE, ...) {
  attributes(x) <- attributes(x)[c("names", "row.names")]
  class(x) <- "data.frame"
  if (!is.null(row.names)) rownames(x) <- row.names
  x
}
