test_that("a partial p overrides just the events it names", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.3))
  f <- function(a, b, c) 1 - (1 - a * b) * (1 - c)
  expect_equal(probability(tree, c(c = 0.5)), f(0.1, 0.2, 0.5), tolerance = 1e-15)
  cases <- data.frame(a = c(0.1, 0.9), c = c(0, 0.5))
  expect_equal(probability(tree, cases), f(c(0.1, 0.9), 0.2, c(0, 0.5)), tolerance = 1e-15)
  expect_equal(probability(tree, as.matrix(cases)), f(c(0.1, 0.9), 0.2, c(0, 0.5)),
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
  expect_equal(result$probability, probability(tree, data.frame(b = c(0.2, 0.9))))
  expect_equal(probability(tree, cases, method = "rare-event")$probability,
               c(0.1 * 0.2 + 0.3, 0.1 * 0.9 + 0.3), tolerance = 1e-15)
  # Ids work for a tree without probabilities too, when p gives every event.
  bare <- fault_tree(TOP ~ a * b)
  full <- data.frame(name = "one", a = 0.5, b = 0.5)
  expect_equal(probability(bare, full), data.frame(name = "one", probability = 0.25))
})

test_that("mistakes in a partial p still name the events concerned", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2))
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
