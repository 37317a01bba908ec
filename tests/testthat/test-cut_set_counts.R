test_that("counts by order agree with the listed cut sets on random trees", {
  set.seed(21)
  for (i in 1:30) {
    gates <- random_gates(sample(3:9, 1), sample(2:7, 1))
    tree <- gates_tree(gates)
    orders <- lengths(strsplit(brute_cut_sets(gates, tree$events), "*", fixed = TRUE))
    for (max_order in list(Inf, 2)) {
      kept <- table(orders[orders <= max_order])
      expected <- data.frame(order = as.integer(names(kept)), n = as.double(kept))
      for (method in c("auto", cut_set_methods)) {
        expect_identical(without_method(cut_set_counts(tree, method = method, max_order = max_order)),
                         expected, info = method)
      }
    }
  }
})

test_that("constant trees count no set, or the empty set", {
  expect_identical(without_method(cut_set_counts(fault_tree(TOP ~ 0 * a))),
                   data.frame(order = integer(0), n = numeric(0)))
  expect_identical(without_method(cut_set_counts(fault_tree(TOP ~ 1 + a))),
                   data.frame(order = 0L, n = 1))
})

test_that("wrong arguments are refused", {
  tree <- fault_tree(TOP ~ a * b)
  expect_error(cut_set_counts(tree, max_order = -1), "max_order must be a whole number",
               class = "brackmoor_bad_argument")
  expect_error(cut_set_counts(tree, max_nodes = "many"), "max_nodes must be one number",
               class = "brackmoor_bad_argument")
  expect_error(cut_set_counts(data.frame()), "tree must be a fault tree",
               class = "brackmoor_bad_argument")
})

test_that("the aralia trees: counts by order match the reference", {
  expected <- aralia_expected()
  expected <- expected[expected$coherent, ]
  for (i in seq_len(nrow(expected))) {
    row <- expected[i, ]
    max_order <- if (row$order_limit == 0) Inf else row$order_limit
    counts <- cut_set_counts(aralia_tree(row), max_order = max_order)
    expect_identical(counts_text(counts), row$by_order, info = row$tree)
    expect_identical(sum(counts$n), as.double(row$n_mcs), info = row$tree)
  }
})
