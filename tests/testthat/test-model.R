# The model's probability rows: by mission time in one pass, by sample, and
# plain numbers alike in every row.

test_that("a tree's plain probabilities are the same in every row; NA where unknown", {
  tree <- expect_warning(fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, c = 0.3)),
                         "taken as basic events of their own: b", class = "brackmoor_warning")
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
  got <- without_method(probability(model, time = times))
  expect_identical(counter$calls, 1L)
  expect_equal(got, expected, tolerance = 1e-12)
  expect_equal(without_method(probability(model)), expected[3L], tolerance = 1e-12)
  expect_equal(probability(model, method = "table", time = times), expected, tolerance = 1e-12)
  rows <- event_probability_rows(model, times = times)
  expect_equal(unname(rows[, "b"]), b)
  expect_error(probability(model, c(a = 0.1, b = 0.1, c = 0.1), time = 24),
               "time evaluates the model's own probabilities", class = "brackmoor_bad_argument")
  expect_error(probability(~ a, c(a = 0.1), time = 24), "time applies to a fault tree",
               class = "brackmoor_bad_argument")
})

test_that("a partial p overrides just the events it names", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.3))
  f <- function(a, b, c) 1 - (1 - a * b) * (1 - c)
  expect_equal(without_method(probability(tree, c(c = 0.5))), f(0.1, 0.2, 0.5), tolerance = 1e-15)
  cases <- data.frame(a = c(0.1, 0.9), c = c(0, 0.5))
  expect_equal(without_method(probability(tree, cases)),
               f(c(0.1, 0.9), 0.2, c(0, 0.5)), tolerance = 1e-15)
  expect_equal(without_method(probability(tree, as.matrix(cases))), f(c(0.1, 0.9), 0.2, c(0, 0.5)),
               tolerance = 1e-15)
})

test_that("non-numeric columns that name no event identify the cases in the result", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.3))
  cases <- data.frame(case = c("base", "worn"), group = factor(c("x", "y")),
                      b = c(0.2, 0.9), stringsAsFactors = FALSE)
  result <- probability(tree, cases)
  expect_identical(names(result), c("case", "group", "probability"))
  expect_identical(result$case, c("base", "worn"))
  expect_identical(result$group, factor(c("x", "y")))
  expect_equal(result$probability, without_method(probability(tree, data.frame(b = c(0.2, 0.9)))))
  expect_identical(attr(result, "method"), "table")
  expect_equal(probability(tree, cases, method = "rare-event")$probability,
               c(0.1 * 0.2 + 0.3, 0.1 * 0.9 + 0.3), tolerance = 1e-15)
  # Ids work for a tree without probabilities too, when p gives every event.
  bare <- fault_tree(TOP ~ a * b)
  full <- data.frame(name = "one", a = 0.5, b = 0.5)
  expect_equal(probability(bare, full, method = "split"),
               data.frame(name = "one", probability = 0.25))
})

test_that("mistakes in a partial p still name the events concerned", {
  tree <- expect_warning(fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2)),
                         "taken as basic events of their own: c", class = "brackmoor_warning")
  cases <- list(
    list(c(zz = 0.1), "not in x: zz"),
    list(c(a = 0.5), "no probability for c: the model gives none"),
    list(c(c = 2), "c \\(2\\)"),
    list(data.frame(c = "x"), "columns c of p are not numeric"),
    list(c(c = 0.1, c = 0.2), "more than once: c"),
    list(c(0.1), "named by event")
  )
  for (case in cases) {
    expect_error(probability(tree, case[[1]]), case[[2]], class = "brackmoor_bad_probabilities")
  }
  # A tree without probabilities still needs every event.
  expect_error(probability(fault_tree(TOP ~ a * b), c(a = 0.1)), "no probability for b",
               class = "brackmoor_bad_probabilities")
})
