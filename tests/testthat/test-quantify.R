quantify <- function(probs, truth, failing) {
  routine_quantify_prob(probs, truth, failing)
}

test_that("the top-event probability sums the failing truth rows", {
  expect_equal(quantify(matrix(0.2), matrix(c(1L, 0L)), c(TRUE, FALSE)), 0.2)
  truth <- matrix(c(0L, 1L, 0L, 1L, 0L, 0L, 1L, 1L), ncol = 2)
  expect_equal(quantify(matrix(c(0.1, 0.5), 1), truth, c(FALSE, TRUE, TRUE, TRUE)), 0.55)
  # One value per probability row; a logical truth table works the same.
  probs <- rbind(c(0.1, 0.5), c(0.5, 0.5), c(0, 1))
  expect_equal(quantify(probs, truth == 1L, c(FALSE, TRUE, TRUE, TRUE)), c(0.55, 0.75, 1))
  # Entries other than 1 mean "does not occur"; NA and FALSE rows do not fail.
  expect_equal(quantify(matrix(0.2), matrix(c(2L, NA)), c(TRUE, TRUE)), 1.6)
  expect_identical(quantify(matrix(0.2), matrix(c(1L, 0L)), c(NA, FALSE)), 0)
  expect_identical(quantify(matrix(numeric(), 0, 2), truth, rep(TRUE, 4)), numeric())
  # No columns: each failing row contributes a product of 1.
  expect_identical(quantify(matrix(numeric(), 1, 0), matrix(integer(), 3, 0), c(TRUE, TRUE, FALSE)), 2)
})

test_that("mismatched shapes are refused with the routine's messages", {
  expect_error(quantify(matrix(0.1, 1, 2), matrix(0L, 1, 3), logical(7)),
               "truth_events must have the same number of columns as probs.", fixed = TRUE)
  expect_error(quantify(matrix(0.1, 1, 2), matrix(0L, 1, 2), c(TRUE, FALSE)),
               "failure_rows must have length equal to nrow(truth_events).", fixed = TRUE)
  expect_error(quantify(c(0.1, 0.2), matrix(0L, 1, 2), TRUE), "matrix")
})
