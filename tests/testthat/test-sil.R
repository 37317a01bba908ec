# sil(): PFD, PFH (IEC 61508's average frequency of dangerous failure) and
# the SIL bands, against closed forms, IEC 61508-6's simplified formulas and
# an independent computation (helper-time.R).

# A model of one basic event whose probability is the MEF expression `body`
# (over the mission time).
one_event_model <- function(body, mission_time) {
  time_model('<or><basic-event name="a"/></or>', c(a = paste(body, collapse = "")),
             mission_time = mission_time)
}

test_that("one exponential event: PFD by hand, PFH = P(T) / T as it fails at most once", {
  lambda <- 1e-4
  horizon <- 8760
  m <- one_event_model(exponential_xml(lambda), horizon)
  s <- sil(m, time_step = 1)
  expect_equal(s$pfd, 1 - (1 - exp(-lambda * horizon)) / (lambda * horizon), tolerance = 1e-6)
  expect_equal(s$pfh, -expm1(-lambda * horizon) / horizon, tolerance = 1e-6)
  expect_identical(c(s$pfd_band, s$pfh_band), c("no SIL", "no SIL"))
  # The curve's own average agrees on the same grid.
  curve <- probability_curve(m, seq(0, horizon, by = 1))
  expect_equal(attr(curve, "average"), s$pfd, tolerance = 1e-12)
  # Time 0 is added for the average when it is not asked for.
  coarse <- probability_curve(m, c(4380, 8760))
  expect_equal(attr(coarse, "average"),
               (4380 * coarse$probability[1] / 2 + 4380 * sum(coarse$probability) / 2) / 8760)
})

test_that("a single periodically tested component: PFD about lambda T / 2, PFH within 1% of lambda", {
  cases <- data.frame(lambda = c(1e-6, 1e-6, 5e-5, 2e-7), tau = c(720, 720, 1000, 8760),
                      theta = c(720, 100, 1000, 4380), horizon = c(8760, 8760, 5000, 87600))
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    s <- sil(one_event_model(periodic_xml(k$lambda, k$tau, k$theta), k$horizon))
    event <- periodic_event(k$lambda, k$tau, k$theta)
    tests <- event$tests(k$horizon)
    info <- paste("case", i)
    expect_equal(s$pfh, k$lambda, tolerance = 0.01, info = info)
    expect_equal(s$pfd, average_between_tests(event$q, tests, k$horizon), tolerance = 1e-4,
                 info = info)
    expect_equal(s$pfh, average_between_tests(event$w, tests, k$horizon), tolerance = 1e-6,
                 info = info)
    # The tests are the grid's corners: at a test the probability before it,
    # an instant later almost 0.
    inner <- tests[tests < k$horizon]
    at_test <- match(inner, s$curve$time)
    expect_false(anyNA(at_test), info = info)
    expect_equal(s$curve$probability[at_test], event$q(inner), tolerance = 1e-12, info = info)
    after <- s$curve$time[at_test + 1L]
    expect_lt(max(after - inner), 1e-3 * k$tau)
    expect_equal(s$curve$probability[at_test + 1L], event$q(after), tolerance = 1e-9, info = info)
    expect_lt(max(s$curve$probability[at_test + 1L] / event$q(inner)), 1e-6)
  }
  # lambda T / 2 itself, for a short proof-test interval.
  s <- sil(one_event_model(periodic_xml(1e-6, 720, 720), 7200))
  expect_equal(s$pfd, 1e-6 * 720 / 2, tolerance = 1e-3)
})

test_that("1oo2 and 2oo3 groups agree with IEC 61508-6's simplified formulas", {
  # Proof test interval T1, no diagnostics, repair time 0: PFD_1oo2 =
  # (lambda T1)^2 / 3 + beta lambda T1 / 2, PFH_1oo2 = ((1 - beta) lambda)^2 T1
  # + beta lambda; PFD_2oo3 = ((1 - beta) lambda T1)^2 + beta lambda T1 / 2,
  # PFH_2oo3 = 3 ((1 - beta) lambda)^2 T1 + beta lambda. Second-order
  # formulas: they hold where lambda T1 is small.
  ccf_group <- function(members, beta, lambda, tau) c(
    '<define-CCF-group name="G" model="beta-factor">',
    sprintf('<members>%s</members>', events_xml(members)),
    sprintf('<distribution>%s</distribution>', periodic_xml(lambda, tau, tau)),
    sprintf('<factor><float value="%s"/></factor></define-CCF-group>', beta))
  cases <- list(
    list(vote = "1oo2", k = 2, n = 2, lambda = 1e-6, tau = 4380, beta = 0),
    list(vote = "1oo2", k = 2, n = 2, lambda = 2e-6, tau = 8760, beta = 0.1),
    list(vote = "2oo3", k = 2, n = 3, lambda = 1e-6, tau = 4380, beta = 0),
    list(vote = "2oo3", k = 2, n = 3, lambda = 5e-7, tau = 2190, beta = 0.05))
  for (case in cases) {
    members <- letters[seq_len(case$n)]
    gate <- if (case$k == case$n) sprintf("<and>%s</and>", events_xml(members)) else
      sprintf('<atleast min="%d">%s</atleast>', case$k, events_xml(members))
    m <- if (case$beta > 0) {
      time_model(gate, extra = ccf_group(members, case$beta, case$lambda, case$tau),
                 mission_time = 4 * case$tau)
    } else {
      time_model(gate, stats::setNames(rep(periodic_xml(case$lambda, case$tau, case$tau), case$n),
                                       members), mission_time = 4 * case$tau)
    }
    s <- sil(m)
    independent <- (1 - case$beta) * case$lambda
    if (case$vote == "1oo2") {
      pfd <- (independent * case$tau)^2 / 3
      pfh <- independent^2 * case$tau
    } else {
      pfd <- (independent * case$tau)^2
      pfh <- 3 * independent^2 * case$tau
    }
    pfd <- pfd + case$beta * case$lambda * case$tau / 2
    pfh <- pfh + case$beta * case$lambda
    info <- sprintf("%s, beta %s", case$vote, case$beta)
    expect_equal(s$pfd, pfd, tolerance = 0.01, info = info)
    expect_equal(s$pfh, pfh, tolerance = 0.01, info = info)
  }
})

test_that("PFD, PFH and band shares of tested architectures match an independent integration", {
  # Each architecture in closed form: its events' probabilities and
  # intensities (helper-time.R), the top event by enumeration, the averages
  # by integrate() between the tests and the band shares by root finding.
  two_of_three <- function(s) rowSums(s[, c("a", "b", "c"), drop = FALSE]) >= 2
  beta <- 0.05
  cases <- list(
    list(name = "1oo1", gate = '<or><basic-event name="a"/></or>',
         events = list(a = list(2e-6, 2190, 2190)), phi = function(s) s[, "a"]),
    list(name = "1oo2, simultaneous tests", gate = sprintf("<and>%s</and>", events_xml(c("a", "b"))),
         events = list(a = list(1e-5, 2190, 2190), b = list(1e-5, 2190, 2190)),
         phi = function(s) s[, "a"] & s[, "b"]),
    list(name = "1oo2, staggered tests", gate = sprintf("<and>%s</and>", events_xml(c("a", "b"))),
         events = list(a = list(1e-5, 2190, 2190), b = list(1e-5, 2190, 1095)),
         phi = function(s) s[, "a"] & s[, "b"]),
    list(name = "2oo3, staggered tests",
         gate = sprintf('<atleast min="2">%s</atleast>', events_xml(c("a", "b", "c"))),
         events = list(a = list(1e-5, 4380, 1460), b = list(1e-5, 4380, 2920),
                       c = list(1e-5, 4380, 4380)),
         phi = two_of_three),
    list(name = "2oo3 with a CCF group, simultaneous tests",
         gate = sprintf('<atleast min="2">%s</atleast>', events_xml(c("a", "b", "c"))),
         ccf = list(members = c("a", "b", "c"), lambda = 5e-6, tau = 4380),
         phi = function(s) two_of_three(s) | s[, "abc"]))
  horizon <- 8760
  for (case in cases) {
    if (is.null(case$ccf)) {
      xml <- vapply(case$events, function(e) periodic_xml(e[[1]], e[[2]], e[[3]]), "")
      m <- time_model(case$gate, xml, mission_time = horizon)
      events <- lapply(case$events, function(e) periodic_event(e[[1]], e[[2]], e[[3]]))
    } else {
      g <- case$ccf
      m <- time_model(case$gate, extra = c(
        '<define-CCF-group name="G" model="beta-factor">',
        sprintf('<members>%s</members>', events_xml(g$members)),
        sprintf('<distribution>%s</distribution>', periodic_xml(g$lambda, g$tau, g$tau)),
        sprintf('<factor><float value="%s"/></factor></define-CCF-group>', beta)),
        mission_time = horizon)
      own <- periodic_event(g$lambda, g$tau, g$tau, share = 1 - beta)
      events <- list(a = own, b = own, c = own,
                     abc = periodic_event(g$lambda, g$tau, g$tau, share = beta))
    }
    truth <- enumerated_curves(case$phi, events)
    tests <- truth$tests(horizon)
    s <- sil(m)
    expect_equal(s$pfd, average_between_tests(truth$p, tests, horizon), tolerance = 1e-4,
                 info = case$name)
    expect_equal(s$pfh, average_between_tests(truth$w, tests, horizon), tolerance = 1e-4,
                 info = case$name)
    bounds <- brackmoor:::pfd_bounds
    shares <- vapply(seq_len(length(bounds) - 1L), function(i) {
      share_in_band(truth$p, tests, horizon, if (i == 1L) -Inf else bounds[i], bounds[i + 1L])
    }, 0)
    expect_true(any(shares > 0.05 & shares < 0.95), info = case$name) # the curve crosses bands
    expect_equal(s$bands$fraction[s$bands$measure == "PFD"], shares, tolerance = 2e-3,
                 info = case$name)
  }
})

test_that("constant probabilities beside exponential ones give a finite PFH", {
  # Three motors, two of which must run, with failures to start of constant
  # probability: the system is unavailable from the start with probability
  # P(0) > 0, but fails during the mission only by a running motor.
  lambda <- 2e-4
  start <- 1e-3
  m <- time_model(sprintf('<atleast min="2">%s</atleast>', paste0(
    '<gate name="m1"/><gate name="m2"/><gate name="m3"/>')), extra = c(
      vapply(1:3, function(i) sprintf(
        '<define-gate name="m%d"><or>%s</or></define-gate>', i,
        events_xml(c(sprintf("start%d", i), sprintf("run%d", i)))), ""),
      sprintf('<define-basic-event name="start%d"><float value="%s"/></define-basic-event>', 1:3,
              start),
      sprintf('<define-basic-event name="run%d">%s</define-basic-event>', 1:3,
              exponential_xml(lambda))), mission_time = 8760)
  s <- sil(m)
  expect_true(is.finite(s$pfh))
  # Nothing is repaired: PFH = (P(T) - P(0)) / T.
  p <- as.numeric(probability(m, time = c(0, 8760)))
  expect_gt(p[1], 0)
  expect_equal(s$pfh, (p[2] - p[1]) / 8760, tolerance = 1e-3)
  expect_false(any(s$bands$fraction[s$bands$measure == "PFH" & s$bands$band == "no SIL"] == 1))
})

test_that("the averages are exact for a curve linear between the grid's times, and refined to the tolerance otherwise", {
  # P(t) = 1e-6 t: the trapezoid rule is exact on the coarsest grid.
  m <- one_event_model('<mul><float value="1e-6"/><system-mission-time/></mul>', 1000)
  s <- sil(m, time_step = 500)
  expect_equal(s$pfd, 1e-6 * 1000 / 2, tolerance = 1e-12)
  expect_equal(s$pfh, 1e-6, tolerance = 1e-6)
  expect_equal(nrow(s$curve), 3L)
  expect_equal(unname(s$error), c(0, 0), tolerance = 1e-6)
  # A curved P(t) on a coarse grid: refined until the estimate meets each
  # tolerance, and then within it of the exact averages.
  lambda <- 1e-3
  horizon <- 8760
  m <- one_event_model(exponential_xml(lambda), horizon)
  pfd <- 1 - (1 - exp(-lambda * horizon)) / (lambda * horizon)
  pfh <- -expm1(-lambda * horizon) / horizon
  for (tolerance in c(1e-2, 1e-3, 1e-5)) {
    s <- sil(m, time_step = horizon, tolerance = tolerance)
    expect_true(all(s$error <= tolerance), info = tolerance)
    expect_equal(s$pfd, pfd, tolerance = 2 * tolerance, info = tolerance)
    expect_equal(s$pfh, pfh, tolerance = 2 * tolerance, info = tolerance)
  }
  # Refining stops at max_points, with a warning that gives the estimate.
  expect_warning(s <- sil(m, time_step = horizon, max_points = 6), "estimated relative error",
                 class = "brackmoor_assumption")
  expect_lte(nrow(s$curve), 6L)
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
  m <- one_event_model(exponential_xml(1e-5), 2000)
  s <- sil(m, time_step = 1)
  entry <- function(p) -log1p(-p) / 1e-5
  pfd <- s$bands[s$bands$measure == "PFD", ]
  expect_equal(pfd$fraction[pfd$band == "SIL 2"], (entry(1e-2) - entry(1e-3)) / 2000,
               tolerance = 1e-6)
  expect_equal(pfd$fraction[pfd$band == "SIL 3"], (entry(1e-3) - entry(1e-4)) / 2000,
               tolerance = 1e-6)
})

test_that("sil() prints its definitions, plots and refuses what it cannot use", {
  m <- one_event_model(periodic_xml(1e-4, 25, 25), 100)
  s <- sil(m, time_step = 10)
  out <- capture.output(print(s))
  expect_true(any(grepl("^PFD .*time average of P\\(t\\)", out)))
  expect_true(any(grepl("^PFH .*time average of w\\(t\\)", out)))
  expect_true(any(grepl("IEC 61508", out)))
  expect_true(any(grepl("4 tests or corners", out)))
  expect_identical(names(summary(s)), c("measure", "average", "band", "error"))
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  plot(s)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
  for (bad in list(0, -1, NA, "1", c(1, 2))) {
    expect_error(sil(m, time_step = bad), "time_step", class = "brackmoor_bad_argument")
  }
  for (bad in list(0, 1, -1, NA, "a")) {
    expect_error(sil(m, tolerance = bad), "tolerance", class = "brackmoor_bad_argument")
  }
  expect_error(sil(m, time_step = 1e-6), "max_points", class = "brackmoor_limit")
  # Tests more frequent than max_points allows.
  expect_error(sil(one_event_model(periodic_xml(1e-4, 1e-3, 0), 1e4)), "periodic tests",
               class = "brackmoor_limit")
})
