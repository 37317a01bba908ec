test_that("expressions: the exact probability matches enumeration, by both methods", {
  set.seed(5)
  for (i in 1:40) {
    gates <- random_gates(sample(3:8, 1), sample(2:6, 1),
                          kinds = c("and", "or", "vote", "not", "xor"))
    expr <- gates_expression(gates)
    events <- expression_events(expr)
    p <- stats::setNames(stats::runif(length(events)), events)
    expected <- brute_probability(gates, p)
    for (method in c("split", "table")) {
      expect_equal(probability(expr, p, method = method), expected, tolerance = 1e-12,
                   info = paste(deparse(expr), collapse = ""))
    }
  }
})

test_that("the forms of an expression that users write give the same value", {
  p <- c(a = 0.1, b = 0.2, c = 0.9)
  expected <- 1 - (1 - 0.1 * 0.2) * (1 - 0.1)
  forms <- list(quote(a * b + not(c)), ~ a * b + not(c), "a * b + not(c)",
                expression(a * b + not(c)), quote({ g <- a * b; g + not(c) }))
  for (form in forms) expect_equal(without_method(probability(form, p)),
                                   expected, tolerance = 1e-15)
  expect_equal(without_method(probability(quote(vote(2, a, b, c)), p)),
               0.1 * 0.2 + 0.1 * 0.9 + 0.2 * 0.9 -
                 2 * 0.1 * 0.2 * 0.9, tolerance = 1e-15)
  expect_equal(without_method(probability(quote(xor(a, b)), p[c("a", "b")])), 0.1 * 0.8 + 0.9 * 0.2,
               tolerance = 1e-15)
  # Constants need no probabilities.
  expect_identical(without_method(probability(1)), 1)
  expect_identical(without_method(probability(quote(0))), 0)
})

test_that("one value per row of a matrix or data frame, named after named rows", {
  rows <- data.frame(a = c(0.1, 0.5, 1), b = c(0.2, 0.5, 0), c = c(0, 0.5, 0.3))
  f <- function(a, b, c) a * b + c - a * b * c
  expected <- f(rows$a, rows$b, rows$c)
  expect_equal(without_method(probability(~ a * b + c, rows)), expected, tolerance = 1e-15)
  # Columns may come in any order.
  expect_equal(without_method(probability(~ a * b + c, as.matrix(rows[, c("c", "a", "b")]))),
               expected,
               tolerance = 1e-15)
  named <- as.matrix(rows)
  rownames(named) <- c("base", "worn", "upgraded")
  expect_equal(without_method(probability(~ a * b + c, named)),
               stats::setNames(expected, rownames(named)),
               tolerance = 1e-15)
  expect_length(without_method(probability(~ a * b + c, named[0, , drop = FALSE])), 0)
})

test_that("fault trees: coherent and not, with given or bundled probabilities", {
  set.seed(8)
  for (i in 1:20) {
    gates <- random_gates(sample(3:8, 1), sample(2:6, 1),
                          kinds = c("and", "or", "vote", "not", "xor"))
    tree <- gates_tree(gates)
    p <- stats::setNames(stats::runif(length(tree$events)), tree$events)
    expected <- brute_probability(gates, p)
    expect_equal(without_method(probability(tree, p)), expected, tolerance = 1e-12)
    expect_equal(probability(tree, p, method = "table"), expected, tolerance = 1e-12)
  }
  cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  expect_false(is.null(cooling$probabilities))
  by_split <- probability(cooling, method = "split")
  expect_equal(probability(cooling, method = "table"), by_split, tolerance = 1e-12)
  expect_equal(without_method(probability(cooling, cooling$probabilities)), by_split)
  expect_true(by_split > 0 && by_split < 0.01)
})

test_that("mistakes in p are errors that name the events concerned", {
  p <- c(a = 0.1, b = 0.2)
  cases <- list(
    list(p["a"], "no probability for b"),
    list(c(p, zz = 0.3, yy = 0.1), "not in x: zz, yy"),
    list(c(a = 1.5, b = -0.1), "not so for a \\(1.5\\), b \\(-0.1\\)"),
    list(c(a = NA, b = 0.2), "not so for a \\(NA\\)"),
    list(c(a = NaN, b = 0.2), "not so for a"),
    list(c(a = 0.1, b = 0.2, a = 0.3), "more than once: a"),
    list(c(0.1, 0.2), "named by event"),
    list(c(a = "0.1", b = "0.2"), "numeric"),
    list(matrix(0.1, 2, 2), "columns of p must be named"),
    list(data.frame(a = c(0.1, 0.2), b = c(0.5, 2)), "b \\(row 2: 2\\)"),
    list(data.frame(a = "x", b = 0.1), "columns a of p are not numeric")
  )
  for (case in cases) {
    expect_error(probability(quote(a * b), case[[1]]), case[[2]],
                 class = "brackmoor_bad_probabilities")
  }
  expect_error(probability(quote(a * b)), "give the probabilities of the events \\(a, b\\)",
               class = "brackmoor_bad_probabilities")
})

test_that("an expression outside the grammar is refused with what to write instead", {
  p <- c(a = 0.1, b = 0.2)
  cases <- list(
    list(quote(a - b), "uses `-`"),
    list(quote(a & b), "uses `&`"),
    list(quote(a + 2 * b), "outside the grammar"),
    list(quote(vote(1.5, a, b)), "outside the grammar")
  )
  for (case in cases) {
    expect_error(probability(case[[1]], p), case[[2]], class = "brackmoor_not_formula")
  }
  expect_error(probability(list(1), p), "must be a fault_tree or a Boolean expression",
               class = "brackmoor_not_formula")
  expect_error(probability("a +* ", p), "does not parse", class = "brackmoor_not_formula")
})

test_that("bad methods and limits are refused before any work", {
  expect_error(probability(~ a, c(a = 0.5), method = "bdd"), "must be one of",
               class = "brackmoor_bad_argument")
  expect_error(probability(~ a, c(a = 0.5), max_splits = -1), "max_splits must be one number",
               class = "brackmoor_bad_argument")
  expect_error(probability(~ a, c(a = 0.5), max_nodes = NA), "max_nodes must be one number",
               class = "brackmoor_bad_argument")
})

test_that("a tree without probabilities needs p", {
  tree <- fault_tree(TOP ~ a * b)
  expect_error(probability(tree), "carries no probabilities",
               class = "brackmoor_bad_probabilities")
  expect_error(probability(tree, c(a = 0.1)), "no probability for b",
               class = "brackmoor_bad_probabilities")
})

test_that("the aralia trees: exact probabilities by both methods", {
  expected <- aralia_expected()
  for (i in seq_len(nrow(expected))) {
    row <- expected[i, ]
    tree <- aralia_tree(row, probabilities = TRUE)
    # Both reference cases at once: the file's probabilities, and 0.01 for all.
    p <- rbind(tree$probabilities[tree$events], 0.01)
    reference <- c(row$p_exact, row$p_all_001)
    by_table <- probability(tree, p, method = "table")
    expect_equal(by_table, reference, tolerance = 1e-9, info = paste(row$tree, "table"))
    # Splitting can need far more work than the diagram; within a modest split
    # limit it either finishes exactly or says that it stopped.
    by_split <- tryCatch(probability(tree, p, method = "split", max_splits = 1e5),
                         brackmoor_limit = function(e) e)
    if (inherits(by_split, "brackmoor_limit")) {
      expect_identical(by_split$status, "too many splits")
    } else {
      expect_equal(by_split, reference, tolerance = 1e-9, info = paste(row$tree, "split"))
    }
    # The default chooses an engine that finishes within the default limits.
    by_auto <- probability(tree, p)
    expect_true(attr(by_auto, "method") %in% c("split", "table"))
    expect_equal(without_method(by_auto), reference, tolerance = 1e-9,
                 info = paste(row$tree, "auto"))
  }
})

test_that("the default engine is chosen by trial and named in the result", {
  p <- c(a = 0.1, b = 0.2, c = 0.3)
  expected <- 0.1 * 0.2 + 0.1 * 0.3 + 0.2 * 0.3 - 2 * 0.1 * 0.2 * 0.3
  expect_identical(attr(probability(~ a * b + c, p), "method"), "table")
  # The diagram cannot finish within its limit: splitting takes over.
  by_split <- probability(~ a * b + a * c + b * c, p, max_nodes = 3)
  expect_identical(attr(by_split, "method"), "split")
  expect_equal(without_method(by_split), expected, tolerance = 1e-15)
  rows <- rbind(p, p / 2)
  expect_identical(attr(probability(~ a * b + a * c + b * c, rows, max_nodes = 3), "method"),
                   "split")
  # Only when both reach their limits is it an error, naming both.
  expect_error(probability(~ a * b + a * c + b * c, p, max_splits = 0, max_nodes = 3),
               "Both exact methods reached their limits", class = "brackmoor_limit")
})

test_that("a tree without basic events is its constant; no cases give no values", {
  constants <- list(list(fault_tree(TOP ~ h, house = c(h = TRUE)), 1),
                    list(fault_tree(TOP ~ h * g, house = c(h = TRUE, g = FALSE)), 0))
  for (case in constants) {
    expect_identical(without_method(probability(case[[1L]])), case[[2L]])
    expect_identical(without_method(probability(case[[1L]], time = c(1, 2))), rep(case[[2L]], 2))
  }
  tree <- fault_tree(TOP ~ a * b, probabilities = c(a = 0.1, b = 0.2))
  empty <- list(matrix(numeric(), 0, 2, dimnames = list(NULL, c("a", "b"))),
                data.frame(a = numeric(), b = numeric()), data.frame(a = numeric()),
                data.frame(id = character(), a = numeric()))
  for (p in empty) {
    expect_identical(NROW(without_method(probability(tree, p = p))), 0L)
    expect_error(importance(tree, p = p), "0 cases", class = "brackmoor_bad_probabilities")
  }
})

test_that("wide votes by the table method: a diagram that follows the vote's size", {
  # k of n events of probability q: its diagram has about k n nodes, so a
  # node limit of a few times that suffices.
  cases <- data.frame(k = c(2, 3, 50, 1, 4999), n = c(5000, 2000, 100, 3000, 5000),
                      q = c(1e-3, 1e-3, 0.4, 1e-4, 0.999))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    events <- paste0("e", seq_len(case$n))
    tree <- fault_tree(stats::as.formula(paste0("TOP ~ vote(", case$k, ", ",
                                                paste(events, collapse = ", "), ")")))
    p <- stats::setNames(rep(case$q, case$n), events)
    got <- without_method(probability(tree, p, method = "table", max_nodes = 4 * case$k * case$n + 1e4))
    expect_equal(got, stats::pbinom(case$k - 1, case$n, case$q, lower.tail = FALSE),
                 tolerance = 1e-9, info = paste(case$k, "of", case$n))
  }
})
