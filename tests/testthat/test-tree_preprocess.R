test_that("wide gates are split into balanced gates with the same cut sets", {
  # A flat OR of 10,000 events folded into one diagram would need 5e7 nodes.
  flat <- fault_tree(stats::as.formula(paste("TOP ~", paste0("e", 1:10000, collapse = " + "))))
  expect_identical(without_method(cut_set_counts(flat, max_nodes = 1e6)), data.frame(order = 1L, n = 10000))
  expect_identical(as.character(cut_sets(flat, max_nodes = 1e6)), paste0("e", 1:10000))
  g <- as_gate_table(flat)
  expect_lte(max(g$child_end - g$child_begin), 32L)

  # Random trees with wide AND/OR gates: every method agrees with enumeration.
  set.seed(5)
  for (i in 1:10) {
    events <- paste0("e", 1:12)
    inner <- replicate(3, paste0("(", paste(sample(events, 40, replace = TRUE),
                                             collapse = " * "), ")"))
    wide <- paste(c(inner, sample(events, 35, replace = TRUE)), collapse = " + ")
    tree <- fault_tree(stats::as.formula(paste("TOP ~", wide)))
    states <- all_states(tree$events)
    expected <- eval_expression(as_expression(tree), states)
    got <- eval_gate_table(as_gate_table(tree), states)
    expect_identical(got, expected)
    sets <- cut_sets(tree, method = "bdd")
    expect_identical(as.character(cut_sets(tree, method = "bottom-up")), as.character(sets))
  }
})

test_that("splitting wide and/or gates leaves wide vote gates of the same tree whole", {
  wide_or <- stats::as.formula(paste("G1 ~", paste(paste0("a", 1:40), collapse = " + ")))
  wide_vote <- stats::as.formula(paste("G2 ~ vote(2,", paste(paste0("e", 1:40), collapse = ", "), ")"))
  tree <- fault_tree(TOP ~ G1 + G2, wide_or, wide_vote)
  for (method in c("bdd", "bottom-up", "mocus")) {
    expect_identical(without_method(cut_set_counts(tree, method = method)),
                     data.frame(order = 1:2, n = c(40, 780)), info = method)
  }
  p <- stats::setNames(rep(0.01, 80), tree$events)
  expect_equal(without_method(probability(tree, p)),
               1 - 0.99^40 * (0.99^40 + 40 * 0.01 * 0.99^39), tolerance = 1e-12)
})
