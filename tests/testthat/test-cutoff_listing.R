# A cut-off bounds the listing while the sets are made; the result must be
# the whole list cut by value, always: checked against the whole list of
# every method, against enumeration of the tree's states, on a table of edge
# cases and on real trees.

# The sets of `sets` (a cut_sets object) whose probability is at least
# `cutoff`, the product taken event after event as the package takes it.
passing <- function(sets, cutoff, factor = 1) {
  p <- attr(sets, "probabilities")
  value <- vapply(as.list(sets), function(s) factor * Reduce(`*`, p[s], 1), 0)
  as.character(sets)[!(value < cutoff)]
}

# cut_sets() with a cut-off, without its message.
cut_quietly <- function(tree, ...) suppressMessages(cut_sets(tree, ...))

# Random probabilities for the events of `tree`, with the edge values mixed in.
random_probabilities <- function(events, i) {
  p <- stats::setNames(10^-stats::runif(length(events), 0, 4), events)
  if (i %% 7 == 0) p[1] <- 1
  if (i %% 11 == 0) p[length(p)] <- 0
  if (i %% 5 == 0) p[] <- 0.01
  if (i %% 13 == 0) p[] <- 0.9
  p
}

test_that("random trees: the sets above the cut-off are the whole list's that pass it", {
  set.seed(34)
  for (i in 1:120) {
    kinds <- if (i %% 3 == 0) c("and", "or", "vote", "not", "xor") else c("and", "or", "vote")
    gates <- random_gates(sample(3:9, 1), sample(2:7, 1), kinds)
    tree <- gates_tree(gates)
    tree$probabilities <- random_probabilities(tree$events, i)
    cutoff <- 10^-stats::runif(1, 0, 8)
    label <- paste(i, paste(vapply(gates, gate_text, ""), collapse = " | "), "cutoff", cutoff)
    # Enumeration of the states, then the exact product of each set.
    truth <- brute_cut_sets(gates, tree$events)
    value <- vapply(strsplit(truth, "*", fixed = TRUE),
                    function(s) Reduce(`*`, tree$probabilities[s], 1), 0)
    expect_identical(as.character(cut_quietly(tree, cutoff = cutoff)),
                     truth[!(value < cutoff)], info = label)
    for (method in cut_set_methods) {
      for (max_order in c(Inf, 1, 2)) {
        for (type in c("minimal", "prime")) {
          whole <- cut_sets(tree, method = method, max_order = max_order, type = type)
          cut <- cut_quietly(tree, method = method, max_order = max_order, type = type,
                             cutoff = cutoff)
          expect_identical(as.character(cut), passing(whole, cutoff),
                           info = paste(label, method, max_order, type))
        }
      }
    }
  }
})

test_that("edge cases: events that cannot fail or always fail, constant tops, house events", {
  cases <- list(
    # An event that cannot fail is in no set a cut-off keeps.
    list(TOP ~ a * b + c, c(a = 0.1, b = 0.2, c = 0), 1e-9, "a*b"),
    # An event that always fails costs nothing.
    list(TOP ~ a * b + c * d, c(a = 1, b = 0.2, c = 0.1, d = 0.1), 0.05, "a*b"),
    list(TOP ~ a * b * c * d, c(a = 1, b = 1, c = 1, d = 1), 1, "a*b*c*d"),
    # Events that fail more often than not.
    list(TOP ~ vote(2, a, b, c), c(a = 0.9, b = 0.9, c = 0.6), 0.5, c("a*b", "a*c", "b*c")),
    list(TOP ~ vote(2, a, b, c), c(a = 0.9, b = 0.9, c = 0.6), 0.6, "a*b"),
    # Nothing passes; the top event always occurs; it never does.
    list(TOP ~ a * b + c, c(a = 0.1, b = 0.2, c = 0.01), 0.5, character()),
    list(TOP ~ a + not(a), c(a = 0.1), 1, ""),
    list(TOP ~ a * not(a), c(a = 0.1), 1e-9, character()),
    # A cut-off right at a set's value keeps it.
    list(TOP ~ a * b + c, c(a = 0.5, b = 0.25, c = 0.01), 0.125, "a*b"),
    # Complements are dropped: a set's value is that of its failed events.
    list(TOP ~ a * b + not(a) * c, c(a = 0.1, b = 0.2, c = 0.03), 0.025, "c"),
    list(TOP ~ a * b + not(a) * c, c(a = 0.1, b = 0.2, c = 0.03), 0.015, c("c", "a*b"))
  )
  for (case in cases) {
    tree <- fault_tree(case[[1L]], probabilities = case[[2L]])
    for (method in c("auto", cut_set_methods)) {
      expect_identical(as.character(cut_quietly(tree, cutoff = case[[3L]], method = method)),
                       case[[4L]], info = paste(deparse(case[[1L]]), case[[3L]], method))
    }
  }
  # House events are switched before the listing.
  tree <- fault_tree(TOP ~ a * h + b * c, house = c(h = TRUE),
                     probabilities = c(a = 0.01, b = 0.2, c = 0.3))
  expect_identical(as.character(cut_quietly(tree, cutoff = 0.005)), c("a", "b*c"))
  expect_identical(as.character(cut_quietly(tree, cutoff = 0.005, house = c(h = FALSE))),
                   "b*c")
  nothing <- cut_quietly(tree, cutoff = 0.1)
  expect_identical(as.character(nothing), character())
  expect_output(print(nothing), "Cut-off 0.1, applied while the sets were listed: 0 sets kept")
  expect_output(print(nothing), "leave out 100% of it")
})

test_that("max_order and a cut-off together keep the short sets that pass", {
  tree <- fault_tree(TOP ~ a + b * c + d * e * f,
                     probabilities = c(a = 1e-4, b = 0.1, c = 0.1, d = 0.5, e = 0.5, f = 0.5))
  expect_identical(as.character(cut_quietly(tree, cutoff = 1e-3)), c("b*c", "d*e*f"))
  expect_identical(as.character(cut_quietly(tree, cutoff = 1e-3, max_order = 2)), "b*c")
  expect_identical(as.character(cut_quietly(tree, cutoff = 1e-5, max_order = 1)), "a")
})

test_that("the value of a set may carry a factor, for the frequencies of sequences", {
  tree <- brackmoor:::analysis_tree(fault_tree(TOP ~ a * b + c + d * e,
    probabilities = c(a = 0.1, b = 0.2, c = 1e-3, d = 1e-2, e = 1e-3)))
  limits <- list(max_sets = 1e7, max_nodes = 1e7)
  for (factor in c(1, 10, 0.01)) {
    sets <- brackmoor:::listed_cut_sets(tree, "auto", 0L, limits, cutoff = 1e-3, factor = factor)
    whole <- brackmoor:::listed_cut_sets(tree, "auto", 0L, limits)
    expect_identical(as.character(sets), passing(whole, 1e-3, factor), info = factor)
    expect_identical(attr(sets, "truncation")$factor, factor)
  }
  sets <- brackmoor:::listed_cut_sets(tree, "auto", 0L, limits, cutoff = 1e-3, factor = 0)
  expect_length(sets, 0)
})

test_that("the result says how the cut-off was applied, and why when after the listing", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  bounded <- cut_quietly(tree, cutoff = 0.015)
  truncation <- attr(bounded, "truncation")
  expect_null(truncation$after)
  expect_identical(truncation[c("cutoff", "kept")], list(cutoff = 0.015, kept = 1L))
  expect_output(print(bounded), "Cut-off 0.015, applied while the sets were listed: 1 set kept")
  # A cut-off below every set of the tree's events bounds nothing.
  whole <- cut_quietly(tree, cutoff = 1e-300)
  expect_identical(as.character(whole), c("c", "a*b"))
  expect_match(attr(whole, "truncation")$after, "bounds no set")
  expect_output(print(whole), "applied after listing every set")
  # An event without a probability in no set that passes.
  partial <- suppressWarnings(fault_tree(TOP ~ a * b + c * d,
                                         probabilities = c(a = 0.1, b = 0.2, c = 0.5)))
  expect_error(cut_sets(partial, cutoff = 1e-3), "gives none for d",
               class = "brackmoor_bad_probabilities")
  expect_error(cut_sets(fault_tree(TOP ~ a + b), cutoff = 1e-3), "carries none",
               class = "brackmoor_bad_probabilities")
})

test_that("with substitutions on the cut sets the cut-off waits for the substituted sets", {
  # v1 exchanged for x, 20 times as probable: v1*v2 (0.005) becomes x*v2 (0.1).
  file <- mef_text(c(
    '<define-gate name="top"><and><gate name="one"/><gate name="two"/></and></define-gate>',
    '<define-gate name="one"><or><basic-event name="v1"/><basic-event name="p1"/></or></define-gate>',
    '<define-gate name="two"><or><basic-event name="v2"/><basic-event name="p2"/></or></define-gate>',
    sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>',
            c("v1", "p1", "v2", "p2", "x"), c(0.01, 0.1, 0.5, 0.01, 0.2))),
    outside = c('<define-substitution name="swap" type="exchange-event">',
                '<hypothesis><basic-event name="v1"/></hypothesis>',
                '<source><basic-event name="v1"/></source>',
                '<target><basic-event name="x"/></target></define-substitution>'))
  model <- read_mef(file)
  sets <- cut_quietly(model, cutoff = 0.05)
  expect_identical(as.character(sets), c("p1*v2", "v2*x"))
  expect_match(attr(sets, "truncation")$after, "substitutions change the sets")
})

test_that("reaching max_sets under a cut-off says so, and what to raise", {
  tree <- fault_tree(TOP ~ vote(3, a, b, c, d, e, f),
                     probabilities = c(a = 0.1, b = 0.2, c = 0.1, d = 0.2, e = 0.1, f = 0.3))
  for (method in c("auto", "bdd", "bottom-up")) {
    err <- expect_error(cut_sets(tree, cutoff = 1e-4, max_sets = 3, method = method),
                        "under cutoff = 1e-04", class = "brackmoor_limit", info = method)
    expect_match(conditionMessage(err), "Raise max_sets, or raise the cutoff", info = method)
    expect_identical(err$status, "too many sets")
    expect_identical(err$cutoff, 1e-4)
  }
  err <- expect_error(cut_sets(tree, cutoff = 1e-4, max_sets = 3, method = "mocus"),
                      "under cutoff = 1e-04", class = "brackmoor_limit")
  expect_match(conditionMessage(err), "A cut-off does not shorten the expansion")
  expect_error(cut_set_counts(tree, cutoff = 1e-4, max_sets = 3), "cut_set_counts\\(\\)",
               class = "brackmoor_limit")
})

test_that("cut_set_counts() counts by order the sets above the cut-off", {
  set.seed(8)
  for (i in 1:30) {
    tree <- gates_tree(random_gates(sample(3:9, 1), sample(2:6, 1),
                                    c("and", "or", "vote", if (i %% 2) "not")))
    tree$probabilities <- random_probabilities(tree$events, i)
    cutoff <- 10^-stats::runif(1, 0, 6)
    sets <- cut_quietly(tree, cutoff = cutoff)
    counts <- cut_set_counts(tree, cutoff = cutoff)
    orders <- lengths(as.list(sets))
    expect_identical(counts$order, sort(unique(orders)), info = i)
    expect_identical(counts$n, as.double(table(orders)), info = i)
    expect_identical(attr(counts, "truncation")$kept, length(sets), info = i)
  }
  expect_error(cut_set_counts(tree, cutoff = 2), "cut_set_counts\\(\\): cutoff must be",
               class = "brackmoor_bad_argument")
})

test_that("the aralia trees: the sets above a cut-off are the whole list's that pass it", {
  expected <- aralia_expected()
  for (name in c("baobab1", "das9205")) {
    tree <- aralia_tree(expected[expected$tree == name, ], probabilities = TRUE)
    whole <- cut_sets(tree)
    for (cutoff in c(1e-6, 1e-9, 1e-12)) {
      sets <- cut_quietly(tree, cutoff = cutoff)
      expect_identical(as.character(sets), passing(whole, cutoff), info = paste(name, cutoff))
      expect_equal(attr(sets, "top_probability"), expected$p_exact[expected$tree == name],
                   tolerance = 1e-12)
    }
  }
})

test_that("hard aralia trees: the cut-off lists what a whole list up to its order would keep", {
  dir <- aralia_dir()
  read <- function(name) read_mef(file.path(dir, paste0(name, c(".xml", "-p.xml"))))
  # Every event of edfpa14b has probability 0.01: the sets of order 3 pass
  # 1e-6 (their product rounds above it), those of order 4 do not.
  edfpa14b <- read("edfpa14b")
  sets <- cut_quietly(edfpa14b, cutoff = 1e-6)
  expect_identical(as.character(sets), as.character(cut_sets(edfpa14b, max_order = 3)))
  expect_output(print(sets), "Cut-off 1e-06, applied while the sets were listed: 112,798 sets")
  # isp9602: probabilities from 0.0012 to 0.05, so no set of more than six
  # events passes 1e-9.
  isp9602 <- read("isp9602")
  sets <- cut_quietly(isp9602, cutoff = 1e-9)
  expect_identical(as.character(sets), passing(cut_sets(isp9602, max_order = 6), 1e-9))
  expect_lt(attr(sets, "truncation")$listed, 2e5)
})
