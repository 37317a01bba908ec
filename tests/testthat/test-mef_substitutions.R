# Substitutions: declarative ones as constraints on the top (exact, against
# enumeration), non-declarative ones on the cut sets (by hand).

# Two trains of a valve and a pump each; `substitutions` (XML) beside them;
# events r and x exist for targets.
two_trains <- function(substitutions, p = c(v1 = 0.5, p1 = 0.7, v2 = 0.5, p2 = 0.7, r = 0.1, x = 0.2)) {
  mef_text(c(
    '<define-gate name="top"><and><gate name="one"/><gate name="two"/></and></define-gate>',
    '<define-gate name="one"><or><basic-event name="v1"/><basic-event name="p1"/></or></define-gate>',
    '<define-gate name="two"><or><basic-event name="v2"/><basic-event name="p2"/></or></define-gate>',
    sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>', names(p), p)),
    outside = substitutions)
}

substitution <- function(name, hypothesis, target, source = NULL, type = NULL) {
  c(sprintf('<define-substitution name="%s"%s>', name,
            if (is.null(type)) "" else sprintf(' type="%s"', type)),
    paste0("<hypothesis>", hypothesis, "</hypothesis>"),
    if (!is.null(source)) paste0("<source>", source, "</source>"),
    paste0("<target>", target, "</target>"), "</define-substitution>")
}

ev <- function(...) paste0('<basic-event name="', c(...), '"/>', collapse = "")

test_that("declarative substitutions are constraints: exact against enumeration", {
  p <- c(v1 = 0.5, p1 = 0.7, v2 = 0.5, p2 = 0.7, r = 0.1, x = 0.2)
  states <- all_states(names(p))
  weight <- apply(states, 1L, function(s) prod(ifelse(s, p, 1 - p)))
  trains <- (states[, "v1"] | states[, "p1"]) & (states[, "v2"] | states[, "p2"])
  both_pumps <- states[, "p1"] & states[, "p2"]
  cases <- list(
    # a delete term: both pumps never fail together
    list(substitution("d", paste0("<and>", ev("p1", "p2"), "</and>"), '<constant value="false"/>',
                      type = "delete-terms"),
         trains & !both_pumps, c("v1*v2", "v1*p2", "p1*v2")),
    # a recovery rule: when both pumps fail, the top needs r too
    list(substitution("rec", paste0("<and>", ev("p1", "p2"), "</and>"), ev("r"),
                      type = "recovery-rule"),
         trains & (!both_pumps | states[, "r"]), c("v1*v2", "v1*p2", "p1*v2", "p1*p2*r")))
  for (case in cases) {
    model <- read_mef(two_trains(case[[1L]]))
    expect_equal(without_method(probability(model)), sum(weight[case[[2L]]]), tolerance = 1e-12)
    expect_setequal(as.character(cut_sets(model)), case[[3L]])
    expect_identical(model$top, "top")
  }
  # Without substitutions: 4 cut sets, P = 0.85^2.
  expect_equal(without_method(probability(read_mef(two_trains(character())))), 0.7225)
})

test_that("non-declarative substitutions act on the cut sets; probabilities come from them", {
  exchange <- substitution("swap", ev("v1"), ev("x"), source = ev("v1"), type = "exchange-event")
  recovery <- substitution("rec", paste0("<and>", ev("p1", "p2"), "</and>"), ev("r"),
                           source = ev("p2"), type = "recovery-rule")
  model <- read_mef(two_trains(c(exchange, recovery)))
  sets <- cut_sets(model)
  # {v1 v2, v1 p2, p1 v2, p1 p2}: v1 becomes x, then p1 p2 becomes p1 r.
  expect_setequal(as.character(sets), c("v2*x", "p2*x", "p1*v2", "p1*r"))
  expect_identical(attr(sets, "substitutions"), c("swap", "rec"))
  expect_true(any(grepl("after the substitutions swap, rec", capture.output(print(sets)))))
  set_p <- c(0.5 * 0.2, 0.7 * 0.2, 0.7 * 0.5, 0.7 * 0.1)
  got <- probability(model)
  expect_equal(as.vector(got), 1 - prod(1 - set_p))
  expect_identical(attr(got, "method"), "mcub")
  expect_identical(attr(got, "substitutions"), c("swap", "rec"))
  expect_equal(as.vector(probability(model, method = "rare-event")), sum(set_p))
  expect_identical(cut_set_counts(model), data.frame(order = 2L, n = 4))
  expect_warning(importance(model), "the substitutions swap, rec act on the minimal cut sets",
                 class = "brackmoor_assumption")
  # Minimised again: v1 exchanged for p1 makes two sets of the four.
  merged <- read_mef(two_trains(substitution("s", ev("v1"), ev("p1"), source = ev("v1"))))
  expect_identical(as.character(cut_sets(merged)), c("p1*v2", "p1*p2"))
  # A constant false target deletes the sets where the hypothesis holds.
  gone <- read_mef(two_trains(substitution("s", paste0("<and>", ev("v1", "v2"), "</and>"),
                                           '<constant value="false"/>', source = ev("v1"))))
  expect_setequal(as.character(cut_sets(gone)), c("v1*p2", "p1*v2", "p1*p2"))
})

test_that("substitutions that do not fit their form are refused at their element", {
  h <- ev("p1")
  cases <- list(
    list(substitution("s", h, ev("r"), type = "delete-terms"), "define-substitution",
         "a substitution of type delete-terms has no <source> and the target"),
    list(substitution("s", h, ev("r"), type = "exchange-event"), "define-substitution",
         "a substitution of type exchange-event has a <source>"),
    list(substitution("s", h, '<constant value="false"/>', type = "recovery-rule"),
         "define-substitution", "a substitution of type recovery-rule has a basic event"),
    list(substitution("s", h, ev("r"), type = "swap"), "define-substitution", "type must be one of"),
    list(substitution("s", '<gate name="one"/>', ev("r")), "gate",
         "a hypothesis is a formula over basic events"),
    list(substitution("s", h, ev("nowhere")), "basic-event", "basic event nowhere is defined nowhere"),
    list(substitution("s", paste0("<xor>", h, "</xor>"), ev("r"), source = h), "hypothesis",
         "in the hypothesis, xor() takes at least two inputs, not 1."),
    list(substitution("s", paste0("<imply>", h, "</imply>"), '<constant value="false"/>'),
         "hypothesis", "in the hypothesis, imply() takes exactly two inputs, not 1."),
    list(substitution("s", paste0('<cardinality min="2" max="1">', ev("p1", "p2"), "</cardinality>"),
                      ev("r")), "hypothesis", "in the hypothesis, cardinality(2, 1, ...) needs"),
    list(substitution("s", h, paste0(ev("r"), ev("x"))), "target", "a <target> holds one basic event"),
    list(c(substitution("s", h, ev("r")), substitution("s", h, ev("x"))), "define-substitution",
         "the substitution s is defined twice"),
    list(c('<define-substitution name="s"><target><basic-event name="r"/></target></define-substitution>'),
         "define-substitution", "a substitution holds one <hypothesis>")
  )
  for (case in cases) {
    err <- expect_error(read_mef(two_trains(case[[1L]])), case[[3L]], fixed = TRUE,
                        class = "brackmoor_mef_error", info = case[[3L]])
    expect_identical(err$element, case[[2L]], info = case[[3L]])
    expect_true(is.integer(err$line) && err$line > 10L, info = case[[3L]])
  }
})

test_that("the constraint step takes any fault tree", {
  tree <- fault_tree(TOP ~ vote(2, a, b, c), probabilities = c(a = 0.1, b = 0.2, c = 0.3))
  delete <- list(name = "d", declarative = TRUE, target = FALSE,
                 hypothesis = formula_op("and", list(formula_leaf("b", "event"),
                                                     formula_leaf("c", "event"))))
  constrained <- apply_substitution_constraints(tree, list(delete))
  expect_null(fault_tree_problem(constrained))
  expect_identical(as.character(cut_sets(constrained)), c("a*b", "a*c"))
  states <- all_states(c("a", "b", "c"))
  p <- c(a = 0.1, b = 0.2, c = 0.3)
  weight <- apply(states, 1L, function(s) prod(ifelse(s, p, 1 - p)))
  kept <- rowSums(states) >= 2 & !(states[, "b"] & states[, "c"])
  expect_equal(without_method(probability(constrained)), sum(weight[kept]))
})

test_that("cut sets of constrained trees: from the tree's own sets as by the diagram, on random trees", {
  set.seed(23)
  for (i in 1:25) {
    tree <- gates_tree(random_gates(6, 4))
    pick <- function(k) formula_leaf(sample(tree$events, 1), "event")
    hypothesis <- formula_op(sample(c("and", "or"), 1), list(pick(), pick(), pick()))
    hypothesis$args <- hypothesis$args[!duplicated(vapply(hypothesis$args, `[[`, "", "name"))]
    hyp_events <- vapply(hypothesis$args, `[[`, "", "name")
    target <- if (i %% 2 == 0) FALSE else sample(c(setdiff(tree$events, hyp_events), "r"), 1)
    constrained <- apply_substitution_constraints(
      tree, list(list(name = "s", declarative = TRUE, target = target, hypothesis = hypothesis)))
    expect_true(constraints_on_cut_sets(constrained))
    # A prepared tree goes through the diagram of the non-coherent tree.
    by_diagram <- cut_sets(analysis_tree(constrained))
    expect_identical(as.character(cut_sets(constrained)), as.character(by_diagram), info = i)
    expect_identical(as.character(cut_sets(constrained, max_order = 2)),
                     as.character(by_diagram)[lengths(as.list(by_diagram)) <= 2], info = i)
  }
})

# ---- Non-coherent trees, against enumeration ----------------------------------------

# The third round of hostile models (../shared/hostile-3), read at run time.
hostile_3_model <- function(file) {
  path <- file.path(testthat::test_path(), "..", "..", "..", "shared", "hostile-3", file)
  if (!file.exists(path)) skip("the hostile-3 models are not available")
  read_mef(path)
}

test_that("a recovery target the tree needs working: no cut set, by every method and kind", {
  # TOP = a b not(r) with b -> r: the constrained top never occurs.
  model <- hostile_3_model("subst_recovery_noncoherent.xml")
  for (method in c("auto", cut_set_methods)) {
    for (type in c("minimal", "prime")) {
      expect_identical(as.character(cut_sets(model, method = method, type = type)), character(),
                       info = paste(method, type))
    }
  }
  expect_identical(nrow(cut_set_counts(model)), 0L)
  expect_identical(without_method(probability(model)), 0)
  # With a source substitution beside it, the probability from the (no) sets.
  mixed <- hostile_3_model("subst_mixed_wrong_probability.xml")
  expect_identical(as.character(cut_sets(mixed)), character())
  expect_identical(as.vector(probability(mixed)), 0)
  # The exchange of a for x on a sequence's sets: G = a b + c fails as c or b x.
  sequences <- hostile_3_model("subst_source_sequences.xml")
  expect_setequal(as.character(cut_sets(sequences, sequence = "FAIL")), c("IE*c", "IE*b*x"))
  expect_equal(as.vector(probability(sequences, sequence = "FAIL")), 1 - 0.9 * (1 - 0.4 * 0.01))
})

# A hypothesis drawn over `events`: an event, or an and, or, not, xor or
# atleast of smaller ones (no event twice among the arguments of one); as
# list(op, k, args) with leaves as names.
random_hypothesis <- function(events, depth = 2L) {
  if (depth == 0L || runif(1) < 0.35) return(sample(events, 1L))
  op <- sample(c("and", "or", "not", "xor", "atleast"), 1L)
  n <- switch(op, not = 1L, xor = 2L, atleast = 3L, sample(2:3, 1L))
  repeat {
    args <- lapply(seq_len(n), function(i) random_hypothesis(events, depth - 1L))
    leaves <- unlist(Filter(is.character, args))
    # A formula takes each argument once.
    if (!anyDuplicated(leaves)) return(list(op = op, k = 2L, args = args))
  }
}

hypothesis_xml <- function(h) {
  if (is.character(h)) return(ev(h))
  tag <- if (h$op == "atleast") sprintf('atleast min="%d"', h$k) else h$op
  sprintf("<%s>%s</%s>", tag, paste(vapply(h$args, hypothesis_xml, ""), collapse = ""), h$op)
}

# The hypothesis on each row of `states`.
hypothesis_truth <- function(h, states) {
  if (is.character(h)) return(states[, h])
  m <- vapply(h$args, hypothesis_truth, logical(nrow(states)), states = states)
  m <- matrix(m, nrow = nrow(states))
  switch(h$op, and = rowSums(m) == ncol(m), or = rowSums(m) > 0, not = !m[, 1L],
         xor = rowSums(m) %% 2L == 1L, atleast = rowSums(m) >= h$k)
}

# A substitution of each kind over the tree's events and r, the event that
# only targets bring in: list(kind, hypothesis, source, target (an event
# name or FALSE / TRUE)) and its XML.
random_substitution <- function(name, events, kind) {
  h <- random_hypothesis(events)
  target <- switch(kind, `delete-terms` = FALSE, `to-true` = TRUE, sample(c(events, "r"), 1L))
  if (kind == "delete-source") target <- FALSE
  source <- if (kind %in% c("recovery-source", "exchange-event", "delete-source", "to-true")) {
    unique(sample(events, sample(1:2, 1L)))
  }
  type <- switch(kind, `delete-terms` = "delete-terms", recovery = , `recovery-source` = "recovery-rule",
                 `exchange-event` = "exchange-event", NULL)
  target_xml <- if (is.logical(target)) sprintf('<constant value="%s"/>', tolower(target)) else ev(target)
  list(declarative = is.null(source), hypothesis = h, source = source, target = target,
       xml = substitution(name, hypothesis_xml(h), target_xml,
                          source = if (!is.null(source)) ev(source), type = type))
}

# A random tree (with not and xor when `negations`) and substitutions of the
# `kinds`, as an MEF file and as what the oracle needs.
random_substituted_model <- function(kinds, negations) {
  n_events <- sample(3:5, 1L)
  gates <- random_gates(n_events, sample(2:4, 1L),
                        c("and", "or", "vote", if (negations) c("not", "xor")))
  gates <- lapply(gates, function(g) {
    g$inputs <- unique(g$inputs)
    if (g$kind == "xor" && length(g$inputs) < 2L) g$kind <- "or"
    if (g$kind == "vote" && g$k <= 1L) g$kind <- "or"
    if (g$kind == "vote" && g$k >= length(g$inputs)) g$kind <- "and"
    g
  })
  # Events the tree may not use are still the model's, for the substitutions.
  events <- paste0("e", seq_len(n_events))
  p <- stats::setNames(round(runif(length(events) + 1L, 0.05, 0.6), 3), c(events, "r"))
  subs <- lapply(seq_along(kinds), function(i) random_substitution(paste0("S", i), events, kinds[i]))
  gate_xml <- vapply(gates, function(g) {
    kind <- if (g$kind == "vote") sprintf('atleast min="%d"', g$k) else g$kind
    inputs <- vapply(g$inputs, function(x) {
      if (startsWith(x, "G")) sprintf('<gate name="%s"/>', x) else ev(x)
    }, "")
    sprintf('<define-gate name="%s"><%s>%s</%s></define-gate>', g$name, kind,
            paste(inputs, collapse = ""), sub(" .*", "", kind))
  }, "")
  event_xml <- sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>',
                       names(p), p)
  file <- mef_text(c(gate_xml, event_xml), outside = unlist(lapply(subs, `[[`, "xml")))
  list(file = file, gates = gates, p = p, subs = subs)
}

# The oracle: every state of the events, the tree ANDed with the
# declarative constraints not(H) or t.
constrained_truth <- function(m, states) {
  truth <- gates_truth(m$gates, states)
  for (s in Filter(function(s) s$declarative, m$subs)) {
    t <- if (is.logical(s$target)) rep(s$target, nrow(states)) else states[, s$target]
    truth <- truth & (!hypothesis_truth(s$hypothesis, states) | t)
  }
  truth
}

# The non-declarative substitutions applied to the sets `sets` (character
# vectors; literals not(e) of prime implicants count as working events),
# in the order written, then the sets minimised.
substituted_by_hand <- function(sets, m, events) {
  for (s in Filter(function(s) !s$declarative, m$subs)) {
    sets <- lapply(sets, function(set) {
      if (is.null(set)) return(NULL)
      state <- matrix(events %in% set, 1L, dimnames = list(NULL, events))
      if (!hypothesis_truth(s$hypothesis, state)) return(set)
      if (isFALSE(s$target)) return(NULL)
      set <- setdiff(set, s$source)
      if (isTRUE(s$target)) return(set)
      if (sprintf("not(%s)", s$target) %in% set) NULL else union(set, s$target)
    })
  }
  sets <- unique(lapply(Filter(Negate(is.null), sets), sort))
  sets[!vapply(sets, function(a) any(vapply(sets, function(b) {
    length(b) < length(a) && all(b %in% a)
  }, NA)), NA)]
}

set_keys <- function(sets) sort(vapply(sets, function(s) paste(sort(s), collapse = "*"), ""))

split_sets <- function(strings) lapply(strings, function(s) if (nzchar(s)) strsplit(s, "*", fixed = TRUE)[[1L]] else character())

test_that("random non-coherent trees with substitutions of every kind: enumeration agrees", {
  set.seed(37)
  declarative <- c("delete-terms", "recovery")
  others <- c("recovery-source", "exchange-event", "delete-source", "to-true")
  for (i in 1:36) {
    mixed <- i %% 3L != 0L
    kinds <- c(sample(declarative, sample(0:2, 1L), replace = TRUE),
               if (mixed) sample(others, sample(1:2, 1L), replace = TRUE))
    if (!length(kinds)) kinds <- "recovery"
    m <- random_substituted_model(sample(kinds), negations = i %% 4L != 0L)
    model <- suppressWarnings(read_mef(m$file))
    states <- all_states(names(m$p))
    truth <- constrained_truth(m, states)
    label <- paste(c(vapply(m$gates, gate_text, ""), kinds), collapse = " | ")
    expected <- substituted_by_hand(split_sets(minimal_failing_states(states, truth)), m,
                                    names(m$p))
    for (method in cut_set_methods) {
      got <- cut_sets(model, method = method)
      expect_identical(set_keys(as.list(got)), set_keys(expected), info = paste(method, label))
    }
    sizes <- lengths(expected)
    short <- cut_sets(model, max_order = 2)
    expect_identical(set_keys(as.list(short)), set_keys(expected[sizes <= 2]), info = label)
    counts <- cut_set_counts(model)
    expect_identical(rep(counts$order, counts$n), sort(sizes), info = label)
    primes <- split_sets(prime_implicants_of_states(states, truth))
    literal_states <- c(rbind(names(m$p), sprintf("not(%s)", names(m$p))))
    expect_identical(set_keys(as.list(cut_sets(model, type = "prime"))),
                     set_keys(substituted_by_hand(primes, m, literal_states)), info = label)
    got_p <- probability(model)
    if (mixed) {
      set_p <- vapply(expected, function(s) prod(m$p[s]), 0)
      expect_equal(as.vector(got_p), 1 - prod(1 - set_p), tolerance = 1e-12, info = label)
      expect_identical(attr(got_p, "method"), "mcub")
    } else {
      weight <- apply(states, 1L, function(s) prod(ifelse(s, m$p, 1 - m$p)))
      expect_equal(without_method(got_p), sum(weight[truth]), tolerance = 1e-12, info = label)
    }
  }
})

test_that("substitutions on the sets: shortened sets within max_order, prime implicants' working events", {
  events <- c(a = 0.1, b = 0.2, c = 0.3, d = 0.4, e = 0.5, f = 0.6, g = 0.7, r = 0.05)
  model <- function(top, subs) {
    read_mef(mef_text(c(sprintf('<define-gate name="TOP">%s</define-gate>', top),
                        sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>',
                                names(events), events)), outside = subs))
  }
  long <- paste0("<or><and>", ev("a", "b", "c"), "</and><and>", ev("d", "e", "f", "g"), "</and></or>")
  a_or_b_not_r <- paste0("<or><and>", ev("a"), "<not>", ev("r"), "</not></and>", ev("b"), "</or>")
  recover_ab <- substitution("s", paste0("<and>", ev("a", "b"), "</and>"), ev("r"),
                             source = ev("a", "b"), type = "recovery-rule")
  a_for_r <- substitution("s", ev("a"), ev("r"), source = ev("a"), type = "exchange-event")
  cases <- list(
    # a*b*c loses a and b: of order 2, it is listed under max_order = 2.
    list(long, recover_ab, list(max_order = 2), "c*r"),
    list(long, recover_ab, list(), c("c*r", "d*e*f*g")),
    # a*not(r) with a exchanged for r asks r to fail and work: no implicant.
    list(a_or_b_not_r, a_for_r, list(type = "prime"), "b"),
    list(a_or_b_not_r, a_for_r, list(), c("r", "b")))
  for (case in cases) {
    m <- model(case[[1L]], case[[2L]])
    info <- paste(case[[1L]], deparse(case[[3L]]))
    for (method in cut_set_methods) {
      sets <- do.call(cut_sets, c(list(m, method = method), case[[3L]]))
      expect_identical(as.character(sets), case[[4L]], info = paste(method, info))
    }
    counts <- do.call(cut_set_counts, c(list(m), case[[3L]]))
    expect_equal(sum(counts$n), length(case[[4L]]), info = info)
  }
  expect_identical(attr(cut_sets(model(a_or_b_not_r, a_for_r), type = "prime"), "type"), "prime")
})

test_that("constraints on the sets of a coherent tree: the probabilities at the time asked", {
  model <- read_mef(mef_text(c(
    paste0('<define-gate name="top"><or><and>', ev("a", "b"), "</and>", ev("c"), "</or></define-gate>"),
    '<define-basic-event name="a"><exponential><float value="1e-3"/><system-mission-time/></exponential></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="c"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="r"><float value="0.3"/></define-basic-event>'),
    outside = substitution("rec", ev("a"), ev("r"), type = "recovery-rule")))
  expect_true(constraints_on_cut_sets(model))
  sets <- cut_sets(model, time = 10)
  expect_identical(as.character(sets), c("c", "a*b*r"))
  expect_equal(attr(sets, "probabilities")[["a"]], 1 - exp(-1e-3 * 10))
  expect_identical(as.character(cut_sets(analysis_tree(model))), as.character(sets))
})

test_that("a sequence's non-coherent formula takes its constraints before its cut sets", {
  # S collects G3 = not(a) * c, and the recovery rule c -> a asks a to fail:
  # S never occurs; OK (not G3, constrained) is a + not(c).
  model <- read_mef(c(et_fault_trees(), et_file(c(
    ie(frequency = 1),
    et_tree("ET", "F1", c("OK", "S"), initial = et_fork("F1",
      et_path("success", et_not("G3"), et_seq("OK")),
      et_path("failure", et_gate("G3"), et_seq("S")))),
    substitution("rec", ev("c"), ev("a"), type = "recovery-rule")))))
  for (method in cut_set_methods) {
    expect_identical(as.character(cut_sets(model, method = method, sequence = "S")), character(),
                     info = method)
  }
  expect_identical(as.character(cut_sets(model, sequence = "OK")), "IE")
  expect_identical(without_method(probability(model, sequence = "S")), 0)
  expect_equal(et_frequencies(model), c(OK = 1 - 0.9 * 0.3, S = 0))
})

test_that("constraints on the sets of a non-coherent tree only when it does not read their targets", {
  # TOP = a * not(b) + c: a recovery r that the tree does not read joins the
  # sets (from the tree's own); one that the tree reads (b) goes into the formula.
  top <- paste0('<define-gate name="TOP"><or><and>', ev("a"), "<not>", ev("b"), "</not></and>",
                ev("c"), "</or></define-gate>")
  events <- sprintf('<define-basic-event name="%s"><float value="0.2"/></define-basic-event>',
                    c("a", "b", "c", "r"))
  cases <- list(list(ev("r"), TRUE, c("c", "a*r")), list(ev("b"), FALSE, "c"),
                list('<constant value="false"/>', TRUE, "c"))
  for (case in cases) {
    model <- read_mef(mef_text(c(top, events), outside = substitution("s", ev("a"), case[[1L]])))
    expect_identical(constraints_on_cut_sets(model), case[[2L]], info = case[[1L]])
    for (method in cut_set_methods) {
      expect_identical(as.character(cut_sets(model, method = method)), case[[3L]],
                       info = paste(method, case[[1L]]))
    }
    expect_identical(as.character(cut_sets(analysis_tree(model))), case[[3L]], info = case[[1L]])
  }
})
