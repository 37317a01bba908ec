# Expressions of MEF models: values by hand at one or two mission times, the
# deviates' point values, sampling, and the errors of bad expressions.

f <- function(x) sprintf('<float value="%s"/>', x)
call_xml <- function(name, ...) paste0("<", name, ">", paste0(c(...), collapse = ""), "</", name, ">")
t_xml <- "<system-mission-time/>"

test_that("expressions have the values of their definitions", {
  cases <- list(
    list(call_xml("add", f(1), '<int value="2"/>', f(0.5)), 8760, 3.5),
    list(call_xml("sub", f(5), f(2), f(1)), 8760, 2),
    list(call_xml("mul", f(2), f(3)), 8760, 6),
    list(call_xml("div", f(1), f(4)), 8760, 0.25),
    list(call_xml("neg", f(2)), 8760, -2),
    list(call_xml("abs", f(-2)), 8760, 2),
    list(call_xml("pow", f(2), f(10)), 8760, 1024),
    list(call_xml("log", call_xml("exp", f(1.5))), 8760, 1.5),
    list(call_xml("log10", f(100)), 8760, 2),
    list(call_xml("sqrt", f(16)), 8760, 4),
    list(call_xml("min", f(3), f(1), f(2)), 8760, 1),
    list(call_xml("max", f(3), f(1), f(2)), 8760, 3),
    list(call_xml("mean", f(3), f(1), f(2)), 8760, 2),
    list(call_xml("floor", f(2.7)), 8760, 2),
    list(call_xml("ceil", f(2.2)), 8760, 3),
    list(call_xml("mod", f(7), f(3)), 8760, 1),
    list("<pi/>", 8760, pi),
    list(call_xml("ite", call_xml("lt", f(1), f(2)), f(10), f(20)), 8760, 10),
    list(call_xml("switch", call_xml("case", '<bool value="false"/>', f(1)),
                  call_xml("case", call_xml("gt", f(3), f(2)), f(2)), f(3)), 8760, 2),
    list(call_xml("switch", call_xml("case", call_xml("eq", f(1), f(2)), f(1)), f(3)), 8760, 3),
    list(t_xml, c(10, 100), c(10, 100)),
    list('<parameter name="y"/>', 8760, 0.25),
    # Time-dependent forms at two times each.
    list(call_xml("exponential", f(1e-3), t_xml), c(100, 1000), 1 - exp(-c(0.1, 1))),
    list(call_xml("GLM", f(0.1), f(1e-3), f(1e-2), t_xml), c(10, 500),
         (1e-3 - (1e-3 - 0.1 * 0.011) * exp(-0.011 * c(10, 500))) / 0.011),
    list(call_xml("exponential", f(0.1), f(1e-3), f(1e-2), t_xml), 10,
         (1e-3 - (1e-3 - 0.1 * 0.011) * exp(-0.011 * 10)) / 0.011),
    list(call_xml("Weibull", f(1000), f(2), f(100), t_xml), c(50, 100, 1100),
         c(0, 0, 1 - exp(-1))),
    # Tested at 50, 150, 250, ...: the time since the last test, a full
    # interval just at a test.
    list(call_xml("periodic-test", f(1e-3), f(100), f(50), t_xml), c(30, 50, 120, 150, 151, 420),
         1 - exp(-1e-3 * c(30, 50, 70, 100, 1, 70))),
    # Deviates at their means.
    list(call_xml("uniform-deviate", f(0.1), f(0.3)), 8760, 0.2),
    list(call_xml("normal-deviate", f(0.5), f(0.1)), 8760, 0.5),
    list(call_xml("lognormal-deviate", f(1e-3), f(3), f(0.95)), 8760, 1e-3),
    list(call_xml("lognormal-deviate", f(-7), f(0.5)), 8760, exp(-7 + 0.125)),
    list(call_xml("gamma-deviate", f(2), f(0.01)), 8760, 0.02),
    list(call_xml("beta-deviate", f(2), f(8)), 8760, 0.2),
    list(call_xml("histogram", f(0), call_xml("bin", f(1), f(1)), call_xml("bin", f(3), f(3))),
         8760, (0.5 * 1 + 2 * 3) / 4)
  )
  y <- '<define-parameter name="y"><div><float value="1"/><float value="4"/></div></define-parameter>'
  for (case in cases) {
    expect_equal(mef_parameter_values(case[[1L]], case[[2L]], y), case[[3L]], tolerance = 1e-12,
                 info = case[[1L]])
  }
})

test_that("a periodically tested component repaired at a rate: by steps of a fine clock", {
  lambda <- 1e-2; mu <- 0.2; tau <- 10; theta <- 5
  times <- c(3, 5, 9, 15, 21.5, 40)
  got <- mef_parameter_values(call_xml("periodic-test", f(lambda), f(mu), f(tau), f(theta), t_xml),
                              times)
  # The states working, failed, in repair, stepped by dt; every test moves the
  # failed into repair.
  dt <- 1e-3
  state <- c(w = 1, f = 0, r = 0)
  expected <- numeric(length(times))
  clock <- 0
  next_test <- theta
  for (i in seq_along(times)) {
    while (clock < times[i] - dt / 2) {
      if (abs(clock - next_test) < dt / 2) {
        state <- c(w = state[["w"]], f = 0, r = state[["r"]] + state[["f"]])
        next_test <- next_test + tau
      }
      step <- c(-lambda * state[["w"]] + mu * state[["r"]], lambda * state[["w"]], -mu * state[["r"]])
      state <- state + dt * step
      clock <- clock + dt
    }
    expected[i] <- 1 - state[["w"]]
  }
  expect_equal(got, expected, tolerance = 2e-3)
  # With a very fast repair it is the instantly repaired form.
  fast <- mef_parameter_values(call_xml("periodic-test", f(lambda), f(1e9), f(tau), f(theta), t_xml),
                               times)
  instant <- mef_parameter_values(call_xml("periodic-test", f(lambda), f(tau), f(theta), t_xml), times)
  expect_equal(fast, instant, tolerance = 1e-6)
  # Billions of tests before the mission time: the state has long settled, so
  # one interval later gives the same value.
  often <- mef_parameter_values(call_xml("periodic-test", f(1e-3), f(0.1), f(1e-6), f(0), t_xml),
                                c(8760.0000004, 8760.0000014))
  expect_equal(often[1L], often[2L], tolerance = 1e-9)
  # Failures are found at once and repaired at rate mu: unavailable for a
  # fraction lambda / (lambda + mu) of the time.
  expect_equal(often[1L], 1e-3 / (1e-3 + 0.1), tolerance = 1e-4)
})

test_that("the 11-argument periodic test: a Markov chain integrated test cycle by test cycle", {
  # The chain over W (working), F (failed or left unavailable, hidden),
  # R (in repair), TW (working, tested) and TD (failed, found by the test),
  # integrated by Runge-Kutta steps within each phase, the tests' jumps
  # taken at their start and end.
  chain <- function(a, times, dt = 0.01) {
    rates <- function(s, testing) {
      done <- a$mu * s[["R"]]
      c(W = -a$lambda * s[["W"]] + (1 - a$omega) * done,
        F = a$lambda * s[["W"]] + a$omega * done,
        R = -done,
        TW = -a$lambda_test * s[["TW"]],
        TD = a$lambda_test * s[["TW"]])
    }
    integrate <- function(s, length) {
      steps <- max(1L, ceiling(length / dt))
      h <- length / steps
      for (i in seq_len(steps)) {
        k1 <- rates(s); k2 <- rates(s + h / 2 * k1); k3 <- rates(s + h / 2 * k2)
        k4 <- rates(s + h * k3)
        s <- s + h / 6 * (k1 + 2 * k2 + 2 * k3 + k4)
      }
      s
    }
    start_test <- function(s) {
      c(W = 0, F = (1 - a$sigma) * s[["F"]], R = s[["R"]], TW = (1 - a$gamma) * s[["W"]],
        TD = a$gamma * s[["W"]] + a$sigma * s[["F"]])
    }
    end_test <- function(s) {
      c(W = s[["W"]] + (1 - a$omega) * s[["TW"]], F = s[["F"]] + a$omega * s[["TW"]],
        R = s[["R"]] + s[["TD"]], TW = 0, TD = 0)
    }
    # Phases in order: (end, kind), kind "standby" or "test".
    q <- numeric(length(times))
    s <- c(W = 1, F = 0, R = 0, TW = 0, TD = 0)
    clock <- 0
    test <- a$theta
    phase <- "standby"
    for (i in order(times)) {
      repeat {
        end <- if (phase == "standby") test else test + a$pi
        if (times[i] <= end) break
        s <- integrate(s, end - clock)
        clock <- end
        if (phase == "standby") {
          s <- start_test(s)
          phase <- "test"
        } else {
          s <- end_test(s)
          phase <- "standby"
          test <- test + a$tau
        }
      }
      at <- integrate(s, times[i] - clock)
      q[i] <- 1 - at[["W"]] - if (phase == "test") a$x * at[["TW"]] else 0
    }
    q
  }
  base <- list(lambda = 0.01, lambda_test = 0.05, mu = 0.3, tau = 10, theta = 4, gamma = 0.02,
               pi = 1.5, x = 1, sigma = 0.9, omega = 0.05)
  cases <- list(base, utils::modifyList(base, list(x = 0, theta = 0)),
                utils::modifyList(base, list(mu = 0.01, omega = 0, gamma = 0.2, pi = 0.4)),
                utils::modifyList(base, list(lambda_test = 0.01, mu = 0.01, sigma = 1)))
  # Before the first test, in a test, just at a test's start and end, in standby.
  times <- c(2, 4, 4.7, 5.5, 9, 14, 14.4, 15.5, 20, 33.3, 45.5, 61)
  for (a in cases) {
    xml <- call_xml("periodic-test", f(unlist(a)), t_xml)
    expect_equal(mef_parameter_values(xml, times), chain(a, times), tolerance = 1e-7,
                 info = paste(unlist(a), collapse = " "))
  }
})

test_that("the 11-argument periodic test with neutral extras is the 5- and 4-argument forms", {
  times <- c(0, 3, 5, 5.5, 15, 21.5, 40, 1e3, 8760)
  for (a in list(c(1e-2, 0.2, 10, 5), c(1e-4, 1e-4, 720, 0), c(5e-3, 1e3, 1, 0.5))) {
    eleven <- call_xml("periodic-test", f(a[1L]), f(a[1L]), f(a[2L]), f(a[3L]), f(a[4L]), f(0),
                       f(0), f(1), f(1), f(0), t_xml)
    five <- call_xml("periodic-test", f(a[1L]), f(a[2L]), f(a[3L]), f(a[4L]), t_xml)
    expect_equal(mef_parameter_values(eleven, times), mef_parameter_values(five, times),
                 tolerance = 1e-12)
    instant <- call_xml("periodic-test", f(a[1L]), f(a[1L]), f("Inf"), f(a[3L]), f(a[4L]), f(0),
                        f(0), f(1), f(1), f(0), t_xml)
    four <- call_xml("periodic-test", f(a[1L]), f(a[3L]), f(a[4L]), t_xml)
    expect_equal(mef_parameter_values(instant, times), mef_parameter_values(four, times),
                 tolerance = 1e-12)
  }
  # Sampled: each row its own rates, values between 0 and 1.
  model <- read_mef(mef_event_model(call_xml(
    "periodic-test", call_xml("uniform-deviate", f(1e-3), f(1e-2)), f(2e-2), f(0.1), f(100),
    f(10), f(0.01), f(2), f(0), f(0.95), f(0.01), t_xml)), mission_time = 8760)
  set.seed(1)
  rows <- event_probability_rows(model, n = 50)
  expect_true(all(rows > 0 & rows < 1))
  expect_gt(stats::sd(rows[, "e"]), 0)
})

test_that("samples: each parameter drawn once per row and shared, from R's random stream", {
  model <- read_mef(mef_text(c(
    '<define-gate name="top"><or><basic-event name="b1"/><basic-event name="b2"/>',
    '  <basic-event name="b3"/><basic-event name="b4"/><basic-event name="c"/></or></define-gate>',
    '<define-parameter name="p"><uniform-deviate><float value="0.1"/><float value="0.2"/></uniform-deviate></define-parameter>',
    '<define-basic-event name="b1"><parameter name="p"/></define-basic-event>',
    '<define-basic-event name="b2"><mul><float value="0.5"/><parameter name="p"/></mul></define-basic-event>',
    '<define-basic-event name="b3"><normal-deviate><float value="0.5"/><float value="0.01"/></normal-deviate></define-basic-event>',
    '<define-basic-event name="b4"><normal-deviate><float value="0.5"/><float value="0.01"/></normal-deviate></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>')))
  expect_equal(model$probabilities, c(b1 = 0.15, b2 = 0.075, b3 = 0.5, b4 = 0.5, c = 0.3))
  set.seed(3)
  rows <- event_probability_rows(model, n = 40)
  # Each deviate is its quantile function at one uniform draw per row.
  set.seed(3)
  p <- stats::qunif(stats::runif(40), 0.1, 0.2)
  b3 <- stats::qnorm(stats::runif(40), 0.5, 0.01)
  b4 <- stats::qnorm(stats::runif(40), 0.5, 0.01)
  expect_equal(unname(rows[, "b1"]), p, tolerance = 1e-15)
  expect_equal(unname(rows[, "b2"]), 0.5 * p, tolerance = 1e-15)
  expect_identical(unname(rows[, "b3"]), b3)
  expect_identical(unname(rows[, "b4"]), b4)
  # A Latin hypercube: each deviate takes one value in each tenth of its range.
  stratified <- event_probability_rows(model, n = 10, lhs = TRUE)
  expect_identical(sort(floor((stratified[, "b1"] - 0.1) / 0.01)), as.double(0:9))
  expect_identical(sort(floor(stats::pnorm(stratified[, "b3"], 0.5, 0.01) * 10)), as.double(0:9))
  expect_identical(unname(rows[, "c"]), rep(0.3, 40))
  expect_identical(dim(event_probability_rows(model, n = 0)), c(0L, 5L))
  expect_error(event_probability_rows(model, times = c(1, 2), n = 3), "one time",
               class = "brackmoor_bad_argument")
})

test_that("bad expressions are errors naming the file, the line and the element", {
  cases <- list(
    list(call_xml("exponential", f(1)), "line 5, <exponential>: <exponential> takes 2 or 4 arguments, not 1"),
    list(call_xml("periodic-test", f(1), f(2)), "<periodic-test> takes 4, 5 or 11 arguments, not 2"),
    list(call_xml("ite", f(1), f(2)), "<ite> takes 3 arguments, not 2"),
    list(call_xml("periodic-test", rep(f(1), 11)),
         "periodic-test: its argument pi is 1; it must be zero or more and shorter than the interval tau"),
    list(call_xml("periodic-test", f(1e-3), f(1e-3), f(0.1), f(10), f(5), f(0), f(1), f(0.5), f(1),
                  f(0), t_xml), "its argument x is 0.5; it must be 1 (available while tested) or 0"),
    list('<parameter name="nowhere"/>', "line 5, <parameter name=\"nowhere\">: parameter nowhere is defined nowhere"),
    list('<extern-function name="f"><float value="1"/></extern-function>',
         "external functions are not evaluated"),
    list('<float value="often"/>', "value must be a number, not \"often\""),
    list('<bool value="2"/>', "value must be true or false"),
    list('<lookup/>', "<lookup> is not an expression that read_mef() knows"),
    list(call_xml("add", f(1), call_xml("case", f(1), f(2))),
         "<add> holds a <case> where a value belongs"),
    list(call_xml("switch", f(1), f(2)), "<switch> holds a value where a <case> belongs"),
    list(call_xml("histogram", f(0), f(1)), "<histogram> holds a value where a <bin> belongs"),
    list(call_xml("histogram", f(0), call_xml("bin", f(1), f(-1))),
         "line 5, <define-basic-event name=\"e\">: basic event e: a histogram needs at least one bin"),
    list(call_xml("sub", f(1.2), call_xml("mul", f(1e-5), t_xml)),
         "line 5, <define-basic-event name=\"e\">: the probability of basic event e is 1.1124 at mission time 8760 h; probabilities lie in [0, 1]. Check its expression, sub(1.2, mul(1e-05, mission_time()))")
  )
  for (case in cases) {
    expect_error(read_mef(mef_event_model(case[[1L]])), case[[2L]], fixed = TRUE,
                 class = "brackmoor_mef_error")
  }
  cycle <- mef_event_model('<parameter name="a"/>', c(
    '<define-parameter name="a"><add><parameter name="b"/><float value="0"/></add></define-parameter>',
    '<define-parameter name="b"><parameter name="c"/></define-parameter>',
    '<define-parameter name="c"><parameter name="a"/></define-parameter>'))
  expect_error(read_mef(cycle), "line 6, <define-parameter name=\"a\">: parameter a is defined in terms of itself (a -> b -> c -> a)",
               fixed = TRUE, class = "brackmoor_mef_error")
  # In range at the model's mission time, out of range at another: the error
  # names the event and the time.
  drifting <- mef_event_model(call_xml("sub", f(1.2), call_xml("mul", f(1e-3), t_xml)))
  model <- read_mef(drifting, mission_time = 1000)
  expect_equal(model$probabilities, c(e = 0.2))
  expect_equal(without_method(probability(model, time = c(500, 1000))), c(0.7, 0.2))
  expect_error(probability(model, time = c(1000, 100)),
               "basic event e is 1.1 at mission time 100 h", fixed = TRUE,
               class = "brackmoor_bad_probabilities")
})

test_that("deviates no sample could be drawn from are refused when the model is read", {
  cases <- list(
    list('<uniform-deviate><float value="0.5"/><float value="0.2"/></uniform-deviate>',
         "uniform-deviate: its lower bound a = 0.5 is above its upper bound b = 0.2"),
    list('<normal-deviate><float value="0.1"/><float value="-0.01"/></normal-deviate>',
         "normal-deviate: its standard deviation is -0.01"),
    list('<lognormal-deviate><float value="0.01"/><float value="0.5"/><float value="0.95"/></lognormal-deviate>',
         "lognormal-deviate: its error factor is 0.5; it must be at least 1"),
    list('<lognormal-deviate><float value="0.01"/><float value="3"/><float value="0.2"/></lognormal-deviate>',
         "lognormal-deviate: its confidence level is 0.2"),
    list('<lognormal-deviate><float value="-5"/><float value="-1"/></lognormal-deviate>',
         "lognormal-deviate: its sigma \\(standard deviation of the log\\) is -1"),
    list('<gamma-deviate><float value="0"/><float value="0.01"/></gamma-deviate>',
         "gamma-deviate: its shape k is 0"),
    list('<beta-deviate><float value="1"/><float value="-2"/></beta-deviate>',
         "beta-deviate: its beta is -2"),
    list('<Weibull><float value="0"/><float value="1"/><float value="0"/><system-mission-time/></Weibull>',
         "Weibull: its scale alpha is 0; it must be positive"),
    list('<Weibull><float value="100"/><float value="-1"/><float value="0"/><system-mission-time/></Weibull>',
         "Weibull: its shape beta is -1"),
    list(paste0('<mul><float value="0.001"/><normal-deviate><float value="1"/>',
                '<div><float value="1"/><float value="0"/></div></normal-deviate></mul>'),
         "normal-deviate: its standard deviation is Inf"))
  for (case in cases) {
    err <- expect_error(read_mef(mef_event_model(case[[1L]])), case[[2L]],
                        class = "brackmoor_mef_error", info = case[[2L]])
    expect_identical(err$element, "define-basic-event", info = case[[2L]])
  }
  # Their valid forms read, at their means.
  fine <- read_mef(mef_event_model(
    '<uniform-deviate><float value="0.2"/><float value="0.2"/></uniform-deviate>'))
  expect_equal(unname(fine$probabilities), 0.2)
})
