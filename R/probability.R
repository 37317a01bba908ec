#' Exact probability of the top event
#'
#' Computes the exact probability that the top event of a fault tree occurs,
#' or that a Boolean expression is true, when the basic events occur
#' independently with the given probabilities. Coherent and non-coherent trees
#' (`not`, `xor`) are both exact: no rare-event or min-cut upper bound is used.
#'
#' The structure function is first cut into independent modules and events
#' that always occur together are merged; what remains is solved by one of two
#' engines:
#' * `"split"`: Shannon splitting on shared events, P(f) =
#'   P(e) P(f | e) + (1 - P(e)) P(f | not e), limited by `max_splits`;
#' * `"table"`: a binary decision diagram of each remaining part, limited by
#'   `max_nodes`.
#'
#' Both give the same value up to rounding. `"auto"` (the default) chooses
#' for you on the first case. It tries the diagram first (the faster engine
#' on most trees): in the engine's own order of events within 3 million
#' nodes (or `max_nodes` if smaller), then with its events placed
#' heavier-first (each gate's operands over more events walked first, the
#' order some hard trees need) within `max_nodes`, then in its own order
#' within `max_nodes`; then splitting within `max_splits`. Every case runs
#' with the first that finishes; it fails only when both engines reach their
#' limits. The result then carries the engine that ran as its attribute
#' `"method"`. The work is done once for all rows of `p`;
#' many rows are solved in chunks under the [future][future::plan] plan in
#' force (sequential unless you set another), with progress reported through
#' [progressr][progressr::handlers].
#'
#' For comparison with the exact value, two classic approximations over the
#' minimal cut sets of a tree (up to `max_order` events):
#' * `"rare-event"`: the sum of the cut sets' probabilities, capped at 1;
#' * `"mcub"`: the min-cut upper bound, 1 - prod(1 - P(cut set)).
#'
#' A cut set's probability is the product of its events' probabilities.
#'
#' @param model A `fault_tree` (from [fault_tree()] or [read_mef()]), or a Boolean
#'   expression over event names: a call such as `quote(a * b + not(c))`, a
#'   one-sided formula `~ a * b + c`, or a string `"a * b + c"`. The operators
#'   are `+` (or), `*` (and), `not(x)`, `xor(x, y)`, `vote(k, x1, ..., xn)`
#'   (at least k of n), the constants `0` and `1`, and parentheses; a block
#'   `{ g <- a * b; g + c }` names a part that is used more than once.
#' @param p The event probabilities, named by event: a named numeric vector
#'   (one case), or a matrix or data frame with one column per event and one
#'   row per case. Every event must have a probability in \[0, 1\]; names that
#'   are not events of `x` are refused. For a tree read by [read_mef()] with
#'   probabilities, `p` defaults to them, and a `p` that names only some
#'   events overrides just those (sensitivity cases); a data frame of cases
#'   may then also hold non-numeric columns (names, labels) that identify
#'   the cases: they are carried into the result.
#' @param method `"auto"`, `"split"` or `"table"` (exact), `"rare-event"` or `"mcub"`
#'   (approximations from the minimal cut sets of a tree), see Details.
#' @param max_splits The most Shannon splits the `"split"` engine may make.
#' @param max_nodes The most nodes a decision diagram of the `"table"` engine
#'   may hold.
#' @param max_order For `"rare-event"` and `"mcub"`: use only the cut sets of
#'   at most this many events (the result then carries it as its attribute
#'   `"max_order"`).
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param time Mission times in hours, for a tree whose own probabilities
#'   depend on time (a model read by [read_mef()] with time-dependent
#'   expressions): one value per time, all computed in one pass. Without
#'   `time` (and `p`), the model's own mission time.
#' @param parameters Sensitivity cases on the model's parameters (a model
#'   read by [read_mef()]): numbers named by parameter id, e.g.
#'   `c(lambda_pump = 2e-5)`, or a data frame with one column per parameter
#'   and one row per case (non-numeric columns identify the cases). The
#'   values replace the parameters' expressions and every event's
#'   probability is evaluated again through the model's expressions. A
#'   CCF group's member may also be named in `p`: its value is the group's
#'   total failure probability Q (shared by the group's members), from which
#'   the group's events are expanded again.
#' @param x Former name of `model`, still taken with a warning of class
#'   `brackmoor_deprecated`.
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#' @param consequence The name of a consequence or group of consequences of
#'   the model (see [consequences()]): its frequency, the sum over its paths
#'   of the initiating event's frequency times the path's value.
#'   The result is then the sequence's frequency: the probability times the
#'   expressions its paths collect.
#' @param phase For a model read with alignments ([phase_models()]): the
#'   name of a phase, to analyse the model with that phase's house events,
#'   or of an alignment, for a data frame of one probability per phase with
#'   its `time_fraction` and the time-weighted `"total"`.
#' @return A numeric vector with one probability per case (row of `p`, or
#'   mission time in `time`), named after the rows of `p` when they have
#'   names; for a data frame of cases with id columns, a data frame of those
#'   columns and `probability`. For a model read with substitutions that act
#'   on cut sets (exchange events, recovery rules with a source), the values
#'   come from the substituted minimal cut sets: the min-cut upper bound, or
#'   the rare-event sum with `method = "rare-event"`; the attributes
#'   `"method"` and `"substitutions"` say so.
#' @section Errors:
#' An error of class `brackmoor_bad_probabilities` names the events whose
#' probability is missing, unknown, NA or outside \[0, 1\]; reaching
#' `max_splits` or `max_nodes` is an error of class [brackmoor_limit]; an
#' expression outside the grammar above is an error of class
#' `brackmoor_not_formula`.
#' @seealso [cut_sets()] for the minimal cut sets.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`;
#'   `vignette("study", package = "brackmoor")`.
#' @examples
#' probability(quote(a * b + not(c)), c(a = 0.1, b = 0.2, c = 0.9))
#' probability(~ vote(2, x, y, z), c(x = 0.1, y = 0.1, z = 0.1))
#'
#' # many cases at once: one row each
#' p <- data.frame(a = c(0.1, 0.2), b = 0.5, c = c(0.01, 0.02))
#' probability(~ a * b + a * c, p)
#'
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2))
#' probability(tree, c(pump_a = 0.01, pump_b = 0.01, grid = 0.1,
#'                     diesel_1 = 0.05, diesel_2 = 0.05))
#'
#' # the bundled example, with the probabilities of its file
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' probability(cooling)
#' probability(cooling, method = "table")
#'
#' # the approximations from the cut sets, for comparison
#' probability(cooling, method = "rare-event")
#' probability(cooling, method = "mcub", max_order = 2)
#'
#' # sensitivity cases: override some events, name the cases
#' cases <- data.frame(case = c("base", "worn pumps"),
#'                     "PUMP-A-RUN" = c(2.4e-3, 2e-2), "PUMP-B-RUN" = c(2.4e-3, 2e-2),
#'                     check.names = FALSE)
#' probability(cooling, cases)
#'
#' # a parameter changed, and evaluated through the model's expressions
#' file <- tempfile(fileext = ".xml")
#' writeLines(c(
#'   '<opsa-mef><define-fault-tree name="pumps">',
#'   '  <define-gate name="top"><and>',
#'   '    <basic-event name="a"/><basic-event name="b"/></and></define-gate>',
#'   '  <define-parameter name="lambda"><float value="1e-4"/></define-parameter>',
#'   '  <define-basic-event name="a"><exponential><parameter name="lambda"/>',
#'   '    <system-mission-time/></exponential></define-basic-event>',
#'   '  <define-basic-event name="b"><exponential><parameter name="lambda"/>',
#'   '    <system-mission-time/></exponential></define-basic-event>',
#'   '</define-fault-tree></opsa-mef>'), file)
#' pumps <- read_mef(file)
#' probability(pumps, parameters = data.frame(case = c("base", "double"),
#'                                            lambda = c(1e-4, 2e-4)))
#'
#' # a model whose probabilities depend on the mission time
#' file <- tempfile(fileext = ".xml")
#' writeLines(c(
#'   '<opsa-mef><define-fault-tree name="pumps">',
#'   '  <define-gate name="top"><and>',
#'   '    <basic-event name="a"/><basic-event name="b"/></and></define-gate>',
#'   '  <define-basic-event name="a"><exponential><float value="1e-4"/>',
#'   '    <system-mission-time/></exponential></define-basic-event>',
#'   '  <define-basic-event name="b"><float value="0.1"/></define-basic-event>',
#'   '</define-fault-tree></opsa-mef>'), file)
#' probability(read_mef(file), time = c(24, 720, 8760))
#' @export
probability <- function(model, p, method = c("auto", "split", "table", "rare-event", "mcub"),
                        max_splits = 1e6, max_nodes = 1e7, max_order = Inf, house = NULL,
                        time = NULL, parameters = NULL, x, sequence = NULL, phase = NULL,
                        consequence = NULL) {
  if (!missing(x)) model <- renamed_argument("probability", "x", "model", x, !missing(model))
  if (!is.null(sequence) || !is.null(consequence)) {
    return(end_state_analysis(sys.function(), environment(), sequence, consequence))
  }
  x <- model
  method <- match_choice("probability", method)
  if (!is.null(phase)) {
    given <- if (missing(p)) list() else list(p = p)
    return(analyse_by_phase(x, phase, function(m) {
      do.call(probability, c(list(m), given, list(method = method, max_splits = max_splits,
                                                  max_nodes = max_nodes, max_order = max_order,
                                                  house = house, time = time,
                                                  parameters = parameters)))
    }, phase_probability_table))
  }
  limits <- probability_limits("probability", max_splits, max_nodes)
  check_approximation_arguments(x, method, max_order, house)
  if (inherits(x, "fault_tree")) {
    as_read <- x
    x <- analysis_tree(check_tree(x, "probability"), house)
    probs <- case_rows(x, if (missing(p)) NULL else p, parameters, time, "probability")
    if (length(cut_set_substitutions(x))) {
      # The tree as read lists its cut sets from its own before its constraints.
      return(with_case_ids(substituted_probability(if (is.null(house)) as_read else x, probs,
                                                   method, max_order, time), probs))
    }
    if (method %in% approximation_methods) {
      return(with_case_ids(approximate_probability(if (is.null(house)) as_read else x, probs,
                                                   method, max_order), probs))
    }
    expr <- as_expression(x)$expr
  } else {
    if (!is.null(time)) {
      stop_bad_argument("probability(): time applies to a fault tree's own probabilities.")
    }
    if (!is.null(parameters)) {
      stop_bad_argument("probability(): parameters apply to a fault tree's own probabilities.")
    }
    expr <- as_boolean_expression(x)
    scan <- expression_scan(expr)
    events <- expression_events(expr, scan)
    if (missing(p)) {
      if (length(events) > 0) {
        stop_bad_probabilities(sprintf(
          "probability(): give the probabilities of the events (%s) as p.", name_list(events)))
      }
      p <- numeric(0)
    }
    probs <- probability_matrix(p, events)
    expr <- readable_expression(expr, scan)
  }
  with_case_ids(exact_probability(expr, probs, method, limits), probs)
}

# Runs the probability routine on the expression and the matrix of cases
# (columns named by event); returns one probability per row, named after the
# rows. Many rows are solved in chunks under the user's future plan.
exact_probability <- function(expr, probs, method, limits, what = "probability") {
  attr(probs, "case_ids") <- NULL
  chosen <- NULL
  if (method == "auto") {
    # Few enough rows for one chunk: the trial runs them all and is the answer.
    whole <- nrow(probs) <= chunk_rows(ncol(probs))
    chosen <- choose_exact_method(expr, if (whole) probs else probs[1L, , drop = FALSE],
                                  limits, what)
    method <- chosen$method
    if (!whole) chosen$prob <- NULL
  }
  prob <- if (!is.null(chosen$prob)) chosen$prob else
    map_matrix_chunks(probs, solve_probability_rows,
                      solver = probability_solver(expr, method, limits, what,
                                                  pinned = chosen$pinned))
  names(prob) <- rownames(probs)
  if (!is.null(chosen)) attr(prob, "method") <- method
  prob
}

# The exact method for `expr`, chosen by trying them on the rows `trial`:
# the diagram first (on the real trees it answers sooner than splitting, and
# its program runs rows about as fast), then splitting. The diagram is tried
# in the engine's own variable order within a first budget of nodes, then
# in the heavier-first order (diagram_order.R) within the caller's limit,
# then in its own order within that limit; splitting within the caller's
# split limit comes last. Returns the method, the trial rows' probabilities
# and, for the second order, the expression that sets it (`pinned`); when
# every try reaches its limit, the error names both limits.
# Without rows there is nothing to try: splitting it is.
choose_exact_method <- function(expr, trial, limits, what) {
  if (nrow(trial) == 0L) return(list(method = "split", prob = NULL))
  trial[is.na(trial)] <- 0.5
  for (plan in exact_plans(limits)) {
    pinned <- NULL
    if (plan$order == "heavier first") {
      pinned <- tryCatch(pinned_order_expression(expr, colnames(trial)), error = function(e) NULL)
      if (is.null(pinned)) next
    }
    result <- run_prob_routine(expr, trial, plan$method, plan$limits, pinned)
    if (result$status == "ok") {
      return(list(method = plan$method, prob = result$prob, pinned = pinned))
    }
    if (result$status == "not a formula") stop_not_formula(expr)
  }
  stop_limit(what, result, limits, sprintf(paste(
    "Both exact methods reached their limits (the diagram at max_nodes = %s,",
    "splitting at max_splits = %s); raise one of them."),
    format_count(limits$max_nodes), format_count(limits$max_splits)))
}

# The diagram's first budget of nodes under "auto". The engine's own order
# answers every real tree it answers at all within it but das9701, whose
# diagram passes 10 million nodes in that order (after over a minute) and
# needs 3 million in the other.
first_diagram_budget <- 3e6

# The tries of choose_exact_method(), in order, each with its limits.
exact_plans <- function(limits) {
  first <- limits
  first$max_nodes <- min(limits$max_nodes, first_diagram_budget)
  plans <- list(list(method = "table", order = "own", limits = first),
                list(method = "table", order = "heavier first", limits = limits))
  if (limits$max_nodes > first$max_nodes) {
    plans[[3L]] <- list(method = "table", order = "own", limits = limits)
  }
  c(plans, list(list(method = "split", order = "own", limits = limits)))
}

# What the probability routine needs besides the rows, in one list: an
# expression passed alone through do.call() (as the future framework passes
# arguments to chunks) would be evaluated. Method "auto" is settled here, by
# a trial on the row `trial` (probabilities named by event).
probability_solver <- function(expr, method, limits, what, trial = NULL, pinned = NULL) {
  if (method == "auto") {
    chosen <- choose_exact_method(expr, matrix(trial, nrow = 1L, dimnames = list(NULL, names(trial))),
                                  limits, what)
    method <- chosen$method
    pinned <- chosen$pinned
  }
  list(expr = expr, method = method, limits = limits, what = what, pinned = pinned)
}

solve_probability_rows <- function(probs, solver) {
  result <- run_prob_routine(solver$expr, probs, solver$method, solver$limits, solver$pinned)
  if (result$status == "not a formula") stop_not_formula(solver$expr)
  if (result$status != "ok") {
    advice <- if (solver$method == "split") {
      "Raise max_splits, or try method = \"table\"."
    } else {
      "Raise max_nodes (the diagram's memory grows with it), or try method = \"split\"."
    }
    stop_limit(solver$what, result, solver$limits, advice)
  }
  result$prob
}

# The probability routine on `expr` and the rows of `probs` (columns named by
# event), as it answers; with `pinned` (pinned_order_expression() of `expr`),
# the same function in the diagram order it sets.
run_prob_routine <- function(expr, probs, method, limits, pinned = NULL) {
  if (!is.null(pinned)) {
    expr <- pinned$expr
    probs <- pinned_rows(probs, pinned$pin)
  }
  events <- colnames(probs)
  if (is.null(events)) events <- character()
  routine_prob_direct(expr, events, probs, limits$max_splits, method, limits$max_nodes)
}

# ---- Approximations, switched house events, identified cases ---------------

# The limits of the exact engines, as analyses take them.
probability_limits <- function(what, max_splits, max_nodes) {
  list(max_splits = check_limit(what, "max_splits", max_splits, 0),
       max_nodes = check_limit(what, "max_nodes", max_nodes, 2))
}

check_approximation_arguments <- function(x, method, max_order, house) {
  is_tree <- inherits(x, "fault_tree")
  if (method %in% approximation_methods && !is_tree) {
    stop_bad_argument(sprintf(paste(
      "probability(): method \"%s\" sums over the minimal cut sets of a fault tree;",
      "x is an expression. Build a tree with fault_tree(), or use \"split\" or \"table\"."),
      method))
  }
  if (!is.null(house) && !is_tree) {
    stop_bad_argument("probability(): house switches the house events of a fault tree; x is an expression.")
  }
  engine_max_order("probability", max_order)
  if (is.finite(max_order) && !method %in% approximation_methods) {
    stop_bad_argument(sprintf(paste(
      "probability(): max_order limits the cut sets of the approximations",
      "(method \"rare-event\" or \"mcub\"); method \"%s\" is exact and uses none."), method))
  }
}

# The probabilities of identified cases (p a data frame with id columns) as
# a data frame: the id columns, then `probability`.
with_case_ids <- function(prob, probs) {
  ids <- attr(probs, "case_ids")
  if (is.null(ids)) return(prob)
  ids$probability <- as.vector(prob)
  attr(ids, "method") <- attr(prob, "method")
  ids
}

# The expression the probability routine reads, from the forms users write.
as_boolean_expression <- function(x) {
  if (inherits(x, "formula")) x <- x[[length(x)]]
  if (is.expression(x) && length(x) == 1) x <- x[[1]]
  if (is.character(x) && length(x) == 1 && !is.na(x)) {
    x <- tryCatch(str2lang(x), error = function(e) {
      stop_brackmoor("not_formula", sprintf(
        "probability(): the text \"%s\" does not parse as an R expression: %s", x,
        conditionMessage(e)))
    })
  }
  if (!(is.call(x) || is.symbol(x) || (is.numeric(x) && length(x) == 1))) {
    stop_brackmoor("not_formula", paste(
      "probability(): x must be a fault_tree or a Boolean expression, such as",
      "quote(a * b + not(c)), ~ a * b + c or \"a * b + c\"."))
  }
  x
}

stop_not_formula <- function(expr) {
  known <- c("+", "*", "(", "not", "xor", "vote", "{", "<-", "=")
  unknown <- setdiff(all.names(expr, unique = TRUE), c(all.vars(expr), known))
  what <- if (length(unknown) > 0) {
    sprintf("it uses %s, which brackmoor does not know", name_list(sprintf("`%s`", unknown)))
  } else {
    "it is outside the grammar brackmoor reads"
  }
  stop_brackmoor("not_formula", sprintf(paste(
    "probability(): cannot read the expression: %s. Use event names, + (or), * (and),",
    "not(x), xor(x, y), vote(k, x1, ..., xn), the constants 0 and 1, and",
    "{ g <- ...; top } to name a part used more than once."), what))
}

