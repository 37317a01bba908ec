#' Top-event probability over mission time
#'
#' Evaluates the model's event probabilities at each time of `times` (for
#' time-dependent models, such as MEF files with `exponential` or
#' `periodic-test` probabilities) and computes the exact top-event
#' probability at each, in one engine call (or a few chunks, under the
#' [future][future::plan] plan in force). A probability given as a plain
#' number is the same at every time.
#'
#' @param model A `fault_tree` whose events have probabilities.
#' @param time Mission times (hours), non-negative numbers.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param method,max_splits,max_nodes The exact engine and its limits, as in
#'   [probability()].
#' @param times,engine,tree Former names of `time`, `method` and `model`,
#'   still taken with a warning of class `brackmoor_deprecated`.
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#'   The curve is then the sequence's frequency over time.
#' @return A data frame of class `probability_curve` with the columns `time`
#'   and `probability`, and the attribute `average`: the time average of the
#'   top-event probability over \[0, T\] (T the latest time), by the
#'   trapezoid rule over the times given (and time 0); `print()` shows it and
#'   `plot()` draws the curve (see [plot_analyses]). [sil()] gives the
#'   average over a regular grid with its safety-integrity band.
#' @seealso Guides: `vignette("study", package = "brackmoor")`.
#' @examples
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' curve <- probability_curve(cooling, time = c(24, 720, 8760))
#' curve
#' plot(curve)
#' @export
probability_curve <- function(model, time, house = NULL, method = c("auto", "split", "table"),
                              max_splits = 1e6, max_nodes = 1e7, times, engine, tree,
                              sequence = NULL) {
  if (!missing(tree)) {
    model <- renamed_argument("probability_curve", "tree", "model", tree, !missing(model))
  }
  if (!missing(times)) {
    time <- renamed_argument("probability_curve", "times", "time", times, !missing(time))
  }
  if (!missing(engine)) {
    method <- renamed_argument("probability_curve", "engine", "method", engine, !missing(method))
  }
  if (!is.null(sequence)) return(sequence_analysis(sys.function(), environment(), sequence))
  check_tree(model, "probability_curve")
  warn_cut_set_substitutions(model, "probability_curve")
  method <- match.arg(method)
  if (missing(time) || !is.numeric(time) || length(time) == 0L || anyNA(time) ||
      any(!is.finite(time)) || any(time < 0)) {
    stop_bad_argument("probability_curve(): time must be non-negative numbers of hours.")
  }
  limits <- probability_limits("probability_curve", max_splits, max_nodes)
  tree <- analysis_tree(model, house)
  # The time average runs over [0, T]: time 0 is solved too when not given.
  solved <- if (min(time) > 0) c(0, time) else time
  prob <- top_probability_at(tree, solved, method, limits, "probability_curve")
  at_zero <- prob[which(solved == 0)[1L]]
  if (min(time) > 0) prob <- prob[-1L]
  grid <- unique(sort(c(0, time)))
  values <- c(at_zero, prob)[match(grid, c(0, time))]
  structure(data.frame(time = time, probability = prob),
            class = c("probability_curve", "data.frame"), top = tree$top,
            average = time_average(grid, values))
}

# The exact top-event probability of `tree` (house events switched) at the
# mission times `times`.
# The times are evaluated in blocks of rows, so that a long grid over a
# large tree never holds more than a block of event probabilities.
top_probability_at <- function(tree, times, method, limits, what) {
  expr <- as_expression(tree)$expr
  size <- chunk_rows(length(tree$events))
  blocks <- split(seq_along(times), ceiling(seq_along(times) / size))
  out <- numeric(length(times))
  for (rows in blocks) {
    probs <- event_probability_rows(tree, times = times[rows])
    unknown <- colnames(probs)[colSums(is.na(probs)) > 0]
    if (length(unknown)) {
      stop_bad_probabilities(sprintf(
        "%s(): the model gives no probability for %s.", what, name_list(unknown)))
    }
    prob <- exact_probability(expr, probs, method, limits, what)
    # The method "auto" settled on serves the later blocks.
    if (!is.null(attr(prob, "method"))) method <- attr(prob, "method")
    out[rows] <- as.vector(prob)
  }
  out
}

# The time average of a curve over [first, last time] of `t` (sorted), by
# the trapezoid rule: the curve taken linear between the points. A curve of
# one point averages to its value.
time_average <- function(t, y) {
  if (length(t) < 2L || t[length(t)] == t[1L]) return(y[length(y)])
  sum(diff(t) * (y[-1L] + y[-length(y)]) / 2) / (t[length(t)] - t[1L])
}

#' @export
print.probability_curve <- function(x, ...) {
  average <- attr(x, "average")
  cat(sprintf("<probability_curve> P(%s) at %s mission time%s\n", attr(x, "top"),
              format_count(nrow(x)), if (nrow(x) == 1L) "" else "s"))
  if (!is.null(average) && nrow(x)) {
    cat(sprintf(paste("time average over [0, %s] h: %s (trapezoid rule over these times;",
                      "sil() takes a regular grid)\n"),
                format(max(x$time)), format(signif(average, 4))))
  }
  print(as.data.frame(x), ...)
  invisible(x)
}

#' @export
as.data.frame.probability_curve <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(time = x$time, probability = x$probability, row.names = row.names)
}

#' @rdname plot_analyses
#' @export
plot.probability_curve <- function(x, log = FALSE, ...) {
  log <- check_flag("plot", "log", log)
  title <- sprintf("P(%s) over mission time", attr(x, "top"))
  data <- data.frame(time = x$time, probability = x$probability)
  average <- attr(x, "average")
  if (is.null(average) || (log && !isTRUE(average > 0))) average <- numeric()
  if (log && !any(data$probability > 0)) {
    stop_bad_argument("plot(): every probability is 0, so nothing can be drawn on a log axis.")
  }
  if (use_ggplot2()) {
    plot <- ggplot2::ggplot(data, ggplot2::aes(x = time, y = probability)) +
      ggplot2::geom_line() + ggplot2::geom_point() +
      ggplot2::geom_hline(yintercept = average, linetype = "dashed", colour = "firebrick") +
      ggplot2::labs(x = "mission time (hours)", y = "top-event probability", title = title,
                    subtitle = if (length(average)) "dashed: the time average over [0, T]")
    if (log) plot <- plot + ggplot2::scale_y_log10()
    return(show_ggplot(plot))
  }
  graphics::plot(data$time, data$probability, type = "b", log = if (log) "y" else "",
                 xlab = "mission time (hours)", ylab = "top-event probability", main = title)
  if (length(average)) graphics::abline(h = average, lty = 2, col = "firebrick")
  invisible(NULL)
}
