test_that("routine calls leave the caller's random-number state as it was", {
  env <- globalenv()
  saved <- if (exists(".Random.seed", envir = env)) get(".Random.seed", envir = env)
  on.exit(if (is.null(saved)) suppressWarnings(rm(".Random.seed", envir = env)) else
    assign(".Random.seed", saved, envir = env))

  # No state yet: a call that draws nothing does not create one.
  suppressWarnings(rm(".Random.seed", envir = env))
  probability(~ a * b, c(a = 0.1, b = 0.2))
  cut_sets(fault_tree(TOP ~ a * b + c))
  absorb(list("a", c("a", "b")))
  expect_false(exists(".Random.seed", envir = env))

  # A state: the next draw is the one it would have been.
  set.seed(42)
  expected <- stats::runif(3)
  set.seed(42)
  probability(~ a * b, c(a = 0.1, b = 0.2))
  cut_set_counts(fault_tree(TOP ~ a * b + c))
  expect_identical(stats::runif(3), expected)
})
