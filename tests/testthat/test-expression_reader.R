# The reader of structure functions is exercised through the probability
# routine: an accepted expression gives "ok" and its probability, a rejected
# one the status "not a formula".

prob_of <- function(expr, names = c("a", "b", "c"),
                    probs = matrix(c(0.1, 0.5, 0.9, 0.3, 0.2, 0.7), 2, length(names))) {
  routine_prob_direct(expr, names, probs, 1e6, "split", 1e6)
}

# Exact probability of `f`, a function of one logical per event, for every
# row of `probs`, by enumerating all assignments.
brute_force <- function(f, probs) {
  n <- ncol(probs)
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), n)))
  vapply(seq_len(nrow(probs)), function(r) {
    total <- 0
    for (s in seq_len(nrow(states))) {
      x <- states[s, ]
      if (isTRUE(do.call(f, as.list(unname(x))))) {
        total <- total + prod(ifelse(x, probs[r, ], 1 - probs[r, ]))
      }
    }
    total
  }, numeric(1))
}

at_least <- function(k, ...) sum(c(...)) >= k

test_that("accepted expressions give their exact probability", {
  probs <- matrix(c(0.1, 0.5, 0.9, 0.3, 0.2, 0.7), 2, 3)
  cases <- list(
    list(quote(a), function(a, b, c) a),
    list(quote(((a))), function(a, b, c) a),
    list(quote(a + b * c), function(a, b, c) a || (b && c)),
    list(quote((a + b) + c), function(a, b, c) a || b || c),
    list(quote(a + (b + c)), function(a, b, c) a || b || c),
    list(quote(a + a), function(a, b, c) a),
    list(quote(a * not(a)), function(a, b, c) FALSE),
    list(quote(not(not(a)) * b), function(a, b, c) a && b),
    list(quote(xor(a, a)), function(a, b, c) FALSE),
    list(quote(xor(not(a), b * c)), function(a, b, c) xor(!a, b && c)),
    list(quote(vote(2, a, b, c)), function(a, b, c) at_least(2, a, b, c)),
    list(quote(vote(2L, a, b, c)), function(a, b, c) at_least(2, a, b, c)),
    list(quote(vote(1, a, b)), function(a, b, c) a || b),
    list(quote(vote(5, a, b)), function(a, b, c) FALSE),
    list(quote(vote(2, a)), function(a, b, c) FALSE),
    list(quote(vote(1, a)), function(a, b, c) a),
    list(quote(vote(3, a, b, a)), function(a, b, c) a && b),
    list(quote(vote(2, a, a, b)), function(a, b, c) a),
    list(1, function(a, b, c) TRUE),
    list(0, function(a, b, c) FALSE),
    list(1L, function(a, b, c) TRUE),
    list(quote(a * 0 + 1 * b), function(a, b, c) b),
    list(quote({ x <- a * b; x + c }), function(a, b, c) (a && b) || c),
    list(quote({ x = a; y <- x + b; y }), function(a, b, c) a || b),
    list(quote({ x <- a; { y <- x * b; y } + x }), function(a, b, c) a),
    # Argument names are ignored.
    list(as.call(list(as.name("xor"), x = quote(a), y = quote(b))), function(a, b, c) xor(a, b)),
    # The right operand of a chain is read first, so its binding is visible
    # in the left one.
    list(quote(x + { x <- b; x }), function(a, b, c) b)
  )
  for (case in cases) {
    got <- prob_of(case[[1]], probs = probs)
    label <- paste(deparse(case[[1]]), collapse = " ")
    expect_identical(got$status, "ok", label = label)
    expect_equal(got$prob, brute_force(case[[2]], probs), label = label)
  }
})

test_that("a repeated event name keeps its first position", {
  probs <- matrix(c(0.1, 0.2, 0.3, 0.4, 0.5, 0.6), 2, 3)
  got <- prob_of(quote(a), names = c("a", "b", "a"), probs = probs)
  expect_identical(got$status, "ok")
  expect_equal(got$prob, probs[, 1])
})

test_that("everything outside the grammar is not a formula", {
  rejected <- list(
    quote({ a <- b; a }), quote({ x <- a; x <- b; x }), quote({}), quote({ x <- a }),
    quote({ x + a; x }), quote({ f(x) <- a; x }), quote({ x <- zz; a }),
    quote({ x <- b; x } + x),
    quote(zz), quote(a + zz), quote(a + a * zz), quote(a * (a + zz)), quote(vote(1, a, zz)),
    quote(a - b), quote(-a), quote(+a), quote(!a), quote(a & b), quote(a | b),
    call("*", quote(a)), call("(", quote(a), quote(b)), quote(f(a)), quote(sum(a, b)),
    quote(not(a, b)), quote(not()), quote(xor(a)), quote(xor(a, b, c)),
    quote(vote(0, a, b)), quote(vote(-1, a, b)), quote(vote(1.5, a, b)), quote(vote(2)),
    quote(vote("2", a, b)), quote(vote(NA, a, b)), quote(vote(NA_integer_, a, b)),
    call("vote", c(1, 2), quote(a), quote(b)), quote(vote(TRUE, a, b)),
    TRUE, FALSE, 2, -1, 0.5, NA, NA_real_, NA_integer_, c(0, 1), numeric(), "a", NULL,
    as.call(list(function(x) x, quote(a))), list(quote(a))
  )
  for (expr in rejected) {
    label <- paste(deparse(expr), collapse = " ")
    expect_identical(prob_of(expr), list(status = "not a formula"), label = label)
  }
})

test_that("long sums are read without limit, deep nesting up to a bound", {
  probs <- matrix(c(0.1, 0.5, 0.9, 0.3, 0.2, 0.7), 2, 3)
  long_sum <- Reduce(function(x, y) call("+", x, y), rep(list(quote(a), quote(b), quote(c)), 20000))
  got <- prob_of(long_sum, probs = probs)
  expect_identical(got$status, "ok")
  expect_equal(got$prob, 1 - apply(1 - probs, 1, prod))

  too_deep <- quote(a)
  for (i in seq_len(6000)) too_deep <- call("not", too_deep)
  expect_identical(prob_of(too_deep), list(status = "not a formula"))

  # a1 + b1 * (a2 + b2 * (...)): every level a new pair of events, 4000
  # levels of nesting in all.
  n <- 2000
  names <- paste0(rep(c("a", "b"), n), rep(seq_len(n), each = 2))
  p <- matrix(rep(c(0.01, 0.5), n), 1)
  deep <- quote(0)
  for (i in rev(seq_len(n))) {
    deep <- call("+", as.name(names[2 * i - 1]), call("*", as.name(names[2 * i]), call("(", deep)))
  }
  expected <- 0
  for (i in rev(seq_len(n))) expected <- 0.01 + 0.99 * 0.5 * expected
  got <- prob_of(deep, names = names, probs = p)
  expect_identical(got$status, "ok")
  expect_equal(got$prob, expected)
})

test_that("an event name R cannot translate is an R error, not a crash", {
  raw_name <- "a\xff"
  Encoding(raw_name) <- "bytes"
  expect_error(prob_of(quote(a), names = c("a", raw_name), probs = matrix(0.5, 1, 2)), "bytes")
  expect_identical(prob_of(quote(a), names = "a", probs = matrix(0.25))$prob, 0.25)
})

test_that("a shallow block can build a very deep formula", {
  # x1 <- a1 + b1; x2 <- a2 + b2 * x1; ...: each statement is shallow, the
  # formula it builds is 10000 gates deep.
  n <- 5000
  names <- paste0(rep(c("a", "b"), n), rep(seq_len(n), each = 2))
  statements <- vector("list", n)
  statements[[1]] <- quote(x1 <- a1 + b1)
  for (i in 2:n) {
    statements[[i]] <- call("<-", as.name(paste0("x", i)),
                            call("+", as.name(names[2 * i - 1]),
                                 call("*", as.name(names[2 * i]), as.name(paste0("x", i - 1)))))
  }
  block <- as.call(c(list(as.name("{")), statements, list(as.name(paste0("x", n)))))
  p <- matrix(rep(c(0.001, 0.5), n), 1)
  expected <- 1 - 0.999 * 0.5
  for (i in 2:n) expected <- 0.001 + 0.999 * 0.5 * expected
  got <- prob_of(block, names = names, probs = p)
  expect_identical(got$status, "ok")
  expect_equal(got$prob, expected)
})
