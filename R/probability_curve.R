#' Top-event probability over mission time
#'
#' Evaluates the model's event probabilities at each time of `times` (for
#' time-dependent models, such as MEF files with `exponential` or
#' `periodic-test` probabilities) and computes the exact top-event
#' probability at each, in one engine call (or a few chunks, under the
#' [future][future::plan] plan in force). A probability given as a plain
#' number is the same at every time.
#'
#' @param tree A `fault_tree` whose events have probabilities.
#' @param times Mission times (hours), non-negative numbers.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param engine,max_splits,max_nodes The exact engine and its limits, as
#'   `method`, `max_splits` and `max_nodes` of [probability()].
#' @return A data frame of class `probability_curve` with the columns `time`
#'   and `probability`; `plot()` draws it (see [plot_analyses]).
#' @examples
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' curve <- probability_curve(cooling, times = c(24, 720, 8760))
#' curve
#' plot(curve)
#' @export
probability_curve <- function(tree, times, house = NULL, engine = c("auto", "split", "table"),
                              max_splits = 1e6, max_nodes = 1e7) {
  check_tree(tree, "probability_curve")
  warn_cut_set_substitutions(tree, "probability_curve")
  engine <- match.arg(engine)
  if (!is.numeric(times) || length(times) == 0L || anyNA(times) || any(!is.finite(times)) ||
      any(times < 0)) {
    stop_bad_argument("probability_curve(): times must be non-negative numbers of hours.")
  }
  limits <- probability_limits("probability_curve", max_splits, max_nodes)
  tree <- analysis_tree(tree, house)
  probs <- event_probability_rows(tree, times = times)
  unknown <- colnames(probs)[colSums(is.na(probs)) > 0]
  if (length(unknown)) {
    stop_bad_probabilities(sprintf(
      "probability_curve(): the model gives no probability for %s.", name_list(unknown)))
  }
  prob <- exact_probability(as_expression(tree)$expr, probs, engine, limits,
                            "probability_curve")
  structure(data.frame(time = times, probability = as.vector(prob)),
            class = c("probability_curve", "data.frame"), top = tree$top)
}

#' @rdname plot_analyses
#' @export
plot.probability_curve <- function(x, log = FALSE, ...) {
  title <- sprintf("P(%s) over mission time", attr(x, "top"))
  data <- data.frame(time = x$time, probability = x$probability)
  if (use_ggplot2()) {
    plot <- ggplot2::ggplot(data, ggplot2::aes(x = time, y = probability)) +
      ggplot2::geom_line() + ggplot2::geom_point() +
      ggplot2::labs(x = "mission time (hours)", y = "top-event probability", title = title)
    if (log) plot <- plot + ggplot2::scale_y_log10()
    return(show_ggplot(plot))
  }
  graphics::plot(data$time, data$probability, type = "b", log = if (log) "y" else "",
                 xlab = "mission time (hours)", ylab = "top-event probability", main = title)
  invisible(NULL)
}
