#' Average probability of failure on demand, failure frequency and SIL
#'
#' For a protection system whose unavailability varies over the mission time
#' (periodically tested components, `exponential` or `periodic-test`
#' probabilities in an MEF model), the figures of a safety-integrity
#' assessment over the mission time \[0, T\]:
#' * PFD, the average probability of failure on demand: the time average of
#'   the top-event probability P(t);
#' * PFH, the average frequency of dangerous failure per hour, as IEC 61508
#'   defines it: the time average of the top event's unconditional failure
#'   intensity w(t), the frequency at which the top event occurs at t (see
#'   PFH);
#' * for each, its band of IEC 61508 (low-demand PFD: SIL 4 (1e-5, 1e-4\],
#'   SIL 3 (1e-4, 1e-3\], SIL 2 (1e-3, 1e-2\], SIL 1 (1e-2, 1e-1\];
#'   high-demand PFH per hour: SIL 4 (1e-9, 1e-8\], SIL 3 (1e-8, 1e-7\],
#'   SIL 2 (1e-7, 1e-6\], SIL 1 (1e-6, 1e-5\]; below the lowest bound
#'   "beyond SIL 4", above the highest "no SIL"), and the share of the
#'   mission time that P(t) and w(t) spend in each band.
#'
#' **PFH.** With independent basic events,
#' w(t) = sum over events i of B_i(t) w_i(t), where B_i(t) = P(top | i
#' failed) - P(top | i working) is Birnbaum's measure at t (exact, from the
#' engine, for every event and time of the grid in as few calls as the
#' rows allow) and w_i(t) the event's own failure intensity, from its
#' expression:
#' * `exponential(lambda, t)`, `GLM(gamma, lambda, mu, t)` and
#'   `periodic-test(lambda, ...)`: lambda (1 - q(t)), the rate times the
#'   probability of working (for GLM and periodic tests this is the
#'   failure intensity, not the slope of q, which repairs lower);
#' * `Weibull(alpha, beta, t0, t)`: the hazard times (1 - q(t));
#' * a probability that does not depend on the mission time: 0 (a state
#'   fixed from the start, such as a failure on demand, counts in P(t) and
#'   PFD but is no failure during the mission, so PFH stays finite);
#' * any other expression of the mission time (a CCF event's share of its
#'   group's probability, arithmetic over the forms above): its time
#'   derivative where it grows, computed numerically by a one-sided
#'   difference (the side of smaller magnitude, so that a test's jump is
#'   stepped over).
#'
#' For a non-repairable system w(t) is the slope of P(t), and PFH is
#' (P(T) - P(0)) / T. A top event that can also occur by an event's repair
#' (an event whose probability changes in time counts under a negation or an
#' exclusive or) has no such sum: its PFH is not given (`NA`, with a warning
#' of class `brackmoor_not_coherent` that names those events); PFD and its
#' bands are given as for any tree. Events of constant probability may
#' count under negations.
#'
#' **The grid.** P(t) and w(t) are computed exactly at the times of a grid
#' that follows the model: every test of a `periodic-test` expression (and
#' the t0 of a `Weibull` expression) is a corner of the grid, taken just
#' before, at and just after the test, so that the saw-tooth is exact at
#' its corners; between corners the times are evenly spaced, at most
#' `time_step` apart. Averages are by the trapezoid rule and band shares take
#' the curves as linear between the times of the grid, so both are exact for
#' curves linear between them. Otherwise the grid is refined where it
#' matters: steps whose estimated trapezoid error (h^3 |f''| / 12, f'' from
#' the curve's second differences) is too large are halved until each
#' average's estimated relative error is at most `tolerance`; the result
#' holds the estimates (`error`).
#'
#' @param model A `fault_tree` whose events have probabilities (typically
#'   time-dependent ones, from [read_mef()]).
#' @param time_step The longest step of the grid, in hours; `NULL`: a
#'   200th of the mission time.
#' @param mission_time T, in hours; `NULL`: the model's mission time.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param method,max_splits,max_nodes The exact engine and its limits, as in
#'   [probability()].
#' @param max_points The most grid times (each one exact probability, and
#'   one more per event whose failure intensity is positive there).
#' @param tolerance The largest estimated relative error of the averages
#'   for which the grid is not refined further.
#' @return An object of class `sil`: a list with `pfd`, `pfh` (the
#'   averages), `pfd_band` and `pfh_band` (their bands), `bands` (a data frame
#'   with one row per band and measure: `measure`, `band`, `lower`, `upper`,
#'   `fraction` of the mission time), `curve` (a data frame of `time`,
#'   `probability` = P(t) and `intensity` = w(t) per hour), `error` (the
#'   estimated relative errors of `pfd` and `pfh`), `pfh_note` (why PFH is
#'   not given, or `NULL`), `timed_events` (the events whose probability
#'   changes in time, those that can fail during the mission), `corners`
#'   (the tests and corners of the
#'   model's expressions, each taken exactly), `mission_time`, `time_step`,
#'   `tolerance` and `top`. `print()` shows the figures with their definitions, `plot()` the
#'   curves over the bands.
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
sil <- function(model, time_step = NULL, mission_time = NULL, house = NULL,
                method = c("auto", "split", "table"), max_splits = 1e6, max_nodes = 1e7,
                max_points = 1e6, tolerance = 1e-3) {
  check_tree(model, "sil")
  method <- match_choice("sil", method)
  limits <- probability_limits("sil", max_splits, max_nodes)
  if (is.null(mission_time)) mission_time <- model_mission_time(model)
  mission_time <- check_mission_time(mission_time, "sil(): mission_time")
  if (length(mission_time) != 1L || mission_time <= 0) {
    stop_bad_argument("sil(): mission_time is one positive number of hours.")
  }
  time_step <- check_time_step("sil", time_step, mission_time)
  max_points <- check_limit("sil", "max_points", max_points, 2)
  tolerance <- check_tolerance("sil", tolerance)
  tree <- analysis_tree(model, house)
  grid <- model_time_grid(tree, mission_time, time_step, max_points, "sil")
  timed <- names(timed_event_forms(tree))
  negated <- negated_timed_events(tree, timed)
  pfh_note <- NULL
  if (length(negated)) {
    pfh_note <- sprintf(paste(
      "PFH is not given: %s change%s in time and count%s under a negation (or an exclusive or),",
      "so the top event can also occur by a repair, and its failure frequency is not the",
      "sum of Birnbaum measures times failure intensities. PFD and its bands are exact."),
      name_list(negated), if (length(negated) == 1L) "s" else "",
      if (length(negated) == 1L) "s" else "")
    warn_brackmoor("not_coherent", paste0("sil(): ", pfh_note), list(events = negated))
  }
  curves <- top_curves(tree, method, limits, "sil", intensity = is.null(pfh_note))
  step <- derivative_step(grid)
  refined <- refined_curves(grid, function(t) curves(t, step), tolerance, max_points, "sil")
  times <- refined$times
  p <- refined$values[, 1L]
  w <- if (is.null(pfh_note)) refined$values[, 2L] else rep(NA_real_, length(times))
  pfd <- time_average(times, p)
  pfh <- if (is.null(pfh_note)) time_average(times, w) else NA_real_
  bands <- rbind(band_fractions(times, p, pfd_bounds, "PFD"),
                 band_fractions(times, w, pfh_bounds, "PFH"))
  structure(list(pfd = pfd, pfh = pfh, pfd_band = band_of(pfd, pfd_bounds),
                 pfh_band = band_of(pfh, pfh_bounds), bands = bands,
                 curve = data.frame(time = times, probability = p, intensity = w),
                 corners = grid$corners,
                 error = c(pfd = refined$error[1L],
                           pfh = if (is.null(pfh_note)) refined$error[2L] else NA_real_),
                 pfh_note = pfh_note, timed_events = timed, mission_time = mission_time,
                 time_step = time_step,
                 tolerance = tolerance, top = tree$top),
            class = "sil")
}

# The longest step of a grid: given, or a 200th of the mission time.
check_time_step <- function(what, time_step, mission_time) {
  if (is.null(time_step)) return(mission_time / 200)
  if (!is.numeric(time_step) || length(time_step) != 1L || is.na(time_step) ||
      !is.finite(time_step) || time_step <= 0) {
    stop_bad_argument(sprintf("%s(): time_step must be one positive number of hours, or NULL.",
                              what))
  }
  time_step
}

check_tolerance <- function(what, tolerance) {
  if (!is.numeric(tolerance) || length(tolerance) != 1L || is.na(tolerance) ||
      tolerance <= 0 || tolerance >= 1) {
    stop_bad_argument(sprintf(paste(
      "%s(): tolerance must be one number between 0 and 1 (a relative error, e.g. 1e-3),",
      "not %s."), what, deparse_short(tolerance)))
  }
  tolerance
}

# The step of the numerical derivatives on a grid: small beside its
# steps, large beside the rounding of the probabilities.
derivative_step <- function(grid) {
  steps <- diff(grid$times)[!grid$link]
  if (length(steps) == 0L) steps <- diff(grid$times)
  1e-3 * min(steps)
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

# The fraction of [t_1, t_n] that the curve through (t, y), linear between
# its points, spends in each band (bounds[i], bounds[i + 1]] (the first
# band closed at 0), one row per band.
band_fractions <- function(t, y, bounds, measure) {
  k <- length(bounds) - 1L
  if (anyNA(y)) {
    return(data.frame(measure = measure, band = band_names, lower = bounds[-length(bounds)],
                      upper = bounds[-1L], fraction = NA_real_, stringsAsFactors = FALSE))
  }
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
  corners <- x$corners
  cat(sprintf("<sil> %s over %s h: %s grid times%s, steps at most %s h\n", x$top,
              format(x$mission_time), format_count(nrow(x$curve)),
              if (length(corners)) sprintf(" (%s test%s or corner%s of the model taken exactly)",
                                           format_count(length(corners)),
                                           if (length(corners) == 1L) "" else "s",
                                           if (length(corners) == 1L) "" else "s") else "",
              format(signif(x$time_step, 4))))
  cat(sprintf("PFD  %-10s %-12s the time average of P(t), the probability that the top event holds\n",
              format(signif(x$pfd, 4)), x$pfd_band))
  if (is.null(x$pfh_note)) {
    cat(sprintf(paste("PFH  %-10s %-12s per hour: the time average of w(t), the frequency at which",
                      "the top event occurs\n%29s(IEC 61508: sum over events of Birnbaum(t) x the",
                      "event's failure intensity)\n"),
                format(signif(x$pfh, 4)), x$pfh_band, ""))
    if (length(x$timed_events) == 0L) {
      cat(sprintf(paste("%29s(no event's probability changes over the mission time: the top",
                        "event can hold from the start, but nothing fails during the mission)\n"), ""))
    }
    cat(sprintf(paste("Estimated relative error of the averages (trapezoid rule on the grid):",
                      "PFD %s, PFH %s (tolerance %s)\n"), format(signif(x$error[["pfd"]], 2)),
                format(signif(x$error[["pfh"]], 2)), format(x$tolerance)))
  } else {
    cat("PFH  ", sub("^PFH ", "", x$pfh_note), "\n", sep = "")
    cat(sprintf(paste("Estimated relative error of PFD (trapezoid rule on the grid): %s",
                      "(tolerance %s)\n"), format(signif(x$error[["pfd"]], 2)), format(x$tolerance)))
  }
  cat("Share of the mission time in each band:\n")
  shares <- data.frame(band = band_names,
                       PFD = format_share(x$bands$fraction[x$bands$measure == "PFD"]),
                       PFH = format_share(x$bands$fraction[x$bands$measure == "PFH"]))
  if (!is.null(x$pfh_note)) shares$PFH <- NULL
  print(shares, row.names = FALSE)
  invisible(x)
}

#' @export
summary.sil <- function(object, ...) {
  data.frame(measure = c("PFD", "PFH"), average = c(object$pfd, object$pfh),
             band = c(object$pfd_band, object$pfh_band),
             error = unname(object$error[c("pfd", "pfh")]))
}

#' @rdname plot_analyses
#' @export
plot.sil <- function(x, ...) {
  curve <- x$curve
  panels <- c("PFD: P(t)", "PFH: w(t) per hour")
  long <- data.frame(time = rep(curve$time, 2L), value = c(curve$probability, curve$intensity),
                     panel = factor(rep(panels, each = nrow(curve)), levels = panels))
  long <- long[is.finite(long$value), , drop = FALSE]
  # A panel needs a positive value for its log axis; without PFH (see
  # pfh_note) only the PFD panel is drawn.
  panels <- panels[vapply(panels, function(p) any(long$value[long$panel == p] > 0), TRUE)]
  if (length(panels) == 0L) {
    stop_bad_argument("plot(): the top-event probability is 0 throughout; there is no curve to draw.")
  }
  long$panel <- factor(long$panel, levels = panels)
  long <- long[!is.na(long$panel), , drop = FALSE]
  averages <- data.frame(value = c(x$pfd, x$pfh),
                         panel = factor(c("PFD: P(t)", "PFH: w(t) per hour"), levels = panels))
  averages <- averages[is.finite(averages$value) & averages$value > 0 & !is.na(averages$panel), ,
                       drop = FALSE]
  # Each panel shows the decades of its curve, from four decades below its
  # top (with a decade to spare on each side); lower values, such as the
  # zero just after a test, are drawn on the panel's floor.
  view <- lapply(panels, function(p) {
    v <- c(long$value[long$panel == p], averages$value[averages$panel == p])
    top <- max(v)
    low <- max(min(v[v > 0]), top * 1e-4)
    10^c(floor(log10(low)) - 1, ceiling(log10(top)) + 1)
  })
  names(view) <- panels
  floor_of <- vapply(view, `[`, 0, 1L)[as.character(long$panel)]
  long$value <- pmax(long$value, floor_of)
  bands <- x$bands
  bands$panel <- factor(ifelse(bands$measure == "PFD", "PFD: P(t)", "PFH: w(t) per hour"),
                        levels = panels)
  bands <- bands[!is.na(bands$panel), , drop = FALSE]
  range_of <- view[as.character(bands$panel)]
  bands$lower <- pmax(bands$lower, vapply(range_of, `[`, 0, 1L))
  bands$upper <- pmin(bands$upper, vapply(range_of, `[`, 0, 2L))
  bands <- bands[bands$lower < bands$upper, , drop = FALSE]
  title <- sprintf("%s over %s h: PFD %s (%s), PFH %s (%s)", x$top, format(x$mission_time),
                   format(signif(x$pfd, 3)), x$pfd_band,
                   if (is.na(x$pfh)) "not given" else sprintf("%s /h", format(signif(x$pfh, 3))),
                   if (is.na(x$pfh_band)) "non-coherent top" else x$pfh_band)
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
  old <- graphics::par(mfrow = c(length(panels), 1), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  for (i in seq_along(panels)) {
    part <- long[long$panel == panels[i], , drop = FALSE]
    own <- bands[bands$panel == panels[i], , drop = FALSE]
    graphics::plot(part$time, part$value, type = "l", log = "y", xlab = "mission time (hours)",
                   ylab = "", main = if (i == 1L) title else panels[i], cex.main = 0.8,
                   ylim = view[[panels[i]]])
    graphics::rect(graphics::par("usr")[1L], own$lower, graphics::par("usr")[2L], own$upper,
                   col = grDevices::adjustcolor(fills[own$band], 0.35), border = NA)
    graphics::lines(part$time, part$value)
    graphics::abline(h = averages$value[averages$panel == panels[i]], lty = 2, col = "firebrick")
  }
  invisible(NULL)
}
