test_that("a model of fixed probabilities gives a flat curve at probability()", {
  cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  curve <- probability_curve(cooling, c(0, 24, 8760))
  expect_s3_class(curve, "probability_curve")
  expect_identical(curve$time, c(0, 24, 8760))
  expect_equal(curve$probability, rep(without_method(probability(cooling)), 3), tolerance = 1e-15)
})

test_that("times must be hours and every event needs a probability", {
  tree <- fault_tree(TOP ~ a + b, probabilities = c(a = 0.1, b = 0.2))
  for (bad in list(-1, NA, Inf, "1", numeric(0))) {
    expect_error(probability_curve(tree, bad), "time must be non-negative",
                 class = "brackmoor_bad_argument")
  }
  expect_error(probability_curve(fault_tree(TOP ~ a + b), 1), "no probability for a, b",
               class = "brackmoor_bad_probabilities")
})
