mocus <- function(gate_id, gate_type, child_id, child_begin, child_end, top_id) {
  routine_mocus(gate_id, gate_type, child_id, child_begin, child_end,
        top_id)
}

# Builds the five MOCUS columns from a list of gates: id = list(type, children).
mocus_tree <- function(...) {
  gates <- list(...)
  children <- lapply(gates, `[[`, 2)
  ends <- cumsum(lengths(children))
  list(gate_id = as.integer(names(gates)),
       gate_type = vapply(gates, function(g) as.integer(g[[1]] == "or"), 1L, USE.NAMES = FALSE),
       child_id = as.integer(unlist(children)),
       child_begin = as.integer(ends - lengths(children)),
       child_end = as.integer(ends))
}

expand <- function(tree, top) {
  mocus(tree$gate_id, tree$gate_type, tree$child_id, tree$child_begin, tree$child_end, top)
}

test_that("the expansion finishes sets in breadth-first order, unminimised", {
  cases <- list(
    list(mocus_tree(`100` = list("and", c(1, 2))), list(1:2)),
    list(mocus_tree(`100` = list("or", c(1, 2))), list(1L, 2L)),
    list(mocus_tree(`100` = list("or", c(101, 3)), `101` = list("and", c(1, 2))),
         list(3L, 1:2)),
    list(mocus_tree(`100` = list("and", c(101, 102)), `101` = list("or", c(1, 2)),
                    `102` = list("or", c(1, 3))),
         list(1L, c(1L, 3L), c(2L, 1L), c(2L, 3L))),
    list(mocus_tree(`100` = list("and", c(1, 1))), list(1L)),
    list(mocus_tree(`100` = list("and", integer())), list(integer())),
    list(mocus_tree(`100` = list("or", integer())), list())
  )
  for (case in cases) expect_identical(expand(case[[1]], 100L), case[[2]])
  # A top that is no gate is an event: one set holding it.
  expect_identical(expand(mocus_tree(`100` = list("or", 1)), 7L), list(7L))
  # Any nonzero type is OR; a repeated gate id uses its last position.
  expect_identical(mocus(c(5L, 5L), c(0L, -3L), 1:4, c(0L, 2L), c(2L, 4L), 5L), list(3L, 4L))
})

test_that("cycles and child positions outside child_id are errors, not hangs or crashes", {
  cyclic <- mocus_tree(`100` = list("and", c(101, 1)), `101` = list("or", c(2, 100)))
  expect_error(expand(cyclic, 100L),
               "mocus_cpp_impl(): gate 100 is its own input (the gates form a cycle).",
               fixed = TRUE)
  expect_error(mocus(1L, 1L, 2:3, 0L, 5L, 1L),
               "mocus_cpp_impl(): the children of gate 1 (child_begin 0, child_end 5) lie outside child_id, which has 2 entries.",
               fixed = TRUE)
  expect_error(mocus(1L, 1L, 2:3, -1L, 2L, 1L), "lie outside child_id")
  expect_error(mocus(1:2, 1L, 2:3, 0L, 2L, 1L), "one entry per gate_id")
})

test_that("the call frame converts arguments and reports failures as R errors", {
  # Doubles and logicals are coerced to integer; a character vector is refused.
  expect_identical(mocus(100, 0, c(1, 2), 0, 2, 100), list(1:2))
  expect_identical(mocus(100L, TRUE, 1:2, 0L, 2L, 100L), list(1L, 2L))
  expect_error(mocus("100", 0L, 1:2, 0L, 2L, 100L), "integer")
  # A scalar argument of length 2 is refused by the conversion.
  expect_error(mocus(100L, 0L, 1:2, 0L, 2L, c(100L, 100L)),
               "Expecting a single value: [extent=2].", fixed = TRUE)
  # The argument count is part of the registration.
  expect_error(call_routine(`_brackmoor_quantify_prob_cpp_impl`, matrix(0.1)),
               "Incorrect number of arguments (1), expecting 3", fixed = TRUE)
  # Only registered names can be called.
  expect_error(call_routine("quantify_prob_cpp_impl", PACKAGE = "brackmoor"))
})

test_that("an interrupt stops a long expansion and the next call works", {
  # AND of nine OR gates of eight events: 8^9 partial sets, far more than can finish.
  out <- run_interrupted_in_child(
    setup = c(
      "or_ids <- 200:208",
      "children <- unlist(lapply(1:9, function(i) 1:8 + 10L * i))",
      "mocus <- function(...) brackmoor:::routine_mocus(...)"),
    call = "mocus(c(100L, or_ids), c(0L, rep(1L, 9)), c(or_ids, children), c(0L, 9L + 8L * 0:8), c(9L, 9L + 8L * 1:9), 100L)",
    then = "cat(length(mocus(1L, 1L, 2:3, 0L, 2L, 1L)), '\\n')")
  expect_identical(out, c("interrupted", "2"))
})
