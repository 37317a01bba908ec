# Picking sets of a cut-set list gives distinct existing sets, and printing
# reads one way only.

test_that("picks that would make a list of missing or repeated sets are refused", {
  x <- cut_sets(fault_tree(TOP ~ a * b + c + d * e))
  refused <- list(
    list(c(1, 1, NA), "does not exist"), list(1e6, "does not exist"), list(NA, "does not exist"),
    list(4, "past the 3 sets"), list(c(TRUE, FALSE, TRUE, TRUE), "does not exist"),
    list("x", "not by name"), list(factor("a"), "not by name"), list(list(1), "not by name"),
    list(matrix(1), "not by name"), list(c(-1, 1), "positions of one sign"),
    list(c(2, 2), "picks set 2 twice"))
  for (case in refused) {
    expect_error(x[case[[1L]]], case[[2L]], class = "brackmoor_bad_argument",
                 info = deparse(case[[1L]]))
  }
  kept <- list(list(1:2, c("c", "a*b")), list(-1, c("a*b", "d*e")), list(3:1, c("d*e", "a*b", "c")),
               list(c(TRUE, FALSE, TRUE), c("c", "d*e")), list(0, character()),
               list(integer(), character()))
  for (case in kept) {
    picked <- x[case[[1L]]]
    expect_s3_class(picked, "cut_sets")
    expect_identical(as.character(picked), case[[2L]], info = deparse(case[[1L]]))
  }
  expect_identical(as.character(x[]), as.character(x))
})

test_that("an event whose name holds * prints apart from the set it would spell", {
  x <- cut_sets(fault_tree(TOP ~ `a*b` + a * b + `c*` * d))
  expect_identical(as.list(x), list("a*b", c("a", "b"), c("c*", "d")))
  printed <- capture.output(print(x))
  expect_identical(utils::tail(printed, 3L), c("[1] `a*b`", "[2] a*b", "[3] `c*`*d"))
  expect_identical(utils::tail(capture.output(print(x[2:3])), 2L), c("[1] a*b", "[2] `c*`*d"))
})
