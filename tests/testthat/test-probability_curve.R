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

test_that("without times, the curve is on the model's grid and averages as sil() does", {
  m <- read_mef(system.file("extdata", "protection.xml", package = "brackmoor"))
  curve <- probability_curve(m)
  s <- sil(m)
  expect_true(all(s$corners %in% curve$time))
  expect_equal(attr(curve, "average"), s$pfd, tolerance = 1e-6)
  expect_lte(attr(curve, "error"), 1e-3)
  # The probabilities are the model's own at those times.
  picked <- curve$time[c(1, 50, 100, nrow(curve))]
  expect_equal(curve$probability[c(1, 50, 100, nrow(curve))],
               as.numeric(probability(m, time = picked)), tolerance = 1e-12)
  expect_output(print(curve), "on the model's grid, tests as corners")
  expect_output(print(curve), "more times: as.data.frame")
  for (bad in list(0, "a", c(1, 2))) {
    expect_error(probability_curve(m, time_step = bad), "time_step",
                 class = "brackmoor_bad_argument")
  }
  expect_error(probability_curve(m, tolerance = 2), "tolerance", class = "brackmoor_bad_argument")
  # A sequence's curve on the grid of the whole model, equal to its
  # frequency at those times.
  plant <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  sequence_curve <- probability_curve(plant, sequence = "L-ATWS", time_step = 6)
  expect_equal(sequence_curve$time, seq(0, plant$mission_time, by = 6))
  expect_equal(sequence_curve$probability,
               as.numeric(probability(plant, time = sequence_curve$time, sequence = "L-ATWS")))
})
