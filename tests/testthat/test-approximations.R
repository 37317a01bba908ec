test_that("rare-event and MCUB by hand on small trees", {
  p <- c(a = 0.1, b = 0.2, c = 0.3, d = 0.4)
  # Cut sets a*b, c, a*d (the tree is written with a shared event).
  tree <- fault_tree(TOP ~ a * b + c + a * d)
  sets <- c(0.1 * 0.2, 0.3, 0.1 * 0.4)
  cases <- list(
    list(method = "rare-event", max_order = Inf, value = sum(sets)),
    list(method = "mcub", max_order = Inf, value = 1 - prod(1 - sets)),
    list(method = "rare-event", max_order = 1, value = 0.3),
    list(method = "mcub", max_order = 1, value = 0.3)
  )
  for (case in cases) {
    got <- probability(tree, p, method = case$method, max_order = case$max_order)
    expect_equal(as.vector(got), case$value, tolerance = 1e-15,
                 info = paste(case$method, case$max_order))
    # A sum over a shortened list carries the order it stopped at.
    expect_identical(attr(got, "max_order"), if (is.finite(case$max_order)) case$max_order)
  }
  # A vote: cut sets a*b, a*c, b*c.
  vote <- fault_tree(TOP ~ vote(2, a, b, c))
  pairs <- c(0.1 * 0.2, 0.1 * 0.3, 0.2 * 0.3)
  expect_equal(probability(vote, p[1:3], method = "rare-event"), sum(pairs), tolerance = 1e-15)
  expect_equal(probability(vote, p[1:3], method = "mcub"), 1 - prod(1 - pairs),
               tolerance = 1e-15)
})

test_that("the approximations bound the exact value on coherent trees, row by row", {
  set.seed(61)
  for (i in 1:10) {
    gates <- random_gates(sample(3:7, 1), sample(2:5, 1))
    tree <- gates_tree(gates)
    p <- matrix(stats::runif(3 * length(tree$events), 0, 0.3), 3,
                dimnames = list(NULL, tree$events))
    exact <- probability(tree, p)
    mcub <- probability(tree, p, method = "mcub")
    rare <- probability(tree, p, method = "rare-event")
    expect_true(all(exact <= mcub + 1e-12 & mcub <= rare + 1e-12))
    expect_equal(rare, pmin(1, vapply(1:3, function(r) {
      sum(vapply(as.list(cut_sets(tree)), function(s) prod(p[r, s]), 0))
    }, 0)), tolerance = 1e-12)
  }
})

test_that("the rare-event sum is capped at 1; house events are switched per call", {
  expect_identical(probability(fault_tree(TOP ~ a + b), c(a = 0.9, b = 0.8),
                               method = "rare-event"), 1)
  tree <- fault_tree(TOP ~ a * h + b, house = c(h = FALSE))
  p <- c(a = 0.1, b = 0.2)
  expect_equal(probability(tree, p, method = "rare-event"), 0.2)
  expect_equal(probability(tree, p, method = "rare-event", house = c(h = TRUE)), 0.3)
  expect_equal(without_method(probability(tree, p, house = c(h = TRUE))), 1 - 0.9 * 0.8)
})

test_that("arguments that do not apply are refused", {
  tree <- fault_tree(TOP ~ a + b)
  p <- c(a = 0.1, b = 0.2)
  expect_error(probability(~ a + b, p, method = "mcub"), "x is an expression",
               class = "brackmoor_bad_argument")
  expect_error(probability(~ a + b, p, house = c(h = TRUE)), "x is an expression",
               class = "brackmoor_bad_argument")
  expect_error(probability(tree, p, max_order = 2), "method \"auto\" is exact",
               class = "brackmoor_bad_argument")
  expect_error(probability(tree, p, method = "mcub", max_order = 0), "max_order",
               class = "brackmoor_bad_argument")
  expect_error(probability(tree, p, house = c(zz = TRUE)), "zz",
               class = "brackmoor_bad_argument")
})
