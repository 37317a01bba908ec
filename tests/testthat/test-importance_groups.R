test_that("group importance matches brute-force conditioning of the group's events", {
  m <- plant_ccf_model()
  p <- m$probabilities
  brute <- function(events, value) {
    q <- p
    q[events] <- value
    plant_brute_probability(q)
  }
  top <- plant_brute_probability(p)
  groups <- list(ccf_group = list(pumps_ccf = c("[PumpOne]", "[PumpOne PumpTwo]", "[PumpTwo]")),
                 component = list(plant.train = "plant.train.motor"))
  for (by in names(groups)) {
    imp <- importance(m, by = by)
    expect_identical(attr(imp, "by"), by)
    for (name in names(groups[[by]])) {
      events <- groups[[by]][[name]]
      row <- imp[imp[[by]] == name, ]
      failed <- brute(events, 1)
      working <- brute(events, 0)
      expect_equal(row$p, 1 - prod(1 - p[events]), ignore_attr = TRUE)
      expect_equal(row$events, length(events))
      expect_equal(row$birnbaum, failed - working, tolerance = 1e-12)
      expect_equal(row$fussell_vesely, (top - working) / top, tolerance = 1e-12)
      expect_equal(row$raw, failed / top, tolerance = 1e-12)
      expect_equal(row$rrw, top / working, tolerance = 1e-12)
      expect_true(is.na(row$criticality) && is.na(row$diagnosis))
    }
  }
  # A group of one event measures as that event.
  single <- importance(m, by = "component")
  event <- importance(m)
  expect_equal(single$raw, event$raw[event$event == "plant.train.motor"])
  expect_error(importance(fault_tree(TOP ~ a + b, probabilities = c(a = 0.1, b = 0.2)),
                          by = "ccf_group"), "no CCF groups", class = "brackmoor_bad_argument")
})

test_that("parameter sensitivity agrees with probabilities at the changed values", {
  m <- plant_ccf_model()
  imp <- importance(m, by = "parameter", factor = 10)
  expect_setequal(imp$parameter, c("lambda_pump", "lambda_motor", "beta",
                                   "pumps_ccf distribution", "pumps_ccf factor 2"))
  top <- without_method(probability(m))
  at <- function(...) without_method(probability(m, parameters = c(...)))
  row <- imp[imp$parameter == "lambda_motor", ]
  expect_equal(row$value, 1e-4)
  expect_equal(row$p_up, at(lambda_motor = 1e-3), tolerance = 1e-12)
  expect_equal(row$change_down, at(lambda_motor = 1e-5) / top - 1, tolerance = 1e-12)
  expect_equal(row$elasticity, (at(lambda_motor = 1.001e-4) - at(lambda_motor = 0.999e-4)) /
                 (2e-3 * top), tolerance = 1e-9)
  # A change that takes a probability out of [0, 1] is noted, not an error.
  big <- importance(m, by = "parameter", factor = 20)
  expect_true(is.na(big$p_up[big$parameter == "beta"]))
  expect_match(attr(big, "notes"), "beta times 20")
  expect_output(print(big), "parameters of \"top\"")
  drawn <- draw_to_png(plot(big))
  expect_s3_class(drawn, "ggplot")
  expect_error(importance(m, by = "parameter", factor = 1), "factor must be one number",
               class = "brackmoor_bad_argument")
})

test_that("importance takes parameters and CCF members like probability()", {
  m <- plant_ccf_model()
  changed <- importance(m, c(PumpOne = 0.05), parameters = c(lambda_motor = 1e-3))
  direct <- importance(plant_ccf_model(list(lambda_motor = 1e-3),
                                       distribution = '<float value="0.05"/>'))
  expect_equal(as.data.frame(changed), as.data.frame(direct), tolerance = 1e-12)
  expect_equal(attr(changed, "probability"), attr(direct, "probability"), tolerance = 1e-12)
})
