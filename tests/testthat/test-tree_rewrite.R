# The analysis form of a tree: gate kinds rewritten with and, or, atleast,
# not and xor, house events set and constants propagated. Checked against the
# truth tables of the kinds as they are defined, over every state of the events.

truth_of <- function(tree, states) eval_expression(as_expression(tree), states)

test_that("every gate kind has its truth table", {
  states <- all_states(c("a", "b", "c", "d"))
  count <- rowSums(states)
  cases <- list(
    list(G ~ nand(a, b, c), !(states[, "a"] & states[, "b"] & states[, "c"])),
    list(G ~ nor(a, b, c), !(states[, "a"] | states[, "b"] | states[, "c"])),
    list(G ~ iff(a, b), states[, "a"] == states[, "b"]),
    list(G ~ imply(a, b), !states[, "a"] | states[, "b"]),
    list(G ~ xor(a, b, c, d), count %% 2 == 1),
    list(G ~ cardinality(1, 2, a, b, c, d), count >= 1 & count <= 2),
    list(G ~ cardinality(0, 1, a, b, c, d), count <= 1),
    list(G ~ cardinality(3, 4, a, b, c, d), count >= 3),
    list(G ~ cardinality(0, 4, a, b, c, d), rep(TRUE, nrow(states))),
    list(G ~ vote(3, a, b, c, d), count >= 3)
  )
  for (case in cases) {
    tree <- fault_tree(case[[1L]], G0 ~ a * b * c * d * 0 + G, top = "G0")
    got <- truth_of(tree, states[, tree$events, drop = FALSE])
    expect_identical(got, case[[2L]], info = deparse(case[[1L]]))
  }
})

test_that("house events are constants, set per tree or per call, and propagated", {
  tree <- fault_tree(TOP ~ pump * not(maintenance) + valve * maintenance + xor(h2, e),
                     house = c(maintenance = FALSE, h2 = FALSE))
  expect_identical(tree$house, c(maintenance = FALSE, h2 = FALSE))
  expect_identical(tree$events, c("pump", "valve", "e"))
  # With the house events false every negation vanishes: the tree is coherent.
  expect_true(is_coherent(tree))
  expect_identical(as_expression(tree)$expr, quote(pump + e))
  expect_identical(as.character(cut_sets(tree)), c("pump", "e"))
  # Switched for one analysis; the tree keeps its own values.
  on <- analysis_tree(tree, house = c(maintenance = TRUE, h2 = TRUE))
  expect_identical(as_expression(on)$expr, quote(valve + not(e)))
  expect_false(is_coherent(fault_tree(TOP ~ not(a) * h + b, house = c(h = TRUE))))
  expect_true(is_coherent(fault_tree(TOP ~ not(a) * h + b, house = c(h = FALSE))))
  expect_identical(tree$house, c(maintenance = FALSE, h2 = FALSE))
  # Constants may leave only a constant top gate.
  expect_identical(as_expression(fault_tree(T ~ a * h, house = c(h = FALSE)))$expr, 0)
  expect_identical(as.character(cut_sets(fault_tree(T ~ a + h, house = c(h = TRUE)))), "")
  expect_error(analysis_tree(tree, house = c(nowhere = TRUE)), "nowhere, which is no house event",
               class = "brackmoor_bad_argument")
  expect_error(fault_tree(T ~ a, house = c(a = 1)), "house must be a logical vector",
               class = "brackmoor_tree_error")
})

test_that("constant propagation keeps the function on random trees with constants", {
  set.seed(11)
  for (i in 1:30) {
    gates <- random_gates(6, 5, kinds = c("and", "or", "vote", "not", "xor"))
    # Some inputs become house events.
    houses <- c("e5", "e6")
    values <- stats::setNames(sample(c(TRUE, FALSE), 2, replace = TRUE), houses)
    used <- names(values) %in% unlist(lapply(gates, `[[`, "inputs"))
    tree <- fault_tree(lapply(gates, function(g) stats::as.formula(
      paste(g$name, "~", gate_text(g)), env = globalenv())), house = values[used])
    states <- all_states(paste0("e", 1:6))
    states[, houses] <- matrix(values, nrow(states), 2, byrow = TRUE)
    expected <- gates_truth(gates, states)
    got <- rep_len(truth_of(tree, states[, tree$events, drop = FALSE]), nrow(states))
    expect_identical(got, expected)
  }
})

test_that("as.data.frame lists the gates, and builds the same tree again", {
  tree <- fault_tree(TOP ~ PUMPS + VALVES, PUMPS ~ pump_a * pump_b,
                     VALVES ~ cardinality(2, 3, v1, v2, v3, v4))
  df <- as.data.frame(tree)
  expect_identical(names(df), c("name", "kind", "threshold", "max", "inputs", "label"))
  expect_identical(df$name, c("TOP", "PUMPS", "VALVES"))
  expect_identical(df$kind, c("or", "and", "cardinality"))
  expect_identical(df$threshold, c(NA, NA, 2L))
  expect_identical(df$max, c(NA, NA, 3L))
  expect_identical(df$inputs[[2L]], c("pump_a", "pump_b"))
  expect_identical(fault_tree(df), tree)
})
