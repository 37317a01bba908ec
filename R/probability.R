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
#' * `"split"` (default): Shannon splitting on shared events, P(f) =
#'   P(e) P(f | e) + (1 - P(e)) P(f | not e), limited by `max_splits`;
#' * `"table"`: a binary decision diagram of each remaining part, limited by
#'   `max_nodes`.
#'
#' Both give the same value up to rounding; when one reaches its limit the
#' other is often worth a try. The work is done once for all rows of `p`.
#'
#' @param x A `fault_tree` (from [fault_tree()] or [read_mef()]), or a Boolean
#'   expression over event names: a call such as `quote(a * b + not(c))`, a
#'   one-sided formula `~ a * b + c`, or a string `"a * b + c"`. The operators
#'   are `+` (or), `*` (and), `not(x)`, `xor(x, y)`, `vote(k, x1, ..., xn)`
#'   (at least k of n), the constants `0` and `1`, and parentheses; a block
#'   `{ g <- a * b; g + c }` names a part that is used more than once.
#' @param p The event probabilities, named by event: a named numeric vector
#'   (one case), or a matrix or data frame with one column per event and one
#'   row per case. Every event must have a probability in \[0, 1\]; names that
#'   are not events of `x` are refused. For a tree read by [read_mef()] with
#'   probabilities, `p` defaults to them.
#' @param method `"split"` or `"table"`, see Details.
#' @param max_splits The most Shannon splits the `"split"` engine may make.
#' @param max_nodes The most nodes a decision diagram of the `"table"` engine
#'   may hold.
#' @return A numeric vector with one probability per case (row of `p`), named
#'   after the rows of `p` when they have names.
#' @section Errors:
#' An error of class `brackmoor_bad_probabilities` names the events whose
#' probability is missing, unknown, NA or outside \[0, 1\]; reaching
#' `max_splits` or `max_nodes` is an error of class [brackmoor_limit]; an
#' expression outside the grammar above is an error of class
#' `brackmoor_not_formula`.
#' @seealso [cut_sets()] for the minimal cut sets.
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
#' @export
probability <- function(x, p, method = c("split", "table"), max_splits = 1e6, max_nodes = 1e7) {
  method <- match.arg(method)
  limits <- list(max_splits = check_limit("probability", "max_splits", max_splits, 0),
                 max_nodes = check_limit("probability", "max_nodes", max_nodes, 2))
  if (inherits(x, "fault_tree")) {
    expr <- as_expression(x)$expr
    probs <- probability_rows(x, if (missing(p)) NULL else p)
  } else {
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
  exact_probability(expr, probs, method, limits)
}

# Runs the probability routine on the expression and the matrix of cases
# (columns named by event); returns one probability per row, named after the
# rows.
exact_probability <- function(expr, probs, method, limits, what = "probability") {
  events <- colnames(probs)
  if (is.null(events)) events <- character()
  result <- routine_prob_direct(expr, events, probs, limits$max_splits, method,
                                limits$max_nodes)
  if (result$status == "not a formula") stop_not_formula(expr)
  if (result$status != "ok") {
    advice <- if (method == "split") {
      "Raise max_splits, or try method = \"table\"."
    } else {
      "Raise max_nodes (the diagram's memory grows with it), or try method = \"split\"."
    }
    stop_limit(what, result, limits, advice)
  }
  prob <- result$prob
  names(prob) <- rownames(probs)
  prob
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

