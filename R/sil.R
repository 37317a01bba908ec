#' Average probability of failure on demand, failure frequency and SIL
#'
#' For a protection system whose unavailability varies over the mission time
#' (periodically tested components, `exponential` or `periodic-test`
#' probabilities in an MEF model), the figures of a safety-integrity
#' assessment: the top-event probability P(t) is computed exactly on a
#' regular grid of times from 0 to the mission time T, every `time_step`
#' hours (and T), and from it
#' * the average probability of failure on demand, PFD = the time average of
#'   P(t) over \[0, T\];
#' * the average failure frequency per hour, PFH = the time average of
#'   P(t) / t over \[0, T\] (at t = 0, where P(t) / t is 0 / 0, its value at
#'   the first time of the grid is used: the limit when P(0) = 0; when
#'   P(0) > 0 the average is infinite);
#' * for each, its band of IEC 61508 (low-demand PFD: SIL 4 (1e-5, 1e-4\],
#'   SIL 3 (1e-4, 1e-3\], SIL 2 (1e-3, 1e-2\], SIL 1 (1e-2, 1e-1\];
#'   high-demand PFH per hour: SIL 4 (1e-9, 1e-8\], SIL 3 (1e-8, 1e-7\],
#'   SIL 2 (1e-7, 1e-6\], SIL 1 (1e-6, 1e-5\]; below the lowest bound
#'   "beyond SIL 4", above the highest "no SIL"), and the fraction of the
#'   mission time that the curve spends in each band.
#'
#' Averages are by the trapezoid rule and band fractions take the curve as
#' linear between grid points, so both are exact for a curve that is linear
#' between them; a finer `time_step` follows a curve with jumps (at tests)
#' more closely.
#'
#' @param model A `fault_tree` whose events have probabilities (typically
#'   time-dependent ones, from [read_mef()]).
#' @param time_step Hours between the times of the grid.
#' @param mission_time T, in hours; `NULL`: the model's mission time.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param method,max_splits,max_nodes The exact engine and its limits, as in
#'   [probability()].
#' @param max_points The most grid times (each an exact probability).
#' @return An object of class `sil`: a list with `pfd`, `pfh` (the
#'   averages), `pfd_band` and `pfh_band` (their bands), `bands` (a data frame
#'   with one row per band and measure: `measure`, `band`, `lower`, `upper`,
#'   `fraction` of the mission time), `curve` (a data frame of `time`,
#'   `probability` and `frequency` = P(t) / t), `mission_time`, `time_step`
#'   and `top`. `print()` shows the figures, `plot()` the curves over the
#'   bands.
#' @seealso Guides: `vignette("study", package = "brackmoor")`.
#' @examples
#' file <- tempfile(fileext = ".xml")
#' writeLines(c(
#'   '<opsa-mef><define-fault-tree name="trip">',
#'   '  <define-gate name="top"><and>',
#'   '    <basic-event name="a"/><basic-event name="b"/></and></define-gate>',
#'   '  <define-basic-event name="a"><periodic-test><float value="1e-4"/>',
#'   '    <float value="730"/><float value="730"/><system-mission-time/>',
#'   '  </periodic-test></define-basic-event>',
#'   '  <define-basic-event name="b"><periodic-test><float value="2e-4"/>',
#'   '    <float value="730"/><float value="365"/><system-mission-time/>',
#'   '  </periodic-test></define-basic-event>',
#'   '</define-fault-tree></opsa-mef>'), file)
#' s <- sil(read_mef(file, mission_time = 8760), time_step = 10)
#' s
#' plot(s)
#' @export
sil <- function(model, time_step, mission_time = NULL, house = NULL,
                method = c("auto", "split", "table"), max_splits = 1e6, max_nodes = 1e7,
                max_points = 1e6) {
  check_tree(model, "sil")
  method <- match.arg(method)
  limits <- probability_limits("sil", max_splits, max_nodes)
  if (is.null(mission_time)) mission_time <- model_mission_time(model)
  mission_time <- check_mission_time(mission_time, "sil(): mission_time")
  if (length(mission_time) != 1L || mission_time <= 0) {
    stop_bad_argument("sil(): mission_time is one positive number of hours.")
  }
  if (missing(time_step) || !is.numeric(time_step) || length(time_step) != 1L ||
      is.na(time_step) || !is.finite(time_step) || time_step <= 0) {
    stop_bad_argument("sil(): time_step must be one positive number of hours.")
  }
  max_points <- check_limit("sil", "max_points", max_points, 2)
  points <- floor(mission_time / time_step) + 1
  if (points > max_points) {
    stop_brackmoor("limit", sprintf(paste(
      "sil(): too many points: a time step of %s h over %s h makes %s grid times, more than",
      "max_points = %s. Take a longer time_step, or raise max_points."),
      format(time_step), format(mission_time), format_count(points), format_count(max_points)),
      list(status = "too many points", argument = "max_points", value = max_points))
  }
  grid <- seq(0, by = time_step, length.out = points)
  if (grid[length(grid)] < mission_time) grid <- c(grid, mission_time)
  tree <- analysis_tree(model, house)
  p <- top_probability_at(tree, grid, method, limits, "sil")
  frequency <- failure_frequency(grid, p)
  bands <- rbind(band_fractions(grid, p, pfd_bounds, "PFD"),
                 band_fractions(grid, frequency, pfh_bounds, "PFH"))
  pfd <- time_average(grid, p)
  pfh <- time_average(grid, frequency)
  structure(list(pfd = pfd, pfh = pfh, pfd_band = band_of(pfd, pfd_bounds),
                 pfh_band = band_of(pfh, pfh_bounds), bands = bands,
                 curve = data.frame(time = grid, probability = p, frequency = frequency),
                 mission_time = mission_time, time_step = time_step, top = tree$top),
            class = "sil")
}

# The bounds of the bands of IEC 61508, with their names: band i is
# (bound i, bound i + 1], the first [0, bound 2].
pfd_bounds <- c(0, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1)
pfh_bounds <- c(0, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, Inf)
band_names <- c("beyond SIL 4", "SIL 4", "SIL 3", "SIL 2", "SIL 1", "no SIL")

band_of <- function(value, bounds) {
  if (is.na(value)) return(NA_character_)
  band_names[min(length(band_names), max(1L, findInterval(value, bounds, left.open = TRUE)))]
}

# P(t) / t on the grid `t`; at t = 0 the value at the next time (the limit
# of P(t) / t when P(0) = 0), or Inf when P(0) > 0.
failure_frequency <- function(t, p) {
  f <- p / t
  zero <- t == 0
  if (any(zero)) {
    f[zero] <- if (p[zero][1L] > 0) Inf else if (length(t) > 1L) f[which(!zero)[1L]] else 0
  }
  f
}

# The fraction of [t_1, t_n] that the curve through (t, y), linear between
# its points, spends in each band (bounds[i], bounds[i + 1]] (the first
# band closed at 0), one row per band.
band_fractions <- function(t, y, bounds, measure) {
  k <- length(bounds) - 1L
  span <- t[length(t)] - t[1L]
  dt <- diff(t)
  y0 <- y[-length(y)]
  y1 <- y[-1L]
  fraction <- vapply(seq_len(k), function(i) {
    lower <- if (i == 1L) -Inf else bounds[i]
    upper <- bounds[i + 1L]
    if (span == 0) return(as.numeric(y[1L] > lower && y[1L] <= upper))
    flat <- y0 == y1 | !is.finite(y0) | !is.finite(y1)
    inside <- numeric(length(dt))
    inside[flat] <- ifelse(y0[flat] > lower & y0[flat] <= upper, dt[flat], 0)
    s <- !flat
    # Where the segment's line crosses the bounds, as shares of the segment.
    a <- (lower - y0[s]) / (y1[s] - y0[s])
    b <- (upper - y0[s]) / (y1[s] - y0[s])
    from <- pmax(0, pmin(a, b))
    to <- pmin(1, pmax(a, b))
    inside[s] <- pmax(0, to - from) * dt[s]
    sum(inside) / span
  }, 0)
  data.frame(measure = measure, band = band_names, lower = bounds[-length(bounds)],
             upper = bounds[-1L], fraction = fraction, stringsAsFactors = FALSE)
}

#' @export
print.sil <- function(x, ...) {
  cat(sprintf("<sil> P(%s) over %s h (every %s h, %s times)\n", x$top,
              format(x$mission_time), format(x$time_step), format_count(nrow(x$curve))))
  cat(sprintf("PFD (average probability of failure on demand): %s  %s\n",
              format(signif(x$pfd, 4)), x$pfd_band))
  cat(sprintf("PFH (average failure frequency per hour):       %s  %s\n",
              format(signif(x$pfh, 4)), x$pfh_band))
  cat("Share of the mission time in each band:\n")
  shares <- data.frame(band = band_names,
                       PFD = format_share(x$bands$fraction[x$bands$measure == "PFD"]),
                       PFH = format_share(x$bands$fraction[x$bands$measure == "PFH"]))
  print(shares, row.names = FALSE)
  invisible(x)
}

#' @export
summary.sil <- function(object, ...) {
  data.frame(measure = c("PFD", "PFH"), average = c(object$pfd, object$pfh),
             band = c(object$pfd_band, object$pfh_band))
}

#' @rdname plot_analyses
#' @export
plot.sil <- function(x, ...) {
  curve <- x$curve
  panels <- c("PFD: P(t)", "PFH: P(t) / t per hour")
  long <- data.frame(time = rep(curve$time, 2L), value = c(curve$probability, curve$frequency),
                     panel = factor(rep(panels, each = nrow(curve)), levels = panels))
  long <- long[is.finite(long$value) & long$value > 0, , drop = FALSE]
  if (nrow(long) == 0L) {
    stop_bad_argument("plot(): the top-event probability is 0 throughout; there is no curve to draw.")
  }
  bands <- x$bands
  bands$panel <- factor(ifelse(bands$measure == "PFD", panels[1L], panels[2L]), levels = panels)
  bands$lower <- pmax(bands$lower, ifelse(bands$measure == "PFD", 1e-7, 1e-11))
  bands$upper <- pmin(bands$upper, ifelse(bands$measure == "PFD", 1, 1e-3))
  averages <- data.frame(value = c(x$pfd, x$pfh), panel = factor(panels, levels = panels))
  averages <- averages[is.finite(averages$value) & averages$value > 0, , drop = FALSE]
  title <- sprintf("P(%s) over %s h: PFD %s (%s), PFH %s /h (%s)", x$top, format(x$mission_time),
                   format(signif(x$pfd, 3)), x$pfd_band, format(signif(x$pfh, 3)), x$pfh_band)
  fills <- c("beyond SIL 4" = "#1a9850", "SIL 4" = "#91cf60", "SIL 3" = "#d9ef8b",
             "SIL 2" = "#fee08b", "SIL 1" = "#fc8d59", "no SIL" = "#d73027")
  if (use_ggplot2()) {
    bands$band <- factor(bands$band, levels = band_names)
    plot <- ggplot2::ggplot() +
      ggplot2::geom_rect(data = bands, ggplot2::aes(xmin = -Inf, xmax = Inf, ymin = lower,
                                                    ymax = upper, fill = band), alpha = 0.35) +
      ggplot2::geom_line(data = long, ggplot2::aes(x = time, y = value)) +
      ggplot2::geom_hline(data = averages, ggplot2::aes(yintercept = value), linetype = "dashed",
                          colour = "firebrick") +
      ggplot2::facet_wrap(ggplot2::vars(panel), ncol = 1L, scales = "free_y") +
      ggplot2::scale_y_log10() + ggplot2::scale_fill_manual(values = fills, drop = FALSE) +
      ggplot2::labs(x = "mission time (hours)", y = NULL, fill = NULL,
                    title = title, subtitle = "dashed: the time average") +
      ggplot2::theme(plot.title = ggplot2::element_text(size = 10))
    return(show_ggplot(plot))
  }
  old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  for (i in seq_along(panels)) {
    part <- long[long$panel == panels[i], , drop = FALSE]
    own <- bands[bands$panel == panels[i], , drop = FALSE]
    graphics::plot(part$time, part$value, type = "l", log = "y", xlab = "mission time (hours)",
                   ylab = "", main = if (i == 1L) title else panels[i], cex.main = 0.8,
                   ylim = range(part$value))
    graphics::rect(graphics::par("usr")[1L], own$lower, graphics::par("usr")[2L], own$upper,
                   col = grDevices::adjustcolor(fills[own$band], 0.35), border = NA)
    graphics::lines(part$time, part$value)
    graphics::abline(h = averages$value[averages$panel == panels[i]], lty = 2, col = "firebrick")
  }
  invisible(NULL)
}
