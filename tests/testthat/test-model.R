# The model's probability rows: by mission time in one pass, by sample, and
# plain numbers alike in every row.

test_that("a tree's plain probabilities are the same in every row; NA where unknown", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, c = 0.3))
  rows <- event_probability_rows(tree, times = c(1, 10, 100))
  expect_identical(rows, matrix(c(0.1, NA, 0.3), 3, 3, byrow = TRUE,
                                dimnames = list(NULL, c("a", "b", "c"))))
  expect_identical(event_probability_rows(fault_tree(TOP ~ a))[1L, ], c(a = NA_real_))
  expect_error(event_probability_rows(tree, times = c(1, NA)), "finite numbers of hours",
               class = "brackmoor_bad_argument")
  expect_error(event_probability_rows(tree, n = 1.5), "one whole number",
               class = "brackmoor_bad_argument")
})

test_that("probability at several mission times: one routine call, one row per time", {
  file <- mef_text(c(
    '<define-gate name="top"><or><basic-event name="a"/><and><basic-event name="b"/>',
    '  <basic-event name="c"/></and></or></define-gate>',
    '<define-basic-event name="a"><exponential><float value="1e-4"/><system-mission-time/></exponential></define-basic-event>',
    '<define-basic-event name="b"><Weibull><float value="5000"/><float value="1.5"/><float value="0"/>',
    '  <system-mission-time/></Weibull></define-basic-event>',
    '<define-basic-event name="c"><float value="0.2"/></define-basic-event>'))
  model <- read_mef(file)
  times <- c(24, 720, 8760)
  a <- 1 - exp(-1e-4 * times)
  b <- 1 - exp(-(times / 5000)^1.5)
  expected <- 1 - (1 - a) * (1 - 0.2 * b)
  counter <- new.env()
  counter$calls <- 0L
  trace("routine_prob_direct", bquote(assign("calls", .(counter)$calls + 1L, envir = .(counter))),
        print = FALSE,
        where = asNamespace("brackmoor"))
  on.exit(untrace("routine_prob_direct", where = asNamespace("brackmoor")))
  got <- probability(model, time = times)
  expect_identical(counter$calls, 1L)
  expect_equal(got, expected, tolerance = 1e-12)
  expect_equal(probability(model), expected[3L], tolerance = 1e-12)
  expect_equal(probability(model, method = "table", time = times), expected, tolerance = 1e-12)
  rows <- event_probability_rows(model, times = times)
  expect_equal(unname(rows[, "b"]), b)
  expect_error(probability(model, c(a = 0.1, b = 0.1, c = 0.1), time = 24),
               "time evaluates the model's own probabilities", class = "brackmoor_bad_argument")
  expect_error(probability(~ a, c(a = 0.1), time = 24), "time applies to a fault tree",
               class = "brackmoor_bad_argument")
})
