test_that("former argument names still work, with a deprecation warning", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  d <- data.frame(event = "a", distribution = "beta", shape1 = 2, shape2 = 18)
  cases <- list(
    list(old = quote(probability(x = tree)), new = quote(probability(model = tree))),
    list(old = quote(importance(tree = tree, engine = "table")),
         new = quote(importance(model = tree, method = "table"))),
    list(old = quote(cut_sets(tree = tree)), new = quote(cut_sets(model = tree))),
    list(old = quote(cut_set_counts(tree = tree)), new = quote(cut_set_counts(model = tree))),
    list(old = quote(is_coherent(tree = tree)), new = quote(is_coherent(model = tree))),
    list(old = quote(probability_curve(tree = tree, times = c(1, 2), engine = "split")),
         new = quote(probability_curve(model = tree, time = c(1, 2), method = "split"))),
    list(old = quote(uncertainty(tree = tree, n = 50, seed = 1, method = "lhs",
                                 distributions = d, engine = "table")),
         new = quote(uncertainty(model = tree, n = 50, seed = 1, sampling = "lhs",
                                 distributions = d, method = "table")))
  )
  for (case in cases) {
    warnings <- list()
    old <- withCallingHandlers(eval(case$old), brackmoor_deprecated = function(w) {
      warnings[[length(warnings) + 1L]] <<- w
      invokeRestart("muffleWarning")
    })
    expect_gte(length(warnings), 1L)
    expect_s3_class(warnings[[1]], "brackmoor_warning")
    expect_identical(old, expect_silent(eval(case$new)), info = deparse(case$old))
  }
  expect_error(probability(tree, x = tree), "give model only", class = "brackmoor_bad_argument")
  expect_error(importance(tree, method = "split", engine = "table"), "give method only",
               class = "brackmoor_bad_argument")
})

test_that("house switches the house events of every analysis", {
  tree <- fault_tree(TOP ~ a * h + b, house = c(h = TRUE), probabilities = c(a = 0.1, b = 0.2))
  off <- c(h = FALSE)
  expect_identical(as.character(cut_sets(tree, house = off)), "b")
  expect_identical(cut_set_counts(tree, house = off)$n, 1)
  expect_equal(without_method(probability(tree, house = off)), 0.2)
  expect_identical(importance(tree, house = off)$raw[importance(tree, house = off)$event == "a"], 1)
})
