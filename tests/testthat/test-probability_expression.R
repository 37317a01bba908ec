# Expressions for the probability routine: their events, and the shallow
# block they are read as when nested deeper than the reader goes.

# A nested expression as written: chains, parentheses and blocks.
random_expression <- function(n_events, n_gates) {
  expr <- gates_expression(random_gates(n_events, n_gates,
                                        kinds = c("and", "or", "vote", "not", "xor")))
  # Wrap some parts in parentheses and in blocks of their own.
  wrap <- function(e) {
    if (!is.call(e)) return(e)
    if (identical(e[[1]], as.name("<-"))) return(call("<-", e[[2]], wrap(e[[3]])))
    parts <- as.list(e)
    parts[-1] <- lapply(parts[-1], wrap)
    e <- as.call(parts)
    if (!identical(e[[1]], as.name("{")) && stats::runif(1) < 0.2) e <- call("(", e)
    e
  }
  wrap(expr)
}

# Left sides of <- and = anywhere, by recursion (the expressions are small).
bound_by_recursion <- function(e) {
  if (!is.call(e)) return(character())
  own <- if (length(e) == 3 && is.symbol(e[[2]]) &&
             (identical(e[[1]], as.name("<-")) || identical(e[[1]], as.name("=")))) {
    as.character(e[[2]])
  }
  unique(c(own, unlist(lapply(as.list(e)[-1], bound_by_recursion))))
}

# Depth as the routine's reader counts it (parentheses add nothing, a chain
# of + or * is one level), by recursion.
reading_depth <- function(e) {
  if (!is.call(e)) return(0L)
  parts <- if (identical(e[[1]], as.name("(")) && length(e) == 2) return(reading_depth(e[[2]]))
  parts <- if (length(e) == 3 && (identical(e[[1]], as.name("+")) ||
                                  identical(e[[1]], as.name("*")))) {
    chain_operands(e)
  } else {
    as.list(e)[-1]
  }
  1L + max(0L, vapply(parts, reading_depth, 0L))
}

# probability() of `expr`, read as a block of parts at most `max_depth`
# deep; `p` may name more than the events.
prob_read_as <- function(expr, p, method, max_depth) {
  events <- expression_events(expr)
  probs <- probability_matrix(p[events], events)
  exact_probability(readable_expression(expr, max_depth = max_depth), probs, method,
                    list(max_splits = 1e6, max_nodes = 1e7))
}

test_that("the events of an expression are its variables less the names it binds", {
  set.seed(3)
  for (i in 1:30) {
    expr <- random_expression(sample(3:8, 1), sample(2:6, 1))
    expect_identical(expression_events(expr), setdiff(all.vars(expr), bound_by_recursion(expr)))
  }
  expect_identical(expression_events(quote(vote(2, a, b, c) + not(a))), c("a", "b", "c"))
  expect_identical(expression_events(quote(1)), character())
  expect_identical(expression_events(quote(x)), "x")
})

test_that("an expression read as a shallow block keeps its value, whatever the bound", {
  set.seed(4)
  for (i in 1:25) {
    expr <- random_expression(sample(3:7, 1), sample(2:6, 1))
    events <- expression_events(expr)
    p <- stats::setNames(stats::runif(length(events)), events)
    expected <- without_method(probability(expr, p))
    for (max_depth in 1:3) {
      shallow <- readable_expression(expr, max_depth = max_depth)
      # Every statement and the value are within the bound.
      parts <- as.list(shallow)[-1]
      depths <- vapply(parts, function(s) reading_depth(if (is.call(s) &&
        identical(s[[1]], as.name("<-"))) s[[3]] else s), 0L)
      expect_true(all(depths <= max_depth))
      for (method in c("split", "table")) {
        expect_equal(prob_read_as(expr, p, method, max_depth), expected, tolerance = 1e-12)
      }
    }
  }
  # Within the bound the expression is passed as it is.
  e <- quote((a + b) * not(c))
  expect_identical(readable_expression(e), e)
})

test_that("an expression the reader refuses is still refused when read as a block", {
  shared <- quote({ g <- a * b; g })
  refused <- list(
    quote(f(a) + b),                        # an unknown function
    quote({ g <- a; g } + g),               # g read (right operand first) before it is bound
    quote({ g <- a; g } * { g <- b; g }),   # a name bound twice
    call("+", shared, call("not", shared)), # one block object read twice binds twice
    quote(vote(k, a, b)),                   # a threshold that is no number
    quote(vote(2, , a) + b),                # an empty argument
    quote(f(, a))
  )
  p <- c(a = 0.1, b = 0.2, g = 0.3, k = 0.5)
  for (expr in refused) {
    for (max_depth in c(64L, 1L)) {
      expect_error(prob_read_as(expr, p, "split", max_depth), class = "brackmoor_not_formula",
                   info = paste(deparse(expr), collapse = " "))
    }
  }
  # A name bound before it is read is fine in both forms.
  ok <- quote(g + { g <- a * b; g })
  expect_equal(prob_read_as(ok, p, "split", 1L), 0.02)
  expect_equal(prob_read_as(ok, p, "split", 64L), 0.02)
})

test_that("expressions nested thousands of levels deep are read and solved", {
  # x_i = (x_{i-1} + b_i) * c_i, 5,000 times: 10,000 levels.
  n <- 5000
  e <- quote(a)
  for (i in seq_len(n)) {
    e <- call("*", call("(", call("+", e, as.name(paste0("b", i)))), as.name(paste0("c", i)))
  }
  p <- c(a = 0.5, stats::setNames(rep(0.3, n), paste0("b", seq_len(n))),
         stats::setNames(rep(0.9, n), paste0("c", seq_len(n))))
  expected <- 0.5
  for (i in seq_len(n)) expected <- (1 - (1 - expected) * 0.7) * 0.9
  expect_equal(without_method(probability(e, p)), expected, tolerance = 1e-12)
  expect_equal(probability(e, p, method = "table"), expected, tolerance = 1e-12)

  negated <- quote(a)
  for (i in seq_len(5001)) negated <- call("not", negated)
  expect_equal(without_method(probability(negated, c(a = 0.3))), 0.7)

  # One call object used at every level: 2^60 leaves unfolded, 60 calls.
  shared <- quote(a)
  for (i in 1:60) shared <- call("+", call("*", shared, as.name(paste0("q", i))), shared)
  shared_p <- c(a = 0.4, stats::setNames(rep(0.5, 60), paste0("q", 1:60)))
  expect_equal(without_method(probability(shared, shared_p)), 0.4)

  # A wide xor gate of a tree is written as a balanced expression.
  events <- paste0("e", 1:6000)
  wide <- fault_tree(stats::as.formula(call("~", quote(TOP),
                                            as.call(c(as.name("xor"), lapply(events, as.name))))))
  expect_equal(without_method(probability(wide, stats::setNames(rep(0.5, 6000), events))), 0.5)
  expect_equal(without_method(probability(wide, stats::setNames(rep(0, 6000), events))), 0)
})
