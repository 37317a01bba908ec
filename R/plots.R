# Plots of the analyses: drawn with ggplot2 when it is installed (the plot is
# printed and returned, so it can be changed and printed again), with base
# graphics otherwise. options(brackmoor.ggplot2 = FALSE) asks for base
# graphics even when ggplot2 is there.

use_ggplot2 <- function() {
  isTRUE(getOption("brackmoor.ggplot2", TRUE)) && requireNamespace("ggplot2", quietly = TRUE)
}

# Columns named in the ggplot2 aesthetics below.
utils::globalVariables(c("event", "value", "probability", "panel", "time", "mark", "samples",
                         "input", "measure", "lower", "upper", "band"))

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
#' @seealso Guides: `vignette("study", package = "brackmoor")`.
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
  measures <- c("fussell_vesely", "birnbaum", "criticality", "diagnosis", "raw", "rrw")
  if (identical(attr(x, "by"), "parameter")) {
    # Sensitivities of parameters: the elasticity by default.
    if (missing(measure)) measure <- "elasticity"
    measures <- c("elasticity", "change_up", "change_down")
  }
  measure <- check_choice("plot", "measure", measure, measures)
  n <- check_shown_rows("plot", n)
  table <- as.data.frame(x)
  table <- table[!is.na(table[[measure]]) & is.finite(table[[measure]]), , drop = FALSE]
  # Ratios (RAW, RRW) are read against 1, on a log axis.
  ratio <- measure %in% c("raw", "rrw")
  if (ratio) table <- table[table[[measure]] > 0, , drop = FALSE]
  rank <- if (measure %in% c("elasticity", "change_down", "birnbaum")) abs(table[[measure]]) else
    table[[measure]]
  table <- utils::head(table[order(-rank), , drop = FALSE], n)
  names_shown <- importance_row_names(table)
  what <- if (is.null(attr(x, "by")) || attr(x, "by") == "event") "basic events" else
    gsub("_", " ", sprintf("%ss", attr(x, "by")))
  title <- sprintf("Importance of the %s of %s (%s)", what, attr(x, "top"), measure)
  if (use_ggplot2()) {
    data <- data.frame(event = factor(names_shown, levels = rev(unique(names_shown))),
                       value = table[[measure]])
    plot <- ggplot2::ggplot(data, ggplot2::aes(x = value, y = event)) +
      ggplot2::labs(x = if (ratio) paste(measure, "(log scale, 1 = no change)") else measure,
                    y = NULL, title = title)
    plot <- if (ratio) {
      plot + ggplot2::geom_segment(ggplot2::aes(x = 1, xend = value, yend = event),
                                   colour = "steelblue", linewidth = 4) +
        ggplot2::geom_vline(xintercept = 1, colour = "grey40") + ggplot2::scale_x_log10()
    } else {
      plot + ggplot2::geom_col(fill = "steelblue")
    }
    return(show_ggplot(plot))
  }
  old <- graphics::par(mar = c(4, max(4, 0.5 * max(0, nchar(names_shown))), 3, 1))
  on.exit(graphics::par(old))
  values <- rev(table[[measure]])
  if (ratio) {
    range <- range(c(1, values))
    graphics::plot(NA, xlim = range, ylim = c(0.5, length(values) + 0.5), log = "x", yaxt = "n",
                   xlab = paste(measure, "(log scale, 1 = no change)"), ylab = "", main = title,
                   cex.main = 0.9)
    graphics::segments(1, seq_along(values), values, seq_along(values), lwd = 8,
                       col = "steelblue", lend = 1)
    graphics::abline(v = 1, col = "grey40")
    graphics::axis(2, at = seq_along(values), labels = rev(names_shown), las = 1)
  } else {
    graphics::barplot(values, names.arg = rev(names_shown), horiz = TRUE,
                      las = 1, col = "steelblue", xlab = measure, main = title, cex.main = 0.9)
  }
  invisible(NULL)
}

# The names of an importance table's rows in plots: the event (or group),
# with its label when the model gives one.
importance_row_names <- function(table) {
  shown <- as.character(table[[1L]])
  if (!is.null(table$label)) {
    labelled <- !is.na(table$label) & nzchar(table$label)
    shown[labelled] <- sprintf("%s (%s)", shown[labelled], table$label[labelled])
  }
  shown
}

#' @rdname plot_analyses
#' @param type For an uncertainty result: `"distribution"` (histogram and
#'   cumulative distribution with the point value, the mean and the 5, 50
#'   and 95 % quantiles marked), `"convergence"` (the mean and quantiles of
#'   the first k samples against k) or `"tornado"` (the rank correlations of
#'   the inputs, see [rank_correlations()]; `n` is then passed on).
#' @export
plot.uncertainty <- function(x, log = all(x$samples > 0), bins = 40L,
                             type = c("distribution", "convergence", "tornado"), ...) {
  type <- check_choice("plot", "type", type, c("distribution", "convergence", "tornado"))
  log <- check_flag("plot", "log", log)
  bins <- check_count("plot", "bins", bins)
  if (type == "tornado") return(plot(rank_correlations(x), ...))
  if (log && !any(x$samples > 0)) {
    stop_bad_argument(paste("plot(): every sample is 0, so nothing can be drawn on a log axis;",
                            "use log = FALSE."))
  }
  if (type == "convergence") return(plot_convergence(x, log))
  s <- x$samples
  if (log) s <- s[s > 0]
  title <- sprintf("P(%s): %s samples (%s)", x$top, format_count(length(s)), x$method)
  marks <- uncertainty_marks(x, log)
  if (use_ggplot2()) {
    panels <- c("histogram", "cumulative distribution")
    data <- data.frame(probability = s, panel = factor(panels[1L], levels = panels))
    step <- data.frame(probability = sort(s), value = seq_along(s) / length(s),
                       panel = factor(panels[2L], levels = panels))
    plot <- ggplot2::ggplot() +
      ggplot2::geom_histogram(data = data, ggplot2::aes(x = probability), bins = bins,
                              fill = "steelblue", colour = "white") +
      ggplot2::geom_step(data = step, ggplot2::aes(x = probability, y = value)) +
      ggplot2::geom_vline(data = marks, ggplot2::aes(xintercept = value, colour = mark,
                                                     linetype = mark)) +
      ggplot2::scale_colour_manual(values = stats::setNames(marks$colour, marks$mark),
                                   breaks = marks$mark, name = NULL) +
      ggplot2::scale_linetype_manual(values = stats::setNames(marks$linetype, marks$mark),
                                     breaks = marks$mark, name = NULL) +
      ggplot2::facet_wrap(ggplot2::vars(panel), ncol = 1L, scales = "free_y") +
      ggplot2::labs(x = "top-event probability", y = NULL, title = title) +
      ggplot2::theme(legend.position = "bottom")
    if (log) plot <- plot + ggplot2::scale_x_log10()
    return(show_ggplot(plot))
  }
  old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  shown <- if (log) log10(s) else s
  at <- if (log) log10(marks$value) else marks$value
  label <- if (log) "log10 of the top-event probability" else "top-event probability"
  graphics::hist(shown, breaks = bins, col = "steelblue", border = "white", main = title,
                 xlab = label, cex.main = 0.9)
  graphics::abline(v = at, col = marks$colour, lty = marks$linetype)
  graphics::legend("topright", legend = marks$mark, col = marks$colour, lty = marks$linetype,
                   cex = 0.7, bg = "white")
  graphics::plot(stats::ecdf(shown), main = "cumulative distribution", xlab = label,
                 ylab = "", cex.main = 0.9, do.points = FALSE, verticals = TRUE)
  graphics::abline(v = at, col = marks$colour, lty = marks$linetype)
  invisible(NULL)
}

# The marks of an uncertainty plot: the point value (when known), the mean
# and the 5, 50 and 95 % quantiles; on a log axis only positive ones.
uncertainty_marks <- function(x, log) {
  q <- stats::quantile(x$samples, c(0.05, 0.5, 0.95), names = FALSE)
  marks <- data.frame(mark = c("point value", "mean", "5 %", "median", "95 %"),
                      value = c(if (is.null(x$point)) NA_real_ else x$point, mean(x$samples), q),
                      colour = c("black", "firebrick", "darkorange", "darkgreen", "darkorange"),
                      linetype = c("solid", "dashed", "dotted", "dotdash", "dotted"),
                      stringsAsFactors = FALSE)
  marks <- marks[!is.na(marks$value) & (!log | marks$value > 0), , drop = FALSE]
  marks$mark <- factor(marks$mark, levels = marks$mark)
  marks
}

# The mean and quantiles of the first k samples against k.
plot_convergence <- function(x, log) {
  table <- convergence_table(x)
  long <- data.frame(samples = rep(table$samples, 4L),
                     value = c(table$mean, table$q05, table$q50, table$q95),
                     mark = factor(rep(c("mean", "5 %", "median", "95 %"), each = nrow(table)),
                                   levels = c("mean", "5 %", "median", "95 %")))
  if (log) long <- long[long$value > 0, , drop = FALSE]
  title <- sprintf("P(%s): convergence of the estimates with the number of samples", x$top)
  if (use_ggplot2()) {
    plot <- ggplot2::ggplot(long, ggplot2::aes(x = samples, y = value, colour = mark)) +
      ggplot2::geom_line() + ggplot2::scale_x_log10() +
      ggplot2::labs(x = "samples (log scale)", y = "top-event probability", colour = NULL,
                    title = title)
    if (log) plot <- plot + ggplot2::scale_y_log10()
    return(show_ggplot(plot))
  }
  colours <- c("firebrick", "darkorange", "darkgreen", "darkorange")
  graphics::plot(NA, xlim = range(long$samples), ylim = range(long$value),
                 log = if (log) "xy" else "x", xlab = "samples (log scale)",
                 ylab = "top-event probability", main = title, cex.main = 0.9)
  for (i in seq_along(levels(long$mark))) {
    part <- long[long$mark == levels(long$mark)[i], ]
    graphics::lines(part$samples, part$value, col = colours[i], lty = i)
  }
  graphics::legend("topright", legend = levels(long$mark), col = colours, lty = seq_along(colours),
                   cex = 0.7, bg = "white")
  invisible(NULL)
}

#' @rdname plot_analyses
#' @export
plot.rank_correlations <- function(x, n = 20L, ...) {
  n <- check_shown_rows("plot", n)
  table <- utils::head(as.data.frame(x), n)
  title <- sprintf("What drives the spread of P(%s): rank correlations", attr(x, "top"))
  if (nrow(table) == 0L) {
    stop_bad_argument("plot(): no sampled input varies, so there is no correlation to draw.")
  }
  measures <- c("spearman", "prcc")
  long <- data.frame(input = factor(rep(table$input, 2L), levels = rev(table$input)),
                     value = c(table$spearman, table$prcc),
                     measure = factor(rep(measures, each = nrow(table)), levels = measures))
  if (use_ggplot2()) {
    plot <- ggplot2::ggplot(long, ggplot2::aes(x = value, y = input, fill = measure)) +
      ggplot2::geom_col(position = ggplot2::position_dodge(width = 0.8), width = 0.75,
                        na.rm = TRUE) +
      ggplot2::geom_vline(xintercept = 0, colour = "grey40") +
      ggplot2::scale_x_continuous(limits = c(-1, 1)) +
      ggplot2::scale_fill_manual(values = c(spearman = "steelblue", prcc = "darkorange")) +
      ggplot2::labs(x = "rank correlation with the top-event probability", y = NULL,
                    fill = NULL, title = title)
    return(show_ggplot(plot))
  }
  old <- graphics::par(mar = c(4, max(4, 0.5 * max(nchar(table$input))), 3, 1))
  on.exit(graphics::par(old))
  values <- rbind(rev(table$spearman), rev(table$prcc))
  values[is.na(values)] <- 0
  graphics::barplot(values, beside = TRUE, horiz = TRUE, names.arg = rev(table$input), las = 1,
                    xlim = c(-1, 1), col = c("steelblue", "darkorange"), main = title,
                    xlab = "rank correlation with the top-event probability", cex.main = 0.9,
                    legend.text = c("spearman", "prcc"))
  invisible(NULL)
}
