pumps_and_valves <- function() {
  fault_tree(TOP ~ PUMPS + VALVES, PUMPS ~ pump_a * pump_b, VALVES ~ vote(2, v1, v2, v3))
}

sorted_sets <- function(sets) {
  sets <- unique(lapply(sets, sort))
  sets[order(lengths(sets), vapply(sets, paste, "", collapse = " "))]
}

# Value of the top gate of formulas written for fault_tree(), evaluated gate by
# gate as soon as all inputs of a gate are known; independent of the package.
eval_formulas <- function(formulas, x) {
  env <- new.env(parent = baseenv())
  for (e in colnames(x)) assign(e, x[, e], envir = env)
  env$`+` <- function(a, b) as.logical(a) | as.logical(b)
  env$`*` <- function(a, b) as.logical(a) & as.logical(b)
  env$not <- function(a) !as.logical(a)
  env$xor <- function(a, b) xor(as.logical(a), as.logical(b))
  env$vote <- function(k, ...) rowSums(cbind(...)) >= k
  todo <- formulas
  while (length(todo)) {
    ready <- vapply(todo, function(f) all(vapply(all.vars(f[[3L]]), exists, NA,
                                                 envir = env, inherits = FALSE)), NA)
    for (f in todo[ready]) {
      assign(as.character(f[[2L]]), rep_len(as.logical(eval(f[[3L]], env)), nrow(x)), envir = env)
    }
    todo <- todo[!ready]
  }
  get(as.character(formulas[[1L]][[2L]]), envir = env)
}

# A random tree over events e1..e<n_events>: gate G1 is the top, gate i uses
# events and later gates, every later gate is used by some earlier one, and
# some operands are nested formulas.
random_formulas <- function(n_gates, n_events, ops = c("+", "*", "vote")) {
  inputs <- lapply(seq_len(n_gates), function(i) {
    pool <- c(paste0("e", seq_len(n_events)), if (i < n_gates) paste0("G", (i + 1L):n_gates))
    sample(pool, min(length(pool), sample(2:4, 1L)))
  })
  for (j in seq_len(n_gates)[-1L]) {
    if (!any(vapply(inputs[seq_len(j - 1L)], function(s) paste0("G", j) %in% s, NA))) {
      i <- sample.int(j - 1L, 1L)
      inputs[[i]] <- c(inputs[[i]], paste0("G", j))
    }
  }
  combine <- function(op, xs) {
    switch(op,
      vote = sprintf("vote(%d, %s)", sample.int(length(xs), 1L), paste(xs, collapse = ", ")),
      not = sprintf("not(%s)", paste(xs, collapse = " + ")),
      xor = sprintf("xor(%s, %s)", xs[1L], paste(xs[-1L], collapse = " * ")),
      paste0("(", paste(xs, collapse = paste0(" ", op, " ")), ")"))
  }
  lapply(seq_len(n_gates), function(i) {
    xs <- inputs[[i]]
    if (length(xs) >= 3L && stats::runif(1L) < 0.4) {
      xs <- c(combine(sample(ops, 1L), xs[1:2]), xs[-(1:2)])
    }
    stats::as.formula(paste0("G", i, " ~ ", combine(sample(ops, 1L), xs)),
                      env = globalenv())
  })
}

test_that("a small tree has the gate table, MOCUS sets and expression worked out by hand", {
  tree <- pumps_and_valves()
  g <- as_gate_table(tree)
  # vote(2; v1, v2, v3) = v1 * vote(1; v2, v3) + vote(2; v2, v3).
  expect_identical(g$type, c(2L, 1L, 2L, 2L, 1L, 1L))
  expect_identical(g$child, c(0L, 1L, 3L, 4L, 3L, 4L, 2L, 1L, 3L, 2L, 0L, 4L))
  expect_identical(g$child_is_gate, rep(c(FALSE, TRUE), c(7L, 5L)))
  expect_identical(g$child_begin, c(0L, 2L, 4L, 6L, 8L, 10L))
  expect_identical(g$child_end, c(2L, 4L, 6L, 8L, 10L, 12L))
  expect_identical(g$order, 0:5)
  expect_identical(g$event_names, c("pump_a", "pump_b", "v1", "v2", "v3"))
  expect_identical(g$gate_names[c(1L, 5L, 6L)], c("PUMPS", "VALVES", "TOP"))
  expect_false(anyDuplicated(g$gate_names) > 0L)

  m <- as_mocus_input(tree)
  expect_identical(m$gate_id, 6:11)
  expect_identical(m$gate_type, c(0L, 1L, 0L, 0L, 1L, 1L))
  expect_identical(m$child_id, c(1L, 2L, 4L, 5L, 4L, 5L, 3L, 7L, 9L, 8L, 6L, 10L))
  expect_identical(m$top_id, 11L)
  expect_identical(sorted_sets(mocus_of(tree)), list(1:2, 3:4, c(3L, 5L), 4:5))

  expect_identical(as_expression(tree),
                   list(expr = str2lang("pump_a * pump_b + vote(2, v1, v2, v3)"),
                        event_names = c("pump_a", "pump_b", "v1", "v2", "v3")))
})

test_that("shared gates are bound once and constants become 0/1 or empty gates", {
  shared <- fault_tree(TOP ~ G * c + G * d, G ~ a + b)
  expect_identical(as_expression(shared)$expr, str2lang("{ G <- a + b; G * c + G * d }"))
  # Events in order of first appearance: c, d, a, b.
  expect_identical(shared$events, c("c", "d", "a", "b"))
  expect_identical(sorted_sets(mocus_of(shared)),
                   list(c(1L, 3L), c(1L, 4L), c(2L, 3L), c(2L, 4L)))

  # Constants are propagated: a * 1 + 0 is a alone.
  constants <- fault_tree(TOP ~ a * 1 + 0)
  expect_identical(as_expression(constants)$expr, quote(a))
  expect_identical(sorted_sets(mocus_of(constants)), list(1L))
  # A constant top gate: TRUE is an AND gate without children, FALSE an OR
  # gate without children.
  for (case in list(list(TOP ~ 1 + a, 2L), list(TOP ~ 0 * a, 1L))) {
    g <- as_gate_table(fault_tree(case[[1L]]))
    expect_identical(g$type, case[[2L]])
    expect_identical(g$child_begin, g$child_end)
  }
  expect_identical(mocus_of(fault_tree(TOP ~ 0 * a)), list())
  always <- fault_tree(TOP ~ 1)
  expect_identical(always$events, character())
  expect_identical(as_mocus_input(always)$child_id, integer())
  expect_identical(mocus_of(always), list(integer()))
  expect_identical(as_expression(always)$expr, 1)

  # A gate that is just another gate or an event, and vote(1; x).
  single <- fault_tree(TOP ~ G, G ~ vote(1, a))
  expect_identical(as_expression(single)$expr, str2lang("vote(1, a)"))
  expect_identical(mocus_of(single), list(1L))
})

test_that("not and xor reach the expression but are refused by the cut-set inputs", {
  tree <- fault_tree(TOP ~ not(a) + xor(b, c))
  expect_identical(as_expression(tree)$expr, str2lang("not(a) + xor(b, c)"))
  expect_error(as_gate_table(tree), class = "brackmoor_not_coherent")
  expect_error(as_mocus_input(tree), "is a not gate, so the tree is not coherent",
               class = "brackmoor_not_coherent")
  expect_error(as_gate_table(fault_tree(TOP ~ a + X, X ~ xor(b, c))),
               "gate X is a xor gate", class = "brackmoor_not_coherent")
})

test_that("at-least gates expand to few rows and mean k out of n", {
  events <- paste0("x", 1:5)
  x <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), 5L)))
  colnames(x) <- events
  for (k in 1:5) {
    tree <- fault_tree(stats::as.formula(sprintf("TOP ~ vote(%d, %s)", k,
                                                 paste(events, collapse = ", "))))
    g <- as_gate_table(tree)
    expect_well_formed_gate_table(g)
    expect_identical(eval_gate_table(g, x), unname(rowSums(x) >= k))
    expect_identical(sorted_sets(mocus_of(tree)),
                     sorted_sets(utils::combn(5L, k, simplify = FALSE)))
  }
  # vote(10; 40 inputs): rows grow with k * (n - k), not with choose(40, 10).
  big <- fault_tree(stats::as.formula(sprintf("TOP ~ vote(10, %s)",
                                              paste0("y", 1:40, collapse = ", "))))
  g <- as_gate_table(big)
  expect_lte(length(g$type), 2L * 10L * 31L + 1L)
  expect_lte(length(g$child), 2L * length(g$type))
  y <- random_states(big$events, p = 0.25)
  expect_identical(eval_gate_table(g, y), unname(rowSums(y) >= 10))
})

test_that("random trees: gate table, MOCUS sets, expression and formulas agree", {
  set.seed(20261215)
  for (trial in 1:25) {
    formulas <- random_formulas(sample(3:8, 1L), 6L)
    tree <- fault_tree(formulas)
    x <- random_states(tree$events, n = 64L)
    expected <- eval_formulas(formulas, x)
    g <- as_gate_table(tree)
    expect_well_formed_gate_table(g)
    expect_identical(eval_gate_table(g, x), expected)
    expect_identical(eval_expression(as_expression(tree), x), expected)
    expect_identical(eval_cut_sets(mocus_of(tree), x), expected)
  }
  for (trial in 1:15) {
    formulas <- random_formulas(sample(3:8, 1L), 6L, ops = c("+", "*", "vote", "not", "xor"))
    tree <- fault_tree(formulas)
    x <- random_states(tree$events, n = 64L)
    expect_identical(eval_expression(as_expression(tree), x), eval_formulas(formulas, x))
  }
})

test_that("deep trees convert without deep recursion", {
  n <- 3000L
  formulas <- c(lapply(seq_len(n - 1L), function(i) {
    stats::as.formula(sprintf("G%d ~ G%d * e%d + e%d", i, i + 1L, i, i + 1L), env = globalenv())
  }), list(stats::as.formula(sprintf("G%d ~ e%d + e1", n, n), env = globalenv())))
  tree <- fault_tree(formulas)
  expect_identical(tree$top, "G1")
  g <- as_gate_table(tree)
  expect_well_formed_gate_table(g)
  e <- as_expression(tree)
  x <- random_states(tree$events, n = 32L)
  expect_identical(eval_expression(e, x), eval_gate_table(g, x))
})

test_that("the real trees convert into well-formed inputs that agree with each other", {
  files <- aralia_trees()
  set.seed(7)
  for (name in names(files)) {
    tree <- read_mef(files[[name]], undefined = "basic-event")
    e <- as_expression(tree)
    expect_identical(e$event_names, tree$events)
    # From sparse to dense states, so that the top gate is sometimes true and sometimes false.
    x <- random_states(tree$events, n = 100L, p = seq(0.01, 0.6, length.out = 100L))
    if (!is_coherent(tree)) {
      expect_error(as_gate_table(tree), class = "brackmoor_not_coherent")
      expect_type(eval_expression(e, x), "logical")
      next
    }
    g <- as_gate_table(tree)
    expect_well_formed_gate_table(g)
    expect_identical(g$event_names, tree$events)
    expect_identical(eval_expression(e, x), eval_gate_table(g, x), info = name)
    m <- as_mocus_input(tree)
    ids <- c(m$gate_id, m$child_id)
    expect_true(all(ids >= 1L & ids <= length(m$event_names) + length(m$gate_id)), info = name)
    expect_identical(m$top_id, max(m$gate_id))
  }
})
