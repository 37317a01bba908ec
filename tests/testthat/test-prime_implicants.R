# Prime implicants: minimal conjunctions of literals (e failed, not(e)
# working) that imply the top event, checked against enumeration of every
# conjunction.

# The prime implicants of the gates' top over `events`, by enumeration.
brute_prime_implicants <- function(gates, events) {
  states <- all_states(events)
  prime_implicants_of_states(states, gates_truth(gates, states))
}

test_that("small trees: the prime implicants", {
  cases <- list(
    list(TOP ~ a * b + not(a) * c, c("a*b", "not(a)*c", "b*c")),
    list(TOP ~ xor(a, b), c("a*not(b)", "not(a)*b")),
    list(TOP ~ not(a), "not(a)"),
    list(TOP ~ a * not(a), character(0)),
    list(TOP ~ a + not(a), ""),
    list(TOP ~ a * b + c, c("c", "a*b"))
  )
  for (case in cases) {
    tree <- fault_tree(case[[1]])
    for (method in cut_set_methods) {
      sets <- cut_sets(tree, method = method, type = "prime")
      expect_identical(as.character(sets), case[[2]], info = paste(deparse(case[[1]]), method))
    }
    expect_output(print(sets), "prime implicant")
  }
})

test_that("random non-coherent trees: every method and the counts match enumeration", {
  set.seed(26)
  kinds <- c("and", "or", "vote", "not", "xor")
  for (i in 1:30) {
    gates <- random_gates(sample(2:6, 1), sample(2:7, 1), kinds)
    tree <- gates_tree(gates)
    expected <- brute_prime_implicants(gates, tree$events)
    label <- paste(vapply(gates, gate_text, ""), collapse = " | ")
    for (method in cut_set_methods) {
      expect_identical(as.character(cut_sets(tree, method = method, type = "prime")), expected,
                       info = paste(method, label))
    }
    orders <- lengths(strsplit(expected, "*", fixed = TRUE))
    for (max_order in 1:2) {
      expect_identical(as.character(cut_sets(tree, max_order = max_order, type = "prime")),
                       expected[orders <= max_order], info = paste("max_order", label))
    }
    for (max_order in c(Inf, 2)) {
      kept <- table(orders[orders <= max_order])
      expect_identical(without_method(cut_set_counts(tree, type = "prime", max_order = max_order)),
                       data.frame(order = as.integer(names(kept)), n = as.double(kept)),
                       info = paste("counts, max_order", max_order, label))
    }
  }
})

test_that("the probability of a prime implicant takes 1 - p for its working events", {
  tree <- fault_tree(TOP ~ a * b + not(a) * c, probabilities = c(a = 0.1, b = 0.2, c = 0.3))
  sets <- cut_sets(tree, type = "prime")
  expect_equal(as.data.frame(sets)$probability[match(c("a*b", "not(a)*c", "b*c"), sets)],
               c(0.1 * 0.2, 0.9 * 0.3, 0.2 * 0.3))
})
