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
    list(list(matrix(1:4, 2)), "set 1 is not a vector"),
    # An empty name would be an event of its own; "a*" would silently be "a".
    list(c("a**b", "c"), "set 1 (\"a**b\") has an empty event name"),
    list(c("c", "a*"), "set 2 (\"a*\") has an empty event name"),
    list(c("*a"), "has an empty event name"),
    list(list(c("a", "")), "set 1 holds NA or an empty name"),
    # 1 and "1" would be one event.
    list(list("a", 1), "sets mix event names of the kinds character and number"),
    list(list("a", "b"), max_memory = -1, "max_memory must be one number")
  )
  for (case in cases) {
    expect_error(do.call(absorb, case[-length(case)]), case[[length(case)]], fixed = TRUE,
                 class = "brackmoor_bad_argument")
  }
  expect_identical(absorb(c("a * b", " ", "b")), "")
})

test_that("a family reduced in groups within a memory bound gives what one reduction gives", {
  set.seed(12)
  for (i in 1:40) {
    # Sets drawn within a few blocks of events, so that they form groups
    # that share no event; some sets repeated, some alone.
    n_blocks <- sample(1:6, 1)
    sets <- replicate(sample(1:40, 1), {
      block <- sample(n_blocks, 1)
      as.integer(sample(20L * (block - 1L) + 1:8, sample(1:4, 1), replace = TRUE))
    }, simplify = FALSE)
    sets <- c(sets, sets[sample(length(sets), 3, replace = TRUE)])
    events <- unlist(sets)
    n_events <- max(events) + sample(0:200, 1)
    expected <- routine_absorb(events, lengths(sets), n_events)
    # Budgets from one set's bits to all of them: groups alone, in batches
    # and all in one batch.
    for (bytes in c(8 * 2, 8 * 10, 8 * 40, 8 * 200)) {
      got <- tryCatch(minimal_sets(events, lengths(sets), n_events, bytes),
                      brackmoor_limit = function(e) NULL)
      if (!is.null(got)) expect_identical(got, expected)
    }
    expect_identical(minimal_sets(events, lengths(sets), n_events, 8 * 200), expected)
  }
  expect_identical(minimal_sets(c(3L, 1L, 2L), c(2L, 0L, 1L), 10L, 0), list(integer()))
})

test_that("a group of sets that needs more than max_memory is refused as a limit", {
  # Forty sets that all share event 1: one group over 41 events, 8 bytes each.
  sets <- lapply(2:41, function(e) c(1L, e))
  e <- tryCatch(absorb(sets, max_memory = 300), brackmoor_limit = function(e) e)
  expect_s3_class(e, c("brackmoor_limit", "brackmoor_error"))
  expect_identical(e$status, "too much memory")
  expect_identical(e$argument, "max_memory")
  expect_identical(e$bytes, 320)
  expect_match(conditionMessage(e), "absorb\\(\\): too much memory: a group of 40 sets sharing 41 events would need 320 bytes")
  expect_length(absorb(sets, max_memory = 320), 40)
})

test_that("memory follows the events sets share, not the number of events", {
  # 1e5 disjoint pairs over 2e5 events: one bit set over all events per set
  # would take 2.5 GB; sets over event numbers up to 2^31 - 1 would take
  # 268 MB each.
  out <- run_in_child(c(
    "pairs <- split(sprintf('e%d', seq_len(2e5)), rep(seq_len(1e5), each = 2))",
    "sets <- absorb(unname(pairs))",
    "cat(length(sets), identical(sets[[1e5]], c('e199999', 'e200000')), '\\n')",
    "big <- .Machine$integer.max",
    "events <- as.integer(rbind(big - 0:199, big - 200:399))",
    "kept <- brackmoor:::minimal_sets(c(events, big), c(rep(2L, 200), 1L), big, 2^30)",
    "cat(length(kept), identical(kept[[1]], big), '\\n')"), memory_mb = 1500)
  expect_identical(out, c("100000 TRUE", "200 TRUE"))
})
