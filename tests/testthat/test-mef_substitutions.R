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
