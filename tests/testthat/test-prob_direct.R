prob_direct <- function(expr, names, probs, max_splits = 1e6, method = "split",
                        max_nodes = 1e6) {
  routine_prob_direct(expr, names, probs, max_splits, method, max_nodes)
}

# Exact probability by enumeration: the expression evaluated on every row of
# the truth table, quantified by the truth-table routine.
enumerated <- function(expr, names, probs) {
  n <- length(names)
  truth <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), n)))
  env <- new.env(parent = emptyenv())
  env$`+` <- function(x, y) x | y
  env$`*` <- function(x, y) x & y
  env$`(` <- function(x) x
  env$not <- function(x) !x
  env$xor <- function(x, y) xor(x, y)
  env$vote <- function(k, ...) Reduce(`+`, list(...)) >= k
  env$`{` <- function(...) {
    values <- list(...)  # forces the statements in order
    values[[length(values)]]
  }
  env$`<-` <- function(name, value) assign(as.character(substitute(name)), value, envir = env)
  for (i in seq_len(n)) assign(names[i], truth[, i], envir = env)
  top <- rep_len(eval(expr, env), nrow(truth))
  routine_quantify_prob(probs, truth * 1L, top)
}

test_that("events, constants and small functions have their probabilities", {
  probs <- rbind(c(0.1, 0.2, 0.3), c(0.5, 0.5, 0.5), c(0, 1, 0.25))
  p <- function(i) probs[, i]
  cases <- list(
    list(quote(a), p(1)),
    list(1, rep(1, 3)),
    list(0, rep(0, 3)),
    list(quote(a * b + c), 1 - (1 - p(1) * p(2)) * (1 - p(3))),
    list(quote(a * b + a * c), p(1) * (p(2) + p(3) - p(2) * p(3))),
    list(quote(xor(a, b)), p(1) + p(2) - 2 * p(1) * p(2)),
    list(quote(not(a) * b), (1 - p(1)) * p(2)),
    list(quote(vote(2, a, b, c)), p(1) * p(2) + p(1) * p(3) + p(2) * p(3) - 2 * p(1) * p(2) * p(3)),
    list(quote({ g <- a + b; g * not(c) + g * c }), 1 - (1 - p(1)) * (1 - p(2)))
  )
  for (case in cases) {
    for (method in c("split", "table")) {
      r <- prob_direct(case[[1]], c("a", "b", "c"), probs, method = method)
      expect_identical(names(r), c("status", "prob", "splits", "nodes"))
      expect_identical(r$status, "ok")
      expect_equal(r$prob, case[[2]], tolerance = 1e-14, info = deparse(case[[1]]))
    }
  }
})

test_that("the counters tell the engines' work", {
  probs <- matrix(c(0.1, 0.2, 0.3), 1)
  names <- c("a", "b", "c")
  r <- prob_direct(quote(a), c("a", "b"), probs[, 1:2, drop = FALSE])
  expect_identical(r[c("splits", "nodes")], list(splits = 0L, nodes = 0L))
  expect_identical(prob_direct(quote(a * b + c), names, probs)$splits, 0L)
  expect_identical(prob_direct(quote(a * b + a * c), names, probs)$splits, 1L)
  tree <- prob_direct(quote(a * b + c), names, probs, method = "table")
  expect_identical(tree[c("splits", "nodes")], list(splits = 0L, nodes = 3L))
  # The reader meets c first, so the diagram orders c, a, b: four nodes.
  shared <- prob_direct(quote(a * b + a * c), names, probs, method = "table")
  expect_identical(shared[c("splits", "nodes")], list(splits = 0L, nodes = 4L))
  # a and b only occur together under the same And gates: merged, no split
  # is needed for them, one for the shared product.
  r <- prob_direct(quote(a * b * c + a * b * d), c("a", "b", "c", "d"), matrix(0.5, 1, 4))
  expect_identical(r$splits, 1L)
  expect_equal(r$prob, 0.25 * 0.75)
})

test_that("limits, foreign expressions and empty matrices give statuses", {
  probs <- matrix(0.5, 2, 3)
  names <- c("a", "b", "c")
  expect_identical(prob_direct(quote(a * b + a * c), names, probs, max_splits = 0),
                   list(status = "too many splits", splits = 1L))
  for (limit in c(2, 1, -Inf, 0)) {
    expect_identical(prob_direct(quote(a + b), names, probs, method = "table", max_nodes = limit),
                     list(status = "too many nodes", nodes = 0L))
  }
  # Only the exact text "table" picks the table solver.
  expect_identical(prob_direct(quote(a + b), names, probs, method = "TABLE", max_nodes = 2)$status,
                   "ok")
  expect_identical(prob_direct(quote(a + z), names, probs), list(status = "not a formula"))
  expect_identical(prob_direct(quote(a - b), names, probs, method = "table"),
                   list(status = "not a formula"))
  for (method in c("split", "table")) {
    r <- prob_direct(quote(a * b + a * c), names, matrix(numeric(), 0, 3), method = method)
    expect_identical(r$status, "ok")
    expect_identical(r$prob, numeric())
  }
})

test_that("a matrix narrower than the event names is refused", {
  expect_error(prob_direct(quote(a + b), c("a", "b", "c"), matrix(0.5, 1, 2)),
               "prob_direct_cpp_impl(): probs has 2 columns but there are 3 event names",
               fixed = TRUE)
  # Extra columns are not read.
  expect_identical(prob_direct(quote(a), "a", matrix(c(0.25, 0.75), 1))$prob, 0.25)
})

test_that("deeply nested expressions neither crash nor lose precision", {
  # A block of 20000 bindings, each a vote over the gate before and two
  # shared events: nothing simplifies the nesting away.
  n <- 20000L
  statements <- vector("list", n)
  statements[[1L]] <- quote(g1 <- a * b)
  for (i in 2:n) {
    statements[[i]] <- call("<-", as.name(paste0("g", i)),
                            call("vote", 2, as.name(paste0("g", i - 1L)),
                                 if (i %% 3L) quote(c) else quote(not(c)), quote(d)))
  }
  expr <- as.call(c(as.name("{"), statements, list(as.name(paste0("g", n)))))
  names <- c("a", "b", "c", "d")
  probs <- matrix(c(0.3, 0.6, 0.2, 0.7), 1)
  expected <- enumerated(expr, names, probs)
  for (method in c("split", "table")) {
    r <- prob_direct(expr, names, probs, method = method)
    expect_identical(r$status, "ok")
    expect_equal(r$prob, expected, tolerance = 1e-12)
  }
})

# A random expression over `n` events with every operator and with shared
# sub-formulas bound in a block.
random_expression <- function(n, n_gates) {
  names <- paste0("e", seq_len(n))
  pool <- lapply(names, as.name)
  statements <- list()
  for (i in seq_len(n_gates)) {
    op <- sample(c("+", "*", "not", "xor", "vote", "+", "*"), 1L)
    m <- if (op == "not") 1L else sample(2:4, 1L)
    operands <- sample(pool, m, replace = TRUE)
    if (stats::runif(1) < 0.05) operands[[1L]] <- sample(c(0, 1), 1L)
    value <- switch(op,
      "+" = Reduce(function(x, y) call("+", x, y), operands),
      "*" = Reduce(function(x, y) call("*", x, y), operands),
      "not" = call("not", operands[[1L]]),
      "xor" = call("xor", operands[[1L]], operands[[2L]]),
      "vote" = as.call(c(list(as.name("vote"), sample(seq_len(m + 1L), 1L)), operands)))
    name <- as.name(paste0("g", i))
    statements[[length(statements) + 1L]] <- call("<-", name, value)
    pool[[length(pool) + 1L]] <- name
  }
  last <- utils::tail(pool, 3L)
  top <- call("+", call("*", last[[1L]], last[[2L]]), last[[3L]])
  list(expr = as.call(c(as.name("{"), statements, list(top))), names = names)
}

test_that("both methods agree with enumeration on random expressions", {
  set.seed(20261215)
  for (trial in 1:40) {
    n <- 1L + trial %% 12L
    e <- random_expression(n, 3L + trial %% 25L)
    probs <- matrix(stats::runif(4L * n), 4L, n)
    probs[1L, 1L] <- 0
    probs[2L, n] <- 1
    expected <- enumerated(e$expr, e$names, probs)
    for (method in c("split", "table")) {
      r <- prob_direct(e$expr, e$names, probs, method = method)
      expect_identical(r$status, "ok")
      expect_equal(r$prob, expected, tolerance = 1e-12, scale = 1,
                   info = paste(method, deparse(e$expr), collapse = "\n"))
    }
  }
})

test_that("the real trees have their reference probabilities", {
  dir <- aralia_dir()
  expected <- utils::read.delim(file.path(dir, "expected.tsv"), stringsAsFactors = FALSE)
  # cea9601 needs over a million splits, or about two million diagram nodes
  # and many seconds: by default it only shows that the limits stop it.
  slow <- "cea9601"
  run_slow <- identical(Sys.getenv("BRACKMOOR_SLOW_TESTS"), "true")
  for (i in seq_len(nrow(expected))) {
    row <- expected[i, ]
    tree <- read_mef(file.path(dir, row$tree_file), file.path(dir, row$prob_file))
    e <- as_expression(tree)
    probs <- rbind(tree$probabilities[e$event_names], 0.01)
    for (method in c("split", "table")) {
      if (row$tree %in% slow && !(run_slow && method == "table")) {
        r <- prob_direct(e$expr, e$event_names, probs, max_splits = 2e4, method = method,
                         max_nodes = 2e5)
        expect_identical(r$status, if (method == "table") "too many nodes" else "too many splits")
        next
      }
      r <- prob_direct(e$expr, e$event_names, probs, max_splits = 1e5, method = method,
                       max_nodes = 4e6)
      expect_identical(r$status, "ok", info = paste(row$tree, method))
      if (identical(r$status, "ok")) {
        expect_equal(r$prob, c(row$p_exact, row$p_all_001), tolerance = 1e-9,
                     info = paste(row$tree, method))
      }
    }
  }
})

test_that("an interrupt stops a long computation and the next call works", {
  # A random product of 150 three-literal sums over 60 events needs millions
  # of splits, far longer than the interrupt takes to arrive.
  out <- run_interrupted_in_child(
    setup = c(
      "set.seed(1)",
      "names <- paste0('x', 1:60)",
      "lit <- function() { v <- as.name(sample(names, 1)); if (runif(1) < 0.5) call('not', v) else v }",
      "sums <- replicate(150, call('+', call('+', lit(), lit()), lit()), simplify = FALSE)",
      "expr <- Reduce(function(a, b) call('*', a, b), sums)"),
    call = paste("  brackmoor:::routine_prob_direct(expr, names, matrix(0.5, 1, 60),",
                 "1e9, 'split', 1)"),
    then = paste("cat(brackmoor:::routine_prob_direct(quote(a * b), c('a', 'b'),",
                 "matrix(0.5, 1, 2), 0, 'split', 1)$prob, '\\n')"))
  expect_identical(out, c("interrupted", "0.25"))
})
