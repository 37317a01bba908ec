test_that("formulas build a tree: gates on the left, events everywhere else", {
  tree <- fault_tree(TOP ~ PUMPS + VALVES, PUMPS ~ pump_a * pump_b,
                     VALVES ~ vote(2, v1, v2, v3))
  expect_s3_class(tree, "fault_tree")
  expect_identical(tree$top, "TOP")
  expect_identical(tree$gates, c("TOP", "PUMPS", "VALVES"))
  expect_identical(tree$events, c("pump_a", "pump_b", "v1", "v2", "v3"))
  expect_null(tree$probabilities)
  expect_true(is_coherent(tree))

  # Synonyms, nesting, chains and a list of formulas give the same structure.
  same <- list(
    fault_tree(list(TOP ~ PUMPS | VALVES, PUMPS ~ and(pump_a, pump_b)),
               VALVES ~ atleast(2, v1, v2, v3)),
    fault_tree(TOP ~ pump_a * pump_b + vote(2, v1, v2, v3))
  )
  for (other in same) {
    expect_identical(deparse(as_expression(other)$expr),
                     deparse(as_expression(tree)$expr))
  }
  long <- fault_tree(stats::as.formula(paste("TOP ~", paste0("e", 1:2000, collapse = " + "))))
  expect_identical(length(long$events), 2000L)
  expect_identical(long$nodes$op, "or")

  # Nested operands of the same operator are merged.
  expect_identical(as_expression(fault_tree(G ~ (a + b) + (c + d)))$expr,
                   str2lang("a + b + c + d"))
  expect_false(is_coherent(fault_tree(G ~ a * !b)))
  expect_identical(fault_tree(G ~ .hidden + `with space`)$events, c(".hidden", "with space"))

  # Constants in several gates are nodes of distinct names.
  constants <- fault_tree(TOP ~ A + B, A ~ x + 0, B ~ y * 0 + z * 0)
  expect_identical(anyDuplicated(constants$nodes$name), 0L)
  expect_equal(as.numeric(probability(constants, p = c(x = 0.1, y = 0.2, z = 0.3))), 0.1)
})

test_that("a data frame with one row per gate builds the same tree", {
  df <- data.frame(name = c("TOP", "PUMPS", "VALVES"), type = c("or", "and", "atleast"),
                   k = c(NA, NA, 2), stringsAsFactors = FALSE)
  df$inputs <- list(c("PUMPS", "VALVES"), c("pump_a", "pump_b"), c("v1", "v2", "v3"))
  tree <- fault_tree(TOP ~ PUMPS + VALVES, PUMPS ~ pump_a * pump_b,
                     VALVES ~ vote(2, v1, v2, v3))
  expect_identical(fault_tree(df), tree)
  df$inputs <- c("PUMPS, VALVES", "pump_a pump_b", "v1,v2,v3")
  expect_identical(fault_tree(df), tree)
  df$type[3] <- "VOTE"
  expect_identical(fault_tree(df), tree)
})

test_that("top chooses among several candidates and drops what it does not reach", {
  expect_error(fault_tree(A ~ x + y, B ~ y * z), "2 gates that no other gate uses (A, B)",
               fixed = TRUE, class = "brackmoor_tree_error")
  b <- expect_warning(fault_tree(A ~ x + y, B ~ y * z, top = "B"),
                      "not under the top gate B were left out of the tree, with all that only they use: A",
                      fixed = TRUE, class = "brackmoor_assumption")
  expect_identical(b$top, "B")
  expect_identical(b$gates, "B")
  expect_identical(b$events, c("y", "z"))
  expect_error(fault_tree(A ~ x, top = "x"), "the top gate \"x\" is not a gate",
               class = "brackmoor_tree_error")
})

test_that("probabilities are matched to the events", {
  tree <- expect_warning(fault_tree(TOP ~ a * b + c, probabilities = c(c = 0.3, a = 0.1)),
                         "basic events of their own: b.", fixed = TRUE,
                         class = "brackmoor_assumption")
  expect_identical(tree$probabilities, c(a = 0.1, b = NA, c = 0.3))
  cases <- list(
    list(c(a = 1.2), "probability of basic event a is 1.2"),
    list(c(a = NA_real_), "probability of basic event a is NA"),
    list(c(q = 0.1), "q, which is not a basic event"),
    list(c(TOP = 0.1), "TOP, which is a gate"),
    list(0.1, "named by basic event")
  )
  for (case in cases) {
    expect_error(fault_tree(TOP ~ a * b, probabilities = case[[1L]]), case[[2L]],
                 fixed = TRUE, class = "brackmoor_tree_error")
  }
})

test_that("construction errors name the gate and have a class", {
  df_bad <- data.frame(name = "G", type = "nandor", inputs = "a b")
  cases <- list(
    list(list(G ~ a + b, G ~ c), "gate G is defined twice"),
    list(list(G ~ a + H, H ~ b * G), "gate G is its own input (G -> H -> G)"),
    list(list(TOP ~ G, G ~ a + G), "gate G is its own input (G -> G)"),
    list(list(TOP ~ G, G ~ H * (a + K), H ~ b, K ~ c + G), "gate G is its own input (G -> K -> G)"),
    list(list(G ~ vote(4, a, b, c)), "gate G: the vote threshold 4 is outside 1..3"),
    list(list(G ~ vote(0, a, b)), "gate G: the vote threshold 0 is outside 1..2"),
    list(list(G ~ vote(-1, a, b)), "gate G: the vote threshold -1 is outside 1..2"),
    list(list(G ~ vote(1.5, a, b)), "gate G: the vote threshold must be a whole number"),
    list(list(G ~ vote(k, a, b)), "gate G: the vote threshold must be a whole number"),
    list(list(G ~ a - b), "gate G: unknown operator -"),
    list(list(G ~ f(a)), "gate G: unknown operator f"),
    list(list(G ~ not(a, b)), "gate G: not() takes exactly one input"),
    list(list(G ~ xor(a)), "gate G: xor() takes at least two inputs, not 1"),
    list(list(G ~ iff(a, b, c)), "gate G: iff() takes exactly two inputs, not 3"),
    list(list(G ~ cardinality(2, 1, a, b)), "gate G: cardinality(2, 1, ...) needs 0 <= min <= max <= 2"),
    list(list(G ~ a + 2), "gate G: only names, 0/1 and operators may appear"),
    list(list(G ~ vote(, a, b)), "gate G: an input is missing in vote(, a, b)"),
    list(list(~ a + b), "must be a two-sided formula"),
    list(list(G + H ~ a), "must be a single gate name"),
    list(list(), "needs at least one gate"),
    list(list(df_bad), "gate G: unknown type \"nandor\""),
    list(list(data.frame(name = "G", inputs = "a")), "lacks the column(s) type"),
    list(list(data.frame(name = "G", type = "atleast", k = 3, inputs = "a b")),
         "gate G: the vote threshold 3 is outside 1..2")
  )
  # Inputs that would change the tree without a word: a list entry holding
  # two names, a missing name, a threshold on a gate that takes none, two
  # columns for one field, values named twice or naming nothing.
  gates_df <- function(inputs, ...) {
    df <- data.frame(name = c("TOP", "G"), type = c("or", "and"), ...,
                     stringsAsFactors = FALSE)
    df$inputs <- inputs
    df
  }
  cases <- c(cases, list(
    list(list(gates_df(list("G, tank", c("a", "b")))),
         "gate TOP: the input \"G, tank\" holds a separator; in a list column give one name per element, e.g. c(\"G\", \"tank\")"),
    list(list(gates_df(list(c("G", "x;y"), c("a", "b")))), "the input \"x;y\" holds a separator"),
    list(list(gates_df(list(c("G", NA), c("a", "b")))), "gate TOP: input 2 is missing (NA or empty)"),
    list(list(gates_df(list(c("G", "t"), c("a", "")))), "gate G: input 2 is missing"),
    list(list(gates_df(list(c("G", "t"), list("a", "b")))), "gate G: its inputs must be a vector of names"),
    list(list(gates_df(list(c("G", "t"), c("a", "b")), k = c(2, NA))),
         "gate TOP: a threshold is given for a or gate, which takes none"),
    list(list(gates_df(list(c("G", "t"), c("a", "b")), kind = "or")),
         "has both the columns type and kind; keep one of them"),
    list(list(data.frame(name = "G", type = "atleast", k = 1, max = 2, inputs = "a b")),
         "gate G: a maximum is given for a atleast gate"),
    list(list(G ~ a + b, probabilities = c(a = 0.1, b = 0.2, a = 0.3)),
         "the probability of basic event a is given twice"),
    list(list(G ~ a + h, house = c(h = TRUE, h = FALSE)), "each name once"),
    list(list(G ~ a + maintenance, house = c(maintenanse = TRUE)),
         "house names maintenanse, which no gate uses")
  ))
  for (case in cases) {
    expect_error(do.call(fault_tree, case[[1L]]), case[[2L]], fixed = TRUE,
                 class = "brackmoor_tree_error")
  }
  # A gate cycle with no top is reported as the cycle.
  expect_error(fault_tree(A ~ B, B ~ A), "gate A is its own input (A -> B -> A)", fixed = TRUE)
  expect_error(is_coherent(list()), "tree must be a fault tree", class = "brackmoor_bad_argument")
})

test_that("print and summary show the top gate, gate kinds, events, coherence and sharing", {
  tree <- expect_warning(fault_tree(TOP ~ G * c + G * d + H, G ~ a + b, H ~ vote(2, a, b, c),
                                    probabilities = c(a = 0.1, b = 0.2)),
                         "their own: d.", fixed = TRUE, class = "brackmoor_assumption")
  s <- summary(tree)
  expect_s3_class(s, "summary.fault_tree")
  expect_identical(s$top, "TOP")
  expect_identical(s$n_gates, 3L)
  expect_identical(s$gates_by_kind, c(or = 2L, atleast = 1L))
  expect_identical(s$n_events, 4L)
  expect_true(s$coherent)
  expect_identical(s$shared_gates, "G")
  # print shows the gates as written, summary what the tree holds.
  expect_output(print(tree), "<fault_tree> top gate TOP: 3 gates, 4 basic events", fixed = TRUE)
  expect_output(print(tree), "H ~ vote(2, a, b, c)", fixed = TRUE)
  expect_output(print(summary(tree)), "gates:        3 (or 2, atleast 1)", fixed = TRUE)
  expect_output(print(summary(tree)), "basic events: 4")
  expect_output(print(summary(tree)), "coherent:     yes")
  expect_output(print(summary(tree)), "shared gates: 1 (G)", fixed = TRUE)
  expect_output(print(summary(tree)), "probabilities: 2 of 4 basic events")
  expect_output(print(summary(fault_tree(T ~ xor(a, b)))), "coherent:     no")
  expect_output(expect_invisible(print(tree)))
})

test_that("what is legitimate but suspicious is built with a warning naming the assumption", {
  # A misspelt event in a tree given probabilities: used once, known nowhere.
  expect_warning(
    tree <- fault_tree(TOP ~ pump_a * pmup_b + pump_b * valve, probabilities =
                         c(pump_a = 0.1, pump_b = 0.1, valve = 0.01)),
    "events with no probability, each used only once, were taken as basic events of their own: pmup_b.",
    fixed = TRUE, class = "brackmoor_assumption")
  expect_identical(tree$events, c("pump_a", "pmup_b", "pump_b", "valve"))
  # A misspelt gate reference: the gate meant is left out when top is given.
  w <- tryCatch(fault_tree(TOP ~ PUMPS + VALVSE, PUMPS ~ a * b, VALVES ~ c + d, top = "TOP"),
                brackmoor_warning = function(w) w)
  expect_s3_class(w, c("brackmoor_assumption", "brackmoor_warning", "warning"))
  expect_identical(w$gates, "VALVES")
  # The data frame of the first finding: gate G and event tank, now written
  # as two names, make the tree that was meant.
  df <- data.frame(name = c("TOP", "G"), type = c("or", "and"), stringsAsFactors = FALSE)
  df$inputs <- list(c("G", "tank"), c("a", "b"))
  expect_identical(fault_tree(df)$events, c("tank", "a", "b"))
  # Normal use says nothing: no probabilities at all, every event given one,
  # events used twice, or a top that leaves nothing out.
  expect_silent(fault_tree(TOP ~ a * b + c))
  expect_silent(fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.3)))
  expect_silent(fault_tree(TOP ~ a * b + a * c, probabilities = c(b = 0.2, c = 0.3)))
  expect_silent(fault_tree(TOP ~ G + c, G ~ a * b, top = "TOP"))
  # Picking a part of a larger model is legitimate, and says what it leaves out.
  expect_warning(fault_tree(TOP ~ G + c, G ~ a * b, top = "G"), "the top gate G .* TOP\\.",
                 class = "brackmoor_assumption")
})

test_that("a formula nested 1,000 levels deep is built and analysed by every function", {
  # TOP = (...((a + b1) * c1 + b2) * c2 ... + b_n) * c_n: its minimal cut
  # sets are {b_i, c_i, ..., c_n} and {a, c_1, ..., c_n}.
  n <- 1000
  e <- quote(a)
  for (i in seq_len(n)) {
    e <- call("*", call("(", call("+", e, as.name(paste0("b", i)))), as.name(paste0("c", i)))
  }
  tree <- fault_tree(stats::as.formula(call("~", quote(TOP), e)))
  expect_identical(length(tree$events), 2001L)
  expected_counts <- data.frame(order = 2:(n + 1L), n = c(rep(1, n - 1L), 2))
  expect_identical(without_method(cut_set_counts(tree)), expected_counts)
  sets <- cut_sets(tree)
  expect_identical(as.character(sets)[1:2], c(paste0("b", n, "*c", n), paste0("b", n - 1, "*c", n - 1, "*c", n)))
  for (method in c("bottom-up", "mocus")) {
    expect_identical(as.character(cut_sets(tree, method = method)), as.character(sets))
  }
  p <- stats::setNames(rep(0.5, length(tree$events)), tree$events)
  expected <- 0.5
  for (i in seq_len(n)) expected <- (1 - (1 - expected) * 0.5) * 0.5
  expect_equal(without_method(probability(tree, p)), expected, tolerance = 1e-12)
  expect_equal(probability(tree, p, method = "table"), expected, tolerance = 1e-12)
  expect_output(print(tree), "<fault_tree> top gate TOP: 1 gate, 2,001 basic events", fixed = TRUE)
  expect_identical(summary(tree)$n_events, 2001L)
  expect_identical(nrow(as.data.frame(tree)), 2000L)
  expect_true(is_coherent(tree))
})
