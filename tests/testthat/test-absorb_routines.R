absorb <- function(events, sizes, n_events) {
  routine_absorb(events, sizes, n_events)
}

absorb_strings <- function(events, sizes, n_events, rank, names) {
  routine_absorb_strings(events, sizes, n_events, rank, names)
}

# Flattens a list of integer sets into the events/sizes pair the routines read.
as_family <- function(sets) {
  list(events = as.integer(unlist(sets)), sizes = lengths(sets))
}

out_of_range <- "absorb_cpp_impl(): event index out of range."

test_that("a family reduces to its minimal sets, by size then input position", {
  cases <- list(
    list(list(1:2, 1L, c(2L, 3L, 1L)), 3L, list(1L)),
    list(list(2:3, c(1L, 3L)), 3L, list(2:3, c(1L, 3L))),
    # Repeats of a set or of an event inside a set appear once.
    list(list(c(2L, 1L), c(1L, 2L, 2L), 3L), 3L, list(3L, 1:2)),
    list(list(c(3L, 1L), integer(), 2L), 3L, list(integer())),
    list(list(), 3L, list()),
    list(list(c(70L, 1L), 65L, c(65L, 70L), c(1L, 64L, 65L)), 70L, list(65L, c(1L, 70L))),
    list(list(c(5L, 4L), 3L, c(1L, 2L, 3L), c(4L, 5L)), 5L, list(3L, 4:5))
  )
  for (case in cases) {
    family <- as_family(case[[1]])
    expect_identical(absorb(family$events, family$sizes, case[[2]]), case[[3]])
  }
  expect_identical(absorb(c(2L, 3L, 1L, 3L), c(2L, 2L), 3L), list(2:3, c(1L, 3L)))
})

test_that("the reader takes sizes in order and ignores what they do not take", {
  # Sizes of 0, below 0 or NA give empty sets; an empty set absorbs everything.
  expect_identical(absorb(c(3L, 1L, 2L), c(2L, 0L, 1L), 3L), list(integer()))
  expect_identical(absorb(c(3L, 1L, 2L), c(2L, NA, 1L), 3L), list(integer()))
  expect_identical(absorb(c(3L, 1L, 2L), c(2L, -4L, 1L), 3L), list(integer()))
  expect_identical(absorb(c(3L, 1L, 2L), c(2L, 1L), 3L), list(2L, c(1L, 3L)))
  # Entries past the total of sizes are never looked at, whatever they hold.
  expect_identical(absorb(c(1L, 2L, NA, 99L, -1L), c(1L, 1L), 3L), list(1L, 2L))
  # No events: only empty sets can be read.
  expect_identical(absorb(integer(), c(0L, 0L), 0L), list(integer()))
  expect_error(absorb(1L, 1L, 0L), out_of_range, fixed = TRUE)
  # One and two words per set.
  expect_identical(absorb(c(64L, 1L), 2L, 64L), list(c(1L, 64L)))
  expect_identical(absorb(c(65L, 64L), c(1L, 1L), 65L), list(65L, 64L))
  # A family declared over many events costs memory for its words, not per event.
  expect_identical(absorb(c(5L, 7L, 5L), c(1L, 2L), 1e8L), list(5L))
})

test_that("event numbers outside 1..n_events are errors", {
  for (bad in list(0L, -1L, NA_integer_, 4L, .Machine$integer.max)) {
    expect_error(absorb(c(1L, bad), c(2L), 3L), out_of_range, fixed = TRUE)
    expect_error(absorb_strings(c(1L, bad), 2L, 3L, 1:3, c("A", "B", "C")), out_of_range,
                 fixed = TRUE)
  }
  expect_error(absorb(1L, 1L, NA_integer_), out_of_range, fixed = TRUE)
})

test_that("sizes that take more entries than events holds are an error, not a read past the end", {
  msg <- "absorb_cpp_impl(): sizes add up to more than the length of events."
  expect_error(absorb(c(2L, 3L, 1L), c(2L, 2L), 3L), msg, fixed = TRUE)
  expect_error(absorb(integer(), 1L, 3L), msg, fixed = TRUE)
  expect_error(absorb(1:3, c(2L, NA, -5L, 2L), 3L), msg, fixed = TRUE)
  expect_error(absorb(1:3, c(.Machine$integer.max, .Machine$integer.max), 3L), msg, fixed = TRUE)
  expect_error(absorb_strings(c(2L, 3L, 1L), c(2L, 2L), 3L, 1:3, c("A", "B", "C")), msg,
               fixed = TRUE)
})

test_that("minimal sets render as names joined by '*', ordered by rank", {
  abc <- c("A", "B", "C")
  cases <- list(
    # Same size: lexicographic by ranks, (0, 2) before (1, 2).
    list(list(2:3, c(1L, 3L)), 1:3, abc, c("A*C", "B*C")),
    # Ranks reversing events 1 and 2: {1, 2} has ranks (3, 1) and is written B*A.
    list(list(1:2), c(3L, 1L, 2L), abc, "B*A"),
    list(list(1:2, 3L), c(3L, 1L, 2L), abc, c("C", "B*A")),
    list(list(1:3), 1:3, c("A", NA, "C"), "A**C"),
    list(list(c(1L, 2L), integer()), 1:3, abc, ""),
    list(list(), 1:3, abc, character()),
    list(list(c(1L, 3L), c(2L, 3L), c(1L, 2L)), c(2L, 3L, 1L), abc, c("C*A", "C*B", "A*B"))
  )
  for (case in cases) {
    family <- as_family(case[[1]])
    expect_identical(absorb_strings(family$events, family$sizes, 3L, case[[2]], case[[3]]),
                     case[[4]])
  }
})

test_that("names come back as UTF-8, translated when they are not", {
  utf8 <- enc2utf8(c("\u00e9t\u00e9", "\u2205", "x"))
  got <- absorb_strings(1:2, 2L, 3L, 1:3, utf8)
  expect_identical(got, paste0(utf8[1], "*", utf8[2]))
  expect_identical(Encoding(got), "UTF-8")

  latin1 <- c("caf\xe9", "b")
  Encoding(latin1) <- "latin1"
  got <- absorb_strings(c(1L, 2L), c(1L, 1L), 2L, 1:2, latin1)
  expect_identical(got, c("caf\u00e9", "b"))
  expect_identical(Encoding(got[1]), "UTF-8")
})

test_that("rank and names must match n_events before anything is read", {
  msg <- "absorb_strings_cpp(): rank and names must have length n_events."
  expect_error(absorb_strings(c(1L, 99L), 2L, 3L, 1:3, c("A", "B")), msg, fixed = TRUE)
  expect_error(absorb_strings(1L, 1L, 3L, 1:2, c("A", "B", "C")), msg, fixed = TRUE)
  expect_error(absorb_strings(1L, 1L, NA_integer_, 1:3, c("A", "B", "C")), msg, fixed = TRUE)
})

test_that("an event written out needs a rank of its own", {
  abc <- c("A", "B", "C")
  # {2} absorbs {1, 2}; {3} is kept. Event 2's rank is what matters.
  family <- as_family(list(1:2, 2L, 3L))
  strings <- function(rank) absorb_strings(family$events, family$sizes, 3L, rank, abc)
  expect_error(strings(c(1L, NA, 3L)),
               "absorb_strings_cpp(): event 2 is in a minimal set but its rank (NA) is not in 1..n_events.",
               fixed = TRUE)
  expect_error(strings(c(1L, 0L, 3L)), "event 2 is in a minimal set but its rank (0)", fixed = TRUE)
  expect_error(strings(c(1L, 4L, 3L)), "its rank (4) is not in 1..n_events", fixed = TRUE)
  expect_error(strings(c(1L, 3L, 3L)),
               "absorb_strings_cpp(): event 2 is in a minimal set but shares rank 3 with event 3; ranks must be distinct.",
               fixed = TRUE)
  # Sharing with an event that is not written out would still show the wrong name.
  expect_error(strings(c(2L, 2L, 3L)), "event 2 is in a minimal set but shares rank 2 with event 1",
               fixed = TRUE)
  # Event 1 is absorbed away: its rank is never used.
  expect_identical(strings(c(NA, 1L, 2L)), c("B", "C"))
  expect_identical(strings(c(1L, 3L, 2L)), c("C", "B"))
})

test_that("the reduction agrees with a direct absorption in R", {
  set.seed(20261215)
  for (round in 1:20) {
    n_events <- sample(c(5L, 40L, 70L), 1)
    sets <- replicate(sample(1:60, 1), sample.int(n_events, sample(0:4, 1, prob = c(1, 10, 10, 10, 10)),
                                                   replace = TRUE), simplify = FALSE)
    family <- as_family(sets)
    distinct <- lapply(sets, function(s) sort(unique(s)))
    subset_of <- function(a, b) all(a %in% b)
    keep <- vapply(seq_along(distinct), function(i) {
      !any(vapply(seq_along(distinct), function(j) {
        j != i && subset_of(distinct[[j]], distinct[[i]]) &&
          (length(distinct[[j]]) < length(distinct[[i]]) || j < i)
      }, TRUE))
    }, TRUE)
    expected <- distinct[keep]
    expected <- expected[order(lengths(expected))]
    expect_identical(absorb(family$events, family$sizes, n_events), expected)
  }
})

test_that("an interrupt stops the reduction of a large family and the next call works", {
  # Three million sets of four or five events over 128: tens of seconds of
  # subset queries, far longer than the interrupt takes to arrive.
  out <- run_interrupted_in_child(
    setup = c(
      "set.seed(7)",
      "sizes <- sample(4:5, 3e6, replace = TRUE)",
      "events <- sample.int(128L, sum(sizes), replace = TRUE)",
      "absorb <- function(...) brackmoor:::routine_absorb(...)",
      "strings <- function(...) brackmoor:::routine_absorb_strings(...)"),
    call = "absorb(events, sizes, 128L)",
    then = c("cat(deparse(absorb(c(1L, 2L, 1L), c(2L, 1L), 2L)), '\\n')",
             "cat(strings(c(2L, 1L), 2L, 2L, 1:2, c('A', 'B')), '\\n')"))
  expect_identical(out, c("interrupted", "list(1L)", "A*B"))
})
