test_that("parameter overrides match the model read again with the changed value", {
  base <- plant_ccf_model()
  cases <- list(list(lambda_pump = 3e-5), list(beta = 0.25), list(lambda_motor = 1e-6),
                list(lambda_pump = 2e-5, beta = 0.05))
  for (case in cases) {
    expect_equal(without_method(probability(base, parameters = unlist(case))),
                 without_method(probability(plant_ccf_model(case))), tolerance = 1e-14,
                 info = paste(names(case), collapse = ", "))
  }
  # Cases in a data frame, with a column that names them.
  frame <- data.frame(case = c("low", "high"), lambda_pump = c(1e-6, 1e-4), beta = c(0.1, 0.3))
  got <- probability(base, parameters = frame)
  expect_identical(got$case, c("low", "high"))
  expect_equal(got$probability, c(
    without_method(probability(plant_ccf_model(list(lambda_pump = 1e-6, beta = 0.1)))),
    without_method(probability(plant_ccf_model(list(lambda_pump = 1e-4, beta = 0.3))))),
    tolerance = 1e-14)
  # Event overrides are laid over the parameter cases.
  expect_equal(without_method(probability(base, c(valve = 0), parameters = c(beta = 0.25))),
               without_method(probability(plant_ccf_model(list(beta = 0.25)), c(valve = 0))))
})

test_that("a CCF member named in p sets its group's total probability, re-expanded", {
  base <- plant_ccf_model()
  direct <- plant_ccf_model(distribution = '<float value="0.05"/>')
  expect_equal(without_method(probability(base, c(PumpOne = 0.05))),
               without_method(probability(direct)), tolerance = 1e-14)
  expect_equal(without_method(probability(base, c(PumpOne = 0.05, PumpTwo = 0.05))),
               without_method(probability(direct)), tolerance = 1e-14)
  # The expansion by hand: Q_1 = (1 - beta) Q, Q_2 = beta Q.
  p <- c(valve = 1e-3, plant.train.motor = 1 - exp(-1e-4 * 8760), "[PumpOne]" = 0.045,
         "[PumpOne PumpTwo]" = 0.005, "[PumpTwo]" = 0.045)
  expect_equal(without_method(probability(base, c(PumpOne = 0.05))),
               plant_brute_probability(p), tolerance = 1e-12)
  cases <- data.frame(name = c("a", "b"), PumpOne = c(0.05, 0.1), valve = c(0, 1e-3),
                      stringsAsFactors = FALSE)
  got <- probability(base, cases)
  expect_identical(got$name, c("a", "b"))
  expect_equal(got$probability[1], without_method(probability(direct, c(valve = 0))),
               tolerance = 1e-14)
})

test_that("mistaken overrides are clear errors", {
  base <- plant_ccf_model()
  expect_error(probability(base, parameters = c(lambda = 1)), "lambda is no parameter",
               class = "brackmoor_bad_argument")
  expect_error(probability(base, parameters = c(beta = Inf)), "give finite numbers",
               class = "brackmoor_bad_argument")
  expect_error(probability(base, parameters = "beta"), "numbers named by parameter",
               class = "brackmoor_bad_argument")
  expect_error(probability(base, c(PumpOne = 0.1, PumpTwo = 0.2)), "one total probability",
               class = "brackmoor_bad_probabilities")
  expect_error(probability(base, c(PumpOne = 2)), "probabilities lie in \\[0, 1\\]",
               class = "brackmoor_bad_probabilities")
  expect_error(probability(~ a, c(a = 0.1), parameters = c(beta = 1)), "fault tree",
               class = "brackmoor_bad_argument")
})
