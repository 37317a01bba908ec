# The order limit of a cut-off: the largest weight of any set of events that
# fits the budget, checked against every subset of a few events.

brute_weight_limit <- function(w, x, budget, max_count = 0L) {
  best <- -1L
  for (mask in 0:(2^length(w) - 1L)) {
    take <- bitwAnd(mask, 2^(seq_along(w) - 1L)) > 0
    if (sum(x[take]) <= budget && (max_count == 0L || sum(take) <= max_count)) {
      best <- max(best, sum(w[take]))
    }
  }
  best
}

test_that("the weight limit is the largest weight of a subset within the budget", {
  set.seed(3)
  for (i in 1:150) {
    n <- sample(1:9, 1)
    x <- round(runif(n, 0, 4), 2)
    x[sample(n, min(n, sample(0:2, 1)))] <- 0   # events that always fail cost nothing
    w <- sample(1:6, n, replace = TRUE)
    budget <- runif(1, -0.5, 8)
    max_count <- sample(c(0L, 1:3), 1)
    expect_identical(brackmoor:::weighted_order_limit(w, x, budget, max_count),
                     as.integer(brute_weight_limit(w, x, budget, max_count)),
                     info = paste(i, deparse(list(w = w, x = x, budget = budget,
                                                  max_count = max_count))))
    expect_gte(brackmoor:::fractional_knapsack(w, x, max(budget, 0)) + 1e-9,
               max(brute_weight_limit(w, x, max(budget, 0)), 0))
  }
})

test_that("the most events a passing set holds: the cheapest first", {
  set.seed(4)
  for (i in 1:60) {
    x <- round(runif(sample(1:8, 1), 0, 3), 2)
    budget <- runif(1, -0.5, 6)
    expect_identical(brackmoor:::cutoff_order_limit(x, budget),
                     as.integer(max(0L, brute_weight_limit(rep(1L, length(x)), x, budget))))
  }
  expect_identical(brackmoor:::cutoff_order_limit(c(Inf, 1, 2), 3.5), 2L)
})

test_that("weights: whole units of the median cost of the events that fail at most half the time", {
  x <- c(0, 0.1, 1, 2, 3, 6, Inf)
  expect_equal(brackmoor:::weight_unit(x, budget = 5, fineness = 1), 2)
  expect_equal(brackmoor:::weight_unit(x, budget = 5, fineness = 4), 0.5)
  # Only cheap events in reach: their median; none: any unit.
  expect_equal(brackmoor:::weight_unit(c(0, 0.1, 0.2), budget = 1, fineness = 1), 0.15)
  expect_equal(brackmoor:::weight_unit(c(0, 7), budget = 1, fineness = 2), 0.5)
  expect_identical(brackmoor:::unit_weights(x, 2), c(1L, 1L, 1L, 1L, 2L, 3L, 1000000L))
  # The budget keeps every set whose product passes the exact comparison.
  p <- c(0.1, 0.01, 0.001)
  budget <- brackmoor:::cutoff_budget(prod(p), 1)
  expect_gte(budget, sum(brackmoor:::event_decades(p)))
  expect_lt(budget, sum(brackmoor:::event_decades(p)) + 1e-6)
  expect_equal(brackmoor:::cutoff_budget(1e-6, 10), 7, tolerance = 1e-8)
})
