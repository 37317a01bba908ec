# Minimal sets by brute force: drop every set that strictly contains another
# and every repeat; keep the first of equal sets, then order by size (stable).
brute_absorb <- function(sets) {
  sets <- lapply(sets, unique)
  keep <- vapply(seq_along(sets), function(i) {
    s <- sets[[i]]
    !any(vapply(seq_along(sets), function(j) {
      t <- sets[[j]]
      j != i && all(t %in% s) && (length(t) < length(s) || j < i)
    }, TRUE))
  }, TRUE)
  kept <- sets[keep]
  kept[order(lengths(kept))]
}

test_that("absorb keeps the minimal sets, by size then input order", {
  cases <- list(
    list(list(c("a", "b"), "a", c("b", "c", "a")), list("a")),
    list(list(c("b", "c"), c("a", "c")), list(c("b", "c"), c("c", "a"))),
    list(list(c("x", "y"), c("y", "x"), c("x", "x", "y")), list(c("x", "y"))),
    list(list(c("a", "b"), character(0), "c"), list(character(0))),
    list(list(), list()),
    list(list(c("p", "q"), "r", c("q", "r")), list("r", c("p", "q")))
  )
  for (case in cases) expect_identical(absorb(case[[1]]), case[[2]])
})

test_that("absorb takes \"a*b\" strings and numbers as well", {
  expect_identical(absorb(c("pump*valve", "pump", "valve * power")), c("pump", "valve*power"))
  expect_identical(absorb(character(0)), character(0))
  expect_identical(absorb(c("a*b", "")), "")
  expect_identical(absorb(list(1:3, 2L, c(4L, 5L))), list(2L, 4:5))
  expect_identical(absorb(list(factor(c("u", "v")), "u")), list("u"))
})

test_that("absorb agrees with brute force on random families", {
  set.seed(11)
  for (i in 1:30) {
    sets <- replicate(sample(0:25, 1), sample(letters[1:7], sample(0:4, 1), replace = TRUE),
                      simplify = FALSE)
    expected <- brute_absorb(sets)
    # Events within a set are listed in order of first appearance in the input.
    seen <- unique(c(character(0), unlist(sets)))
    expected <- lapply(expected, function(s) seen[sort(match(s, seen))])
    expect_identical(absorb(sets), expected)
  }
})

test_that("absorb refuses what is not a family of named events", {
  cases <- list(
    list(list(c("a", NA), "b"), "set 1 holds NA"),
    list(list("a", list("b")), "set 2 is not a vector"),
    list(c("a*b", NA), "holds NA"),
    list(42, "must be a list"),
    list(list(matrix(1:4, 2)), "set 1 is not a vector")
  )
  for (case in cases) {
    expect_error(absorb(case[[1]]), case[[2]], class = "brackmoor_bad_argument")
  }
})
