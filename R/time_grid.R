# The grid of mission times on which sil() and probability_curve() follow a
# model over its mission time. It follows the model's own expressions:
# every test of a periodic-test expression (and the end t0 of a Weibull
# expression's quiet period) is a corner of the grid, taken at three times,
# just before it, at it and just after it, so that a saw-tooth is exact at
# its corners. Between corners the times are evenly spaced, at most
# `time_step` apart and at least two steps per stretch (so that every
# stretch has a curvature to estimate, see refined_curves()).
#
# A grid is list(times, link): the sorted times, and one flag per step
# between consecutive times, TRUE for the short steps across a corner
# (where a curve may jump), which are neither refined nor used to estimate
# a curvature.

# The grid of `tree` over [0, mission_time].
model_time_grid <- function(tree, mission_time, time_step, max_points, what) {
  corners <- model_corners(tree, mission_time, max_points, what)
  ends <- sort(unique(c(0, corners, mission_time)))
  gap <- min(c(time_step, diff(ends)))
  # Far below any step of the grid, and far above the rounding of the times.
  delta <- max(1e-6 * gap, 1e-12 * mission_time)
  corners <- corners[c(TRUE, diff(corners) > 4 * delta)[seq_along(corners)]]
  inner <- corners[corners > 4 * delta & corners < mission_time - 4 * delta]
  # Stretches run between corners, each from just after one to just before
  # the next.
  starts <- c(if (length(corners) && corners[1L] <= 4 * delta) delta else 0, inner + delta)
  stops <- c(inner - delta,
             if (length(corners) && corners[length(corners)] >= mission_time - 4 * delta)
               mission_time - delta else mission_time)
  steps <- pmax(2, ceiling((stops - starts) / time_step))
  total <- sum(steps + 1) + length(inner) + 2
  if (total > max_points) {
    stop_brackmoor("limit", sprintf(paste(
      "%s(): too many points: a time step of %s h over %s h (and %s tests or corners of the",
      "model's expressions) makes %s grid times, more than max_points = %s. Take a longer",
      "time_step, or raise max_points."),
      what, format(time_step), format(mission_time), format_count(length(corners)),
      format_count(total), format_count(max_points)),
      list(status = "too many points", argument = "max_points", value = max_points))
  }
  stretch <- lapply(seq_along(starts), function(i) {
    x <- starts[i] + (stops[i] - starts[i]) * (0:steps[i]) / steps[i]
    x[length(x)] <- stops[i]
    x
  })
  across <- c(0, mission_time, inner, starts, stops)
  times <- sort(unique(c(unlist(stretch), across)))
  # A step is a link when it does not lie inside a stretch.
  inside <- findInterval(times[-length(times)], starts)
  link <- inside == 0L | times[-1L] > stops[pmax(inside, 1L)]
  list(times = times, link = link, corners = corners)
}

# The corners of the model's probabilities in [0, T]: the tests of every
# periodic-test expression that the model's events use (directly or through
# parameters) and the t0 of every Weibull expression, their arguments taken
# at their point values. An argument that cannot be evaluated adds no corner
# (the evaluation of the probabilities reports it).
model_corners <- function(tree, mission_time, max_points, what) {
  calls <- unique(timed_calls(tree))
  if (length(calls) == 0L) return(numeric())
  ev <- new_evaluation(tree$parameters, mission_time, 1L)
  value <- function(e) {
    tryCatch(evaluate_expression(e, ev)[1L], brackmoor_error = function(err) NA_real_)
  }
  # Tests by schedule (interval, first test): the members of a CCF group
  # and like components share theirs.
  weibull <- vapply(calls, function(e) identical(e[[1L]], as.name("Weibull")), TRUE)
  quiet_ends <- vapply(calls[weibull], function(e) value(e[[4L]]), 0)
  # periodic_test(lambda, tau, theta, t), or (lambda, mu, tau, theta, t).
  schedules <- matrix(vapply(calls[!weibull], function(e) {
    k <- length(e)
    c(value(e[[k - 2L]]), value(e[[k - 1L]]))
  }, c(0, 0)), ncol = 2L, byrow = TRUE)
  schedules <- unique(schedules[is.finite(schedules[, 1L]) & is.finite(schedules[, 2L]) &
                                  schedules[, 1L] > 0, , drop = FALSE])
  tau <- schedules[, 1L]
  theta <- schedules[, 2L]
  first <- pmax(0, ceiling(-theta / tau))
  last <- floor((mission_time - theta) / tau)
  if (sum(pmax(0, last - first + 1)) > max_points) {
    stop_brackmoor("limit", sprintf(paste(
      "%s(): too many points: the model's periodic tests fall at more than max_points = %s",
      "times within %s h. Raise max_points, or shorten the mission time."),
      what, format_count(max_points), format(mission_time)),
      list(status = "too many points", argument = "max_points", value = max_points))
  }
  tests <- lapply(seq_along(tau)[last >= first], function(i) theta[i] + tau[i] * (first[i]:last[i]))
  corners <- c(unlist(tests), quiet_ends)
  sort(unique(corners[is.finite(corners) & corners >= 0 & corners <= mission_time]))
}

# The periodic-test and Weibull calls in the expressions of the model's
# events and the parameters they use, each parameter visited once.
timed_calls <- function(tree) {
  found <- list()
  seen <- new.env(parent = emptyenv())
  walk <- function(e) {
    if (!is.call(e)) return()
    fn <- as.character(e[[1L]])
    if (fn == "parameter") {
      id <- e[[2L]]
      if (is.null(seen[[id]])) {
        assign(id, TRUE, envir = seen)
        walk(tree$parameters[[id]])
      }
      return()
    }
    if (fn %in% c("periodic_test", "Weibull")) found[[length(found) + 1L]] <<- e
    for (arg in as.list(e)[-1L]) walk(arg)
  }
  for (e in tree$expressions) walk(e)
  found
}

# ---- Refinement ----------------------------------------------------------------

# The curves that `evaluate(times)` gives (a matrix, one column per curve)
# on `grid`, refined until the trapezoid rule's estimated error of each
# curve's time average is at most `tolerance` times that average: steps
# whose share of the error is too large are halved, round after round, and
# only the new times are evaluated. The estimate of a step is h^3 |f''| / 12,
# the trapezoid rule's error, with f'' the divided second difference of the
# curve at the step's ends (so a curve linear between the times of the grid
# has no error, and none is refined). Returns the times, the values, and the
# estimated relative error of each average; a warning says when max_points
# stopped the refinement first.
refined_curves <- function(grid, evaluate, tolerance, max_points, what) {
  times <- grid$times
  link <- grid$link
  values <- evaluate(times)
  span <- times[length(times)] - times[1L]
  for (round in seq_len(60L)) {
    errors <- step_errors(times, values, link)
    budget <- tolerance * abs(trapezoid_averages(times, values)) * span
    over <- colSums(errors) > budget
    if (!any(over) || span == 0) break
    share <- outer(diff(times) / span, budget)
    halve <- which(rowSums(errors[, over, drop = FALSE] > share[, over, drop = FALSE]) > 0)
    if (length(halve) == 0L) break
    if (length(times) + length(halve) > max_points) {
      warn_brackmoor("assumed", sprintf(paste(
        "%s(): the time averages are not refined to the tolerance %s: that needs more than",
        "max_points = %s times. Their estimated relative error is %s; raise max_points, or",
        "take a smaller time_step."), what, format(tolerance), format_count(max_points),
        paste(format(signif(colSums(errors) / pmax(budget / tolerance, .Machine$double.xmin), 2)),
              collapse = " and ")))
      break
    }
    added <- (times[halve] + times[halve + 1L]) / 2
    order <- order(c(times, added))
    values <- rbind(values, evaluate(added))[order, , drop = FALSE]
    link <- c(link, link[halve])[order(c(seq_along(link), halve + 0.5))]
    times <- c(times, added)[order]
  }
  averages <- trapezoid_averages(times, values)
  estimate <- colSums(step_errors(times, values, link)) / span
  relative <- ifelse(estimate == 0, 0, estimate / abs(averages))
  list(times = times, values = values, error = relative)
}

# The trapezoid rule's estimated error on each step of the grid (rows) for
# each curve (columns).
step_errors <- function(times, values, link) {
  h <- diff(times)
  n <- length(times)
  out <- matrix(0, nrow = n - 1L, ncol = ncol(values))
  if (n < 3L) return(out)
  for (j in seq_len(ncol(values))) {
    slope <- diff(values[, j]) / h
    curvature <- abs(2 * diff(slope) / (h[-1L] + h[-(n - 1L)]))
    curvature[link[-1L] | link[-(n - 1L)] | !is.finite(curvature)] <- NA
    at_ends <- pmax(c(NA, curvature), c(curvature, NA), na.rm = TRUE)
    at_ends[is.na(at_ends) | link] <- 0
    out[, j] <- h^3 * at_ends / 12
  }
  out
}

trapezoid_averages <- function(times, values) {
  apply(values, 2L, function(y) time_average(times, y))
}
