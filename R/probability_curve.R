#' Top-event probability over mission time
#'
#' Evaluates the model's event probabilities at each time of `time` (for
#' time-dependent models, such as MEF files with `exponential` or
#' `periodic-test` probabilities) and computes the exact top-event
#' probability at each, in one engine call (or a few chunks, under the
#' [future][future::plan] plan in force). A probability given as a plain
#' number is the same at every time.
#'
#' Without `time`, the curve is computed on the grid that follows the model
#' up to its mission time, as [sil()] takes it: every test of a
#' `periodic-test` expression (and the t0 of a `Weibull` expression) is a
#' corner of the grid, taken just before, at and just after it; between
#' corners the times are at most `time_step` apart, and the grid is refined
#' where the trapezoid rule's estimated error of the average exceeds
#' `tolerance` (relative). The average is then exact for a curve linear
#' between the times of the grid, and within `tolerance` (estimated)
#' otherwise.
#'
#' @param model A `fault_tree` whose events have probabilities.
#' @param time Mission times (hours), non-negative numbers; missing: the
#'   model's grid (see above).
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param method,max_splits,max_nodes The exact engine and its limits, as in
#'   [probability()].
#' @param times,engine,tree Former names of `time`, `method` and `model`,
#'   still taken with a warning of class `brackmoor_deprecated`.
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#' @param consequence The name of a consequence or group of consequences of
#'   the model (see [consequences()]): its frequency over the mission time.
#'   The curve is then the sequence's frequency over time (on the model's
#'   grid, unrefined, when `time` is missing).
#' @param time_step,tolerance Without `time`: the longest step of the
#'   model's grid in hours (`NULL`: a 200th of the mission time), and the
#'   largest estimated relative error of the average.
#' @return A data frame of class `probability_curve` with the columns `time`
#'   and `probability`, and the attribute `average`: the time average of the
#'   top-event probability over \[0, T\] (T the latest time), by the
#'   trapezoid rule over the times given (and time 0), or on the model's
#'   grid (then the attribute `error` holds its estimated relative error);
#'   `print()` shows it and `plot()` draws the curve (see [plot_analyses]).
#'   [sil()] gives the average with its safety-integrity band, and PFH.
#' @seealso Guides: `vignette("study", package = "brackmoor")`.
#' @examples
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' curve <- probability_curve(cooling, time = c(24, 720, 8760))
#' curve
#' plot(curve)
#' @export
probability_curve <- function(model, time, house = NULL, method = c("auto", "split", "table"),
                              max_splits = 1e6, max_nodes = 1e7, times, engine, tree,
                              sequence = NULL, time_step = NULL, tolerance = 1e-3,
                              consequence = NULL) {
  if (!missing(tree)) {
    model <- renamed_argument("probability_curve", "tree", "model", tree, !missing(model))
  }
  if (!missing(times)) {
    time <- renamed_argument("probability_curve", "times", "time", times, !missing(time))
  }
  if (!missing(engine)) {
    method <- renamed_argument("probability_curve", "engine", "method", engine, !missing(method))
  }
  on_grid <- missing(time)
  end_state <- !is.null(sequence) || !is.null(consequence)
  if (on_grid) {
    check_tree(model, "probability_curve", top = !end_state)
    mission_time <- model_mission_time(model)
    time_step <- check_time_step("probability_curve", time_step, mission_time)
    tolerance <- check_tolerance("probability_curve", tolerance)
  }
  if (end_state) {
    if (on_grid) time <- model_time_grid(model, mission_time, time_step, 1e6, "probability_curve")$times
    return(end_state_analysis(sys.function(), environment(), sequence, consequence))
  }
  check_tree(model, "probability_curve")
  warn_cut_set_substitutions(model, "probability_curve")
  method <- match_choice("probability_curve", method)
  if (on_grid) {
    return(curve_on_model_grid(model, house, method, mission_time, time_step, tolerance,
                               probability_limits("probability_curve", max_splits, max_nodes)))
  }
  if (missing(time) || !is.numeric(time) || length(time) == 0L || anyNA(time) ||
      any(!is.finite(time)) || any(time < 0)) {
    stop_bad_argument("probability_curve(): time must be non-negative numbers of hours.")
  }
  limits <- probability_limits("probability_curve", max_splits, max_nodes)
  tree <- analysis_tree(model, house)
  # The time average runs over [0, T]: time 0 is solved too when not given.
  solved <- if (min(time) > 0) c(0, time) else time
  prob <- top_curves(tree, method, limits, "probability_curve", intensity = FALSE)(solved, 0)[, 1L]
  at_zero <- prob[which(solved == 0)[1L]]
  if (min(time) > 0) prob <- prob[-1L]
  grid <- unique(sort(c(0, time)))
  values <- c(at_zero, prob)[match(grid, c(0, time))]
  new_probability_curve(time, prob, tree$top, time_average(grid, values))
}

# The curve on the model's grid (time_grid.R), refined for its average.
curve_on_model_grid <- function(model, house, method, mission_time, time_step, tolerance,
                                limits) {
  tree <- analysis_tree(model, house)
  max_points <- 1e6
  grid <- model_time_grid(tree, mission_time, time_step, max_points, "probability_curve")
  curves <- top_curves(tree, method, limits, "probability_curve", intensity = FALSE)
  refined <- refined_curves(grid, function(t) curves(t, 0), tolerance, max_points,
                            "probability_curve")
  p <- refined$values[, 1L]
  curve <- new_probability_curve(refined$times, p, tree$top, time_average(refined$times, p))
  attr(curve, "error") <- refined$error[1L]
  curve
}

new_probability_curve <- function(time, probability, top, average) {
  structure(data.frame(time = time, probability = probability),
            class = c("probability_curve", "data.frame"), top = top, average = average)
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
    error <- attr(x, "error")
    cat(sprintf("time average over [0, %s] h: %s (trapezoid rule %s)\n",
                format(max(x$time)), format(signif(average, 4)),
                if (is.null(error)) "over these times" else sprintf(
                  "on the model's grid, tests as corners; estimated relative error %s",
                  format(signif(error, 2)))))
  }
  # The model's grid has hundreds of times: the first ones, and how many more.
  shown <- if (is.null(attr(x, "error"))) nrow(x) else min(nrow(x), 10L)
  print(utils::head(as.data.frame(x), shown), ...)
  if (shown < nrow(x)) {
    cat(sprintf("... and %s more times: as.data.frame(x) gives them all\n",
                format_count(nrow(x) - shown)))
  }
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
