# A model of one basic event whose probability is the MEF expression `body`
# (over the mission time), read from a temporary file.
one_event_model <- function(body, mission_time) {
  file <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="ft">',
               '<define-gate name="top"><or><basic-event name="a"/></or></define-gate>',
               '<define-basic-event name="a">', body, '</define-basic-event>',
               '</define-fault-tree></opsa-mef>'), file)
  read_mef(file, mission_time = mission_time)
}

test_that("PFD and PFH of one exponential event match hand integration", {
  lambda <- 1e-4
  horizon <- 8760
  m <- one_event_model(c('<exponential><float value="1e-4"/><system-mission-time/></exponential>'),
                       horizon)
  s <- sil(m, time_step = 1)
  pfd <- 1 - (1 - exp(-lambda * horizon)) / (lambda * horizon)
  pfh <- stats::integrate(function(t) -expm1(-lambda * t) / t, 0, horizon,
                          rel.tol = 1e-10)$value / horizon
  expect_equal(s$pfd, pfd, tolerance = 1e-6)
  expect_equal(s$pfh, pfh, tolerance = 1e-6)
  expect_identical(c(s$pfd_band, s$pfh_band), c("no SIL", "no SIL"))
  # The curve's own average agrees on the same grid.
  curve <- probability_curve(m, seq(0, horizon, by = 1))
  expect_equal(attr(curve, "average"), s$pfd, tolerance = 1e-12)
  # Time 0 is added for the average when it is not asked for.
  coarse <- probability_curve(m, c(4380, 8760))
  expect_equal(attr(coarse, "average"),
               (4380 * coarse$probability[1] / 2 + 4380 * sum(coarse$probability) / 2) / 8760)
})

test_that("PFD of a periodically tested event matches the average over its periods", {
  # Tested every 1000 h from 1000 h on: P(t) = 1 - exp(-lambda s), s the time
  # since the last test, over five whole periods.
  m <- one_event_model(c('<periodic-test><float value="1e-3"/><float value="1000"/>',
                         '<float value="1000"/><system-mission-time/></periodic-test>'), 5000)
  s <- sil(m, time_step = 0.5)
  expect_equal(s$pfd, 1 - (1 - exp(-1)) / 1, tolerance = 1e-3)
  # P(t) / t integrated by hand, period by period.
  per_period <- vapply(0:4, function(k) stats::integrate(function(t) -expm1(-1e-3 * (t - 1000 * k)) / t,
                                                         max(1000 * k, 1e-12), 1000 * (k + 1))$value, 0)
  expect_equal(s$pfh, sum(per_period) / 5000, tolerance = 1e-3)
})

test_that("band fractions of a curve that crosses bands, linear between its points", {
  # From 0 to 1e-2 in 10 h, linearly: a tenth of a decade per band below.
  cases <- list(
    list(t = c(0, 10), y = c(0, 1e-2), expected = c(0.001, 0.009, 0.09, 0.9, 0, 0)),
    # Flat on a bound: the band closed above takes it.
    list(t = c(0, 4), y = c(1e-3, 1e-3), expected = c(0, 0, 1, 0, 0, 0)),
    # Up and down again: 1e-1 to 1 and back.
    list(t = c(0, 1, 2), y = c(0.1, 1, 0.1), expected = c(0, 0, 0, 0, 0, 1)),
    list(t = c(0, 2, 3), y = c(0.05, 0.05, 0.5), expected = c(0, 0, 0, 0, 2 + 1 / 9, 8 / 9) / 3)
  )
  for (case in cases) {
    got <- brackmoor:::band_fractions(case$t, case$y, brackmoor:::pfd_bounds, "PFD")
    expect_equal(got$fraction, case$expected, tolerance = 1e-12)
    expect_equal(sum(got$fraction), 1)
  }
  # On a whole model: an exponential event crosses from 0 into SIL 1; the
  # time in (1e-3, 1e-2] is where 1 - exp(-lambda t) lies there.
  m <- one_event_model(c('<exponential><float value="1e-5"/><system-mission-time/></exponential>'),
                       2000)
  s <- sil(m, time_step = 1)
  entry <- function(p) -log1p(-p) / 1e-5
  pfd <- s$bands[s$bands$measure == "PFD", ]
  expect_equal(pfd$fraction[pfd$band == "SIL 2"], (entry(1e-2) - entry(1e-3)) / 2000,
               tolerance = 1e-6)
  expect_equal(pfd$fraction[pfd$band == "SIL 3"], (entry(1e-3) - entry(1e-4)) / 2000,
               tolerance = 1e-6)
})

test_that("sil() prints, plots and refuses what it cannot use", {
  m <- one_event_model(c('<exponential><float value="1e-4"/><system-mission-time/></exponential>'),
                       100)
  s <- sil(m, time_step = 10)
  expect_output(print(s), "PFD \\(average probability of failure on demand\\)")
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  plot(s)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
  for (bad in list(0, -1, NA, "1", c(1, 2))) {
    expect_error(sil(m, time_step = bad), "time_step", class = "brackmoor_bad_argument")
  }
  expect_error(sil(m, time_step = 1e-6), "max_points", class = "brackmoor_limit")
})
