# The heavier-first variable order that "auto" tries when the diagram in the
# engine's own order passes its first budget.

test_that("the order walks heavier operands first, through chains, parentheses and blocks", {
  cases <- list(
    list(quote(a + b * c + d * (e + f)), c("e", "f", "d", "b", "c", "a")),
    list(quote({ g <- b * c; a + g * (d + e + f) }), c("d", "e", "f", "b", "c", "a")),
    list(quote(vote(2, a, b * c, not(d))), c("b", "c", "a", "d")))
  for (case in cases) {
    events <- expression_events(case[[1]])
    dag <- expression_dag(case[[1]], events)
    expect_identical(heavier_first_order(dag, events), case[[2]], info = deparse(case[[1]]))
  }
})

test_that("a formula read in the pinned order keeps its probability (random formulas, enumeration)", {
  set.seed(71)
  limits <- list(max_splits = 1e6, max_nodes = 1e6)
  for (i in 1:40) {
    gates <- random_gates(sample(4:8, 1), sample(3:9, 1),
                          kinds = c("and", "or", "vote", "not", "xor"))
    expr <- gates_expression(gates)
    events <- expression_events(expr)
    pinned <- pinned_order_expression(expr, events)
    if (length(events) < 3L) {
      expect_null(pinned)
      next
    }
    rows <- matrix(stats::runif(2 * length(events)), 2, dimnames = list(NULL, events))
    got <- run_prob_routine(expr, rows, "table", limits, pinned)
    expect_identical(got$status, "ok")
    expected <- apply(rows, 1, function(p) brute_probability(gates, p))
    expect_equal(got$prob, unname(expected), tolerance = 1e-12, info = deparse(expr))
  }
})

test_that("auto answers in the heavier-first order where the engine's own order passes the limit", {
  # (x1 + ... + xn) (y1 + ... + yn) (x1 y1 + ... + xn yn) is its last part:
  # all x before all y (the own order, lighter operands first) makes that
  # part's diagram exponential; pairs side by side keep it small.
  n <- 14
  x <- paste0("x", 1:n)
  y <- paste0("y", 1:n)
  expr <- str2lang(sprintf("(%s) * (%s) * (%s)", paste(x, collapse = " + "),
                           paste(y, collapse = " + "), paste(x, y, sep = " * ", collapse = " + ")))
  p <- stats::setNames(c(seq(0.1, 0.5, length.out = n), seq(0.2, 0.6, length.out = n)), c(x, y))
  exact <- function(q) 1 - prod(1 - q[x] * q[y])
  expect_error(probability(expr, p, method = "table", max_nodes = 2e4), class = "brackmoor_limit")
  # No split allowed: only the diagram can answer.
  got <- probability(expr, p, max_nodes = 2e4, max_splits = 0)
  expect_identical(attr(got, "method"), "table")
  expect_equal(without_method(got), exact(p), tolerance = 1e-14)
  # More rows than one chunk: the order chosen on the first row serves all.
  rows <- t(vapply(seq(0.2, 1, length.out = 6000), function(s) p * s, p))
  got <- probability(expr, rows, max_nodes = 2e4, max_splits = 0)
  expect_equal(without_method(got), apply(rows, 1, exact), tolerance = 1e-14)
  # The analyses of many rows choose the same way and pass the order on.
  tree <- fault_tree(stats::as.formula(paste("TOP ~", deparse1(expr))), probabilities = p)
  by_split <- importance(tree, method = "split")
  expect_equal(importance(tree, max_nodes = 2e4, max_splits = 0), by_split, tolerance = 1e-12)
  spread <- data.frame(event = names(p), distribution = "lognormal", mean = unname(p) / 2,
                       ef = 2)
  sampled <- function(...) {
    suppressWarnings(uncertainty(tree, n = 200, seed = 3, distributions = spread, ...))
  }
  expect_equal(sampled(max_nodes = 2e4, max_splits = 0)$samples,
               sampled(method = "split")$samples, tolerance = 1e-12)
})

test_that("das9701: its exact probability by default, equal to the diagram in its own order", {
  dir <- aralia_dir()
  tree <- read_mef(file.path(dir, c("das9701.xml", "das9701-p.xml")))
  # 0.07446942999449899 is the diagram in the engine's own order, with
  # max_nodes = 1e8 (about 40 million nodes at the peak).
  expect_equal(without_method(probability(tree)), 0.07446942999449899, tolerance = 1e-13)
})
