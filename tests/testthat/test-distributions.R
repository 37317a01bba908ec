test_that("each distribution's quantiles follow its R parameters", {
  u <- c(0.05, 0.5, 0.95)
  sigma <- log(3) / stats::qnorm(0.95)
  cases <- list(
    list("lognormal", c(median = 1e-3, ef = 3), stats::qlnorm(u, log(1e-3), sigma)),
    list("lognormal", c(mean = 1e-3, ef = 3), stats::qlnorm(u, log(1e-3) - sigma^2 / 2, sigma)),
    list("lognormal", c(median = 1e-3, ef = 10, level = 0.9),
         stats::qlnorm(u, log(1e-3), log(10) / stats::qnorm(0.9))),
    list("normal", c(mean = 0.5, sd = 0.1), stats::qnorm(u, 0.5, 0.1)),
    list("uniform", c(min = 0.1, max = 0.3), stats::qunif(u, 0.1, 0.3)),
    list("beta", c(shape1 = 2, shape2 = 5), stats::qbeta(u, 2, 5)),
    list("gamma", c(shape = 2, scale = 0.01), stats::qgamma(u, shape = 2, scale = 0.01)),
    list("fixed", c(value = 0.2), rep(0.2, 3))
  )
  for (case in cases) {
    expect_equal(distribution_quantiles(case[[1]], case[[2]], u), case[[3]],
                 tolerance = 1e-14, info = case[[1]])
  }
  # The error factor is the ratio of the level's quantile to the median.
  q <- distribution_quantiles("lognormal", c(mean = 1e-3, ef = 3), c(0.5, 0.95))
  expect_equal(q[2] / q[1], 3, tolerance = 1e-12)
})

test_that("Latin hypercube uniforms take one value in each stratum", {
  set.seed(4)
  u <- sample_uniforms(50, lhs = TRUE)
  expect_identical(sort(ceiling(u * 50)), as.double(1:50))
})

test_that("mistakes in distributions are refused with what to change", {
  events <- c("a", "b")
  cases <- list(
    list(list(1), "give a data frame with the columns event, distribution"),
    list(data.frame(event = "zz", distribution = "fixed", value = 0.1), "zz is no basic event"),
    list(data.frame(event = c("a", "a"), distribution = "fixed", value = 0.1),
         "a has more than one row"),
    list(data.frame(event = "a", distribution = "weibull"), "\"weibull\"; use one of lognormal"),
    list(data.frame(event = "a", distribution = "lognormal", mean = 0.1), "needs ef"),
    list(data.frame(event = "a", distribution = "lognormal", ef = 3),
         "needs exactly one of mean and median"),
    list(data.frame(event = "a", distribution = "lognormal", mean = 0.1, median = 0.1, ef = 3),
         "needs exactly one of mean and median"),
    list(data.frame(event = "a", distribution = "lognormal", mean = 0.1, ef = 0.5),
         "ef is 0.5; it must be at least 1"),
    list(data.frame(event = "a", distribution = "lognormal", mean = -1, ef = 3),
         "mean is -1; it must be positive"),
    list(data.frame(event = "a", distribution = "lognormal", mean = 0.1, ef = 3, level = 0.3),
         "level is 0.3"),
    list(data.frame(event = "a", distribution = "normal", mean = 0.1, sd = -1),
         "sd is -1"),
    list(data.frame(event = "a", distribution = "uniform", min = 0.5, max = 0.1),
         "min is above max"),
    list(data.frame(event = "a", distribution = "beta", shape1 = 0, shape2 = 1),
         "shape1 is 0"),
    list(data.frame(event = "a", distribution = "fixed", value = "x"),
         "the columns value must be numeric"),
    list(data.frame(event = c("a", "b"), distribution = "fixed", value = c(0.1, 0.2),
                    parameter = "shared"), "share the parameter \"shared\"")
  )
  for (case in cases) {
    expect_error(check_distributions(case[[1]], events), case[[2]],
                 class = "brackmoor_bad_argument")
  }
})

test_that("events with one parameter share one draw", {
  d <- data.frame(event = c("a", "b", "c"), distribution = "uniform", min = 0, max = 1,
                  parameter = c("p", "p", NA))
  draws <- check_distributions(d, c("a", "b", "c"))
  expect_length(draws, 2)
  expect_identical(draws[[1]]$events, c("a", "b"))
  set.seed(1)
  drawn <- sample_distributions(draws, 100, lhs = FALSE)$values
  expect_identical(drawn[, "a"], drawn[, "b"])
  expect_false(identical(drawn[, "a"], drawn[, "c"]))
})

test_that("infinite parameters and columns a distribution does not take are refused", {
  events <- c("a", "b")
  cases <- list(
    list(data.frame(event = "a", distribution = "lognormal", mean = 0.1, ef = Inf), "ef is Inf"),
    list(data.frame(event = "a", distribution = "lognormal", mean = Inf, ef = 3), "mean is Inf"),
    list(data.frame(event = "a", distribution = "lognormal", median = 1e-3, ef = 3, level = Inf),
         "level is Inf"),
    list(data.frame(event = "a", distribution = "normal", mean = 0.1, sd = Inf), "sd is Inf"),
    list(data.frame(event = "a", distribution = "normal", mean = -Inf, sd = 1), "mean is -Inf"),
    list(data.frame(event = "a", distribution = "gamma", shape = Inf, scale = 1), "shape is Inf"),
    list(data.frame(event = "a", distribution = "beta", shape1 = 1, shape2 = Inf), "shape2 is Inf"),
    list(data.frame(event = "a", distribution = "gamma", shape = 1, scale = NaN), "needs scale"),
    list(data.frame(event = "a", distribution = "lognormal", mean = 0.1, ef = 3, sd = 0.1),
         "event a \\(lognormal\\) does not take sd"),
    list(data.frame(event = c("a", "b"), distribution = c("fixed", "normal"), value = c(0.1, 0.2),
                    mean = c(NA, 0.1), sd = c(NA, 0.01)), "event b \\(normal\\) does not take value"),
    list(data.frame(event = "a", distribution = "uniform", min = 0, max = 1, shape = 2, scale = 1),
         "does not take shape and scale"))
  for (case in cases) {
    expect_error(check_distributions(case[[1]], events), case[[2]],
                 class = "brackmoor_bad_argument", info = case[[2]])
  }
  # NA in the columns a row does not take is how a table of several kinds reads.
  mixed <- data.frame(event = c("a", "b"), distribution = c("fixed", "normal"),
                      value = c(0.1, NA), mean = c(NA, 0.1), sd = c(NA, 0.01))
  expect_length(check_distributions(mixed, events), 2L)
})
