lognormal_of <- function(events, mean, ef) {
  data.frame(event = events, distribution = "lognormal", mean = mean, ef = ef)
}

test_that("the sample mean of a lognormal event's probability converges to its mean", {
  tree <- fault_tree(TOP ~ a)
  for (method in c("monte-carlo", "lhs")) {
    u <- uncertainty(tree, n = 20000, seed = 7, sampling = method,
                     distributions = lognormal_of("a", 1e-3, 3))
    s <- summary(u)
    expect_lt(abs(s$mean - 1e-3), 4 * s$se_mean)
    # The error factor of the sample is near the distribution's.
    expect_equal(s$error_factor, 3, tolerance = 0.05, info = method)
  }
})

test_that("the same seed gives the same samples, whatever the chunking", {
  tree <- fault_tree(TOP ~ a * b + c)
  d <- lognormal_of(c("a", "b", "c"), c(0.01, 0.02, 1e-3), 3)
  one <- uncertainty(tree, n = 12000, seed = 42, distributions = d)
  expect_identical(uncertainty(tree, n = 12000, seed = 42, distributions = d)$samples,
                   one$samples)
  expect_false(identical(uncertainty(tree, n = 12000, seed = 43, distributions = d)$samples,
                         one$samples))
  # Without a seed the samples follow R's random state.
  set.seed(5)
  first <- uncertainty(tree, n = 100, distributions = d)$samples
  set.seed(5)
  expect_identical(uncertainty(tree, n = 100, distributions = d)$samples, first)
  # Each sample is the exact probability of its row: P(c) alone when a
  # and b are fixed at 0.
  fixed_ab <- rbind(d[3, ], data.frame(event = c("a", "b"), distribution = "fixed",
                                       mean = NA, ef = NA)[, names(d)])
  fixed_ab$value <- c(NA, 0, 0)
  only_c <- uncertainty(fault_tree(TOP ~ a * b + c), n = 500, seed = 3,
                        distributions = fixed_ab)
  expect_identical(only_c$samples,
                   uncertainty(fault_tree(TOP ~ c), n = 500, seed = 3,
                               distributions = d[3, ])$samples)
})

test_that("the same seed gives the same samples under sequential and multisession plans", {
  tree <- fault_tree(TOP ~ a * b + c)
  d <- lognormal_of(c("a", "b", "c"), c(0.01, 0.02, 1e-3), 3)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- uncertainty(tree, n = 11000, seed = 9, sampling = "lhs", distributions = d)
  future::plan(future::multisession, workers = 2)
  parallel <- uncertainty(tree, n = 11000, seed = 9, sampling = "lhs", distributions = d)
  expect_identical(parallel$samples, sequential$samples)
  # Work without randomness gives the same values there too, with no warning
  # about random numbers from the framework.
  p <- matrix(stats::runif(3 * 12000), ncol = 3, dimnames = list(NULL, c("a", "b", "c")))
  expect_no_warning(in_parallel <- probability(tree, p))
  # Such work is also cut to keep both workers busy.
  expect_identical(balanced_size(1000, 5000L), 500L)
  expect_identical(balanced_size(100, 5000L), 64L)
  future::plan(future::sequential)
  expect_identical(in_parallel, probability(tree, p))
  expect_identical(balanced_size(1000, 5000L), 5000L)
})

test_that("events that share a parameter take the same value in each sample", {
  shared <- data.frame(event = c("a", "b"), distribution = "uniform", min = 0, max = 1,
                       parameter = "q")
  both <- uncertainty(fault_tree(TOP ~ a * b), n = 1000, seed = 11, distributions = shared)
  alone <- uncertainty(fault_tree(TOP ~ a), n = 1000, seed = 11, distributions = shared[1, ])
  expect_equal(both$samples, alone$samples^2, tolerance = 1e-14)
  # Correlated, the mean is E[q^2] = 1/3, not 1/4.
  expect_equal(mean(both$samples), 1 / 3, tolerance = 0.05)
})

test_that("the model's probabilities fill in the events without a distribution", {
  tree <- fault_tree(TOP ~ a + b, probabilities = c(a = 0.1, b = 0.2))
  u <- uncertainty(tree, n = 200, seed = 1, distributions = lognormal_of("a", 0.1, 2))
  a_alone <- uncertainty(fault_tree(TOP ~ a), n = 200, seed = 1,
                         distributions = lognormal_of("a", 0.1, 2))
  expect_equal(u$samples, 1 - (1 - a_alone$samples) * 0.8, tolerance = 1e-14)
  expect_error(uncertainty(fault_tree(TOP ~ a + b), n = 10,
                           distributions = lognormal_of("a", 0.1, 2)),
               "no probability or distribution for b", class = "brackmoor_bad_probabilities")
})

test_that("samples outside [0, 1] are set to the bound with one warning", {
  d <- data.frame(event = "a", distribution = "normal", mean = 0.01, sd = 0.05)
  expect_warning(u <- uncertainty(fault_tree(TOP ~ a), n = 1000, seed = 1, distributions = d),
                 "set to the nearest bound: a [0-9]+ \\(of 1,000 samples\\)",
                 class = "brackmoor_warning")
  expect_true(all(u$samples >= 0 & u$samples <= 1))
  expect_true(any(u$samples == 0))
})

test_that("summary, quantile and as.data.frame describe the samples", {
  u <- uncertainty(fault_tree(TOP ~ a), n = 1000, seed = 2,
                   distributions = lognormal_of("a", 1e-3, 3))
  s <- summary(u)
  expect_identical(names(s), c("mean", "sd", "q05", "q50", "q95", "error_factor", "se_mean"))
  expect_equal(s$mean, mean(u$samples))
  expect_equal(s$se_mean, sd(u$samples) / sqrt(1000))
  expect_equal(s$error_factor, s$q95 / s$q50)
  expect_equal(unname(quantile(u, 0.95)), s$q95)
  expect_identical(as.data.frame(u)$probability, u$samples)
  expect_output(print(u), "1,000 samples of P\\(TOP\\) \\(monte-carlo, seed 2\\)")
})

test_that("bad arguments are refused before any sampling", {
  tree <- fault_tree(TOP ~ a, probabilities = c(a = 0.1))
  expect_error(uncertainty(tree, n = 0), "n must be one whole number",
               class = "brackmoor_bad_argument")
  expect_error(uncertainty(tree, n = 1.5), "n must be one whole number",
               class = "brackmoor_bad_argument")
  expect_error(uncertainty(tree, seed = "a"), "seed must be one whole number",
               class = "brackmoor_bad_argument")
  expect_error(uncertainty(tree, method = "sobol"), "must be one of",
               class = "brackmoor_bad_argument")
  expect_error(uncertainty("tree"), "must be a fault tree", class = "brackmoor_bad_argument")
})

test_that("the aralia trees: samples at the fixed probabilities give the reference", {
  expected <- aralia_expected()
  row <- expected[expected$tree == "isp9605", ]
  tree <- aralia_tree(row, probabilities = TRUE)
  fixed <- data.frame(event = tree$events, distribution = "fixed",
                      value = unname(tree$probabilities[tree$events]))
  # Nothing spreads, and the result says so.
  expect_warning(u <- uncertainty(tree, n = 3, seed = 1, distributions = fixed),
                 class = "brackmoor_assumption")
  expect_equal(u$samples, rep(row$p_exact, 3), tolerance = 1e-9)
  spread <- uncertainty(tree, n = 500, seed = 1, distributions = lognormal_of(
    tree$events, unname(tree$probabilities[tree$events]), 3))
  expect_true(stats::sd(spread$samples) > 0)
})
