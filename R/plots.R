# Plots of the analyses: drawn with ggplot2 when it is installed (the plot is
# printed and returned, so it can be changed and printed again), with base
# graphics otherwise. options(brackmoor.ggplot2 = FALSE) asks for base
# graphics even when ggplot2 is there.

use_ggplot2 <- function() {
  isTRUE(getOption("brackmoor.ggplot2", TRUE)) && requireNamespace("ggplot2", quietly = TRUE)
}

# Columns named in the ggplot2 aesthetics below.
utils::globalVariables(c("event", "value", "probability", "panel", "time"))

show_ggplot <- function(plot) {
  print(plot)
  invisible(plot)
}

#' Plots of the analyses
#'
#' `plot()` of an [importance()] table draws a ranked bar chart of the `n`
#' most important events by one measure; of an [uncertainty()] result, the
#' histogram and the empirical cumulative distribution of the top-event
#' probability; of a [probability_curve()], the top-event probability
#' against mission time. With ggplot2 installed the plot is a ggplot object,
#' printed and returned invisibly (add layers and print it again); otherwise
#' base graphics draw it. Set `options(brackmoor.ggplot2 = FALSE)` for base
#' graphics always.
#'
#' @param x The result to plot.
#' @param measure The column of the importance table to rank by.
#' @param n How many events to show.
#' @param log Whether the probability axis is logarithmic (only positive
#'   values are then drawn).
#' @param bins The number of histogram bins.
#' @param ... Unused.
#' @return The ggplot object, or `NULL` for base graphics, invisibly.
#' @examples
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2),
#'                    probabilities = c(pump_a = 0.01, pump_b = 0.01, grid = 0.1,
#'                                      diesel_1 = 0.05, diesel_2 = 0.05))
#' plot(importance(tree), measure = "birnbaum")
#' d <- data.frame(event = tree$events, distribution = "lognormal",
#'                 mean = tree$probabilities, ef = 3)
#' plot(uncertainty(tree, n = 1000, seed = 1, distributions = d))
#' @name plot_analyses
NULL

#' @rdname plot_analyses
#' @export
plot.importance <- function(x, measure = c("fussell_vesely", "birnbaum", "criticality",
                                           "diagnosis", "raw", "rrw"), n = 20L, ...) {
  measure <- match.arg(measure)
  table <- as.data.frame(x)
  table <- table[!is.na(table[[measure]]) & is.finite(table[[measure]]), , drop = FALSE]
  table <- utils::head(table[order(-table[[measure]]), , drop = FALSE], n)
  title <- sprintf("Importance of the basic events of %s (%s)", attr(x, "top"), measure)
  if (use_ggplot2()) {
    data <- data.frame(event = factor(table$event, levels = rev(table$event)),
                       value = table[[measure]])
    return(show_ggplot(ggplot2::ggplot(data, ggplot2::aes(x = value, y = event)) +
      ggplot2::geom_col(fill = "steelblue") +
      ggplot2::labs(x = measure, y = NULL, title = title)))
  }
  old <- graphics::par(mar = c(4, max(4, 0.5 * max(0, nchar(table$event))), 3, 1))
  on.exit(graphics::par(old))
  graphics::barplot(rev(table[[measure]]), names.arg = rev(table$event), horiz = TRUE,
                    las = 1, col = "steelblue", xlab = measure, main = title, cex.main = 0.9)
  invisible(NULL)
}

#' @rdname plot_analyses
#' @export
plot.uncertainty <- function(x, log = all(x$samples > 0), bins = 40L, ...) {
  s <- x$samples
  if (log) s <- s[s > 0]
  title <- sprintf("P(%s): %s samples (%s)", x$top, format_count(length(s)), x$method)
  if (use_ggplot2()) {
    panels <- c("histogram", "cumulative distribution")
    data <- data.frame(probability = s, panel = factor(panels[1L], levels = panels))
    step <- data.frame(probability = sort(s), value = seq_along(s) / length(s),
                       panel = factor(panels[2L], levels = panels))
    plot <- ggplot2::ggplot() +
      ggplot2::geom_histogram(data = data, ggplot2::aes(x = probability), bins = bins,
                              fill = "steelblue", colour = "white") +
      ggplot2::geom_step(data = step, ggplot2::aes(x = probability, y = value)) +
      ggplot2::facet_wrap(ggplot2::vars(panel), ncol = 1L, scales = "free_y") +
      ggplot2::labs(x = "top-event probability", y = NULL, title = title)
    if (log) plot <- plot + ggplot2::scale_x_log10()
    return(show_ggplot(plot))
  }
  old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  shown <- if (log) log10(s) else s
  label <- if (log) "log10 of the top-event probability" else "top-event probability"
  graphics::hist(shown, breaks = bins, col = "steelblue", border = "white", main = title,
                 xlab = label, cex.main = 0.9)
  graphics::plot(stats::ecdf(shown), main = "cumulative distribution", xlab = label,
                 ylab = "", cex.main = 0.9, do.points = FALSE, verticals = TRUE)
  invisible(NULL)
}
