# Event trees read from MEF files: each instruction against a hand-computed
# case, faults refused at their element, and sequence frequencies against
# brute-force enumeration on random event trees over random fault trees.
# The fault trees (helper-event-trees.R): G1 = a + b, G2 = b + c * h,
# G3 = not(a) * c, P(a) = 0.1, P(b) = 0.2, P(c) = 0.3, h false.

test_that("each instruction gives its hand-computed sequence frequencies", {
  cases <- et_instruction_cases()
  trees <- et_fault_trees()
  for (name in names(cases)) {
    model <- read_mef(et_file(cases[[name]][[1L]]), trees)
    expected <- cases[[name]][[2L]]
    got <- et_frequencies(model)
    expect_equal(got[names(expected)], expected, tolerance = 1e-12, info = name)
  }
})

test_that("a file of event trees alone refuses to read without its fault trees", {
  file <- et_file(c(ie(frequency = 0.01), et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"),
                                                  initial = two_forks())))
  expect_error(read_mef(file), class = "brackmoor_mef_error", regexp = "G1")
  model <- read_mef(file, et_fault_trees())
  expect_false(is.null(model$event_trees))
  expect_s3_class(sequences(model), "sequences")
})

test_that("the standard's worked example (a reused branch, a bypass) gives its sequence formulas", {
  # Initiating event I; functional events F, G, H. F working leads to the
  # named branch "sub-tree7" (G, then H when G works); F failed bypasses G
  # and forks on H alone.
  lines <- c(ie("I", "EventTree", 1), '<define-event-tree name="EventTree">',
    sprintf('<define-functional-event name="%s"/>', c("F", "G", "H")),
    sprintf('<define-sequence name="S%d"/>', 1:5),
    '<define-branch name="sub-tree7">',
    et_fork("G", et_path("success", et_not("G2"), et_fork("H",
      et_path("success", et_not("G3"), et_seq("S1")),
      et_path("failure", et_gate("G3"), et_seq("S2")))),
      et_path("failure", et_gate("G2"), et_seq("S3"))),
    "</define-branch>", "<initial-state>",
    et_fork("F", et_path("success", et_not("G1"), '<branch name="sub-tree7"/>'),
            et_path("failure", et_gate("G1"), et_fork("H",
              et_path("success", et_not("G3"), et_seq("S4")),
              et_path("failure", et_gate("G3"), et_seq("S5"))))),
    "</initial-state>", "</define-event-tree>")
  model <- read_mef(et_file(lines), et_fault_trees())
  p <- c(a = 0.1, b = 0.2, c = 0.3)
  formulas <- list(
    S1 = ~ not(a + b) * not(b) * not(not(a) * c),
    S2 = ~ not(a + b) * not(b) * (not(a) * c),
    S3 = ~ not(a + b) * b,
    S4 = ~ (a + b) * not(not(a) * c),
    S5 = ~ (a + b) * (not(a) * c))
  expected <- vapply(formulas, function(f) probability(f, p[all.vars(f)]), 0)
  expect_equal(et_frequencies(model)[names(expected)], expected, tolerance = 1e-12)
  expect_equal(sum(expected), 1)
  # each sequence's own analysis: its cut sets fail its formula, its
  # probability is its frequency
  expect_equal(as.vector(probability(model, sequence = "S5")), expected[["S5"]])
  cs <- cut_sets(model, sequence = "S5")
  expect_setequal(as.character(cs), "I*b*c")
})

test_that("faults of event trees are refused at their file, line and element", {
  cases <- list(
    "a branch within itself" = list(c(ie(frequency = 1), et_tree("ET", "F1", "S",
      '<define-branch name="B">', et_fork("F1", et_path("success", '<branch name="B"/>'),
                                          et_path("failure", et_seq("S"))), "</define-branch>",
      initial = '<branch name="B"/>')), 'path state="success"><branch|<branch name="B"/>', "branch",
      "itself"),
    "rules that apply each other" = list(c(ie(frequency = 1),
      '<define-rule name="R1"><rule name="R2"/></define-rule>',
      '<define-rule name="R2"><rule name="R1"/></define-rule>',
      et_tree("ET", character(), "S", initial = et_seq("S"))), '<define-rule name="R1">',
      "define-rule", "applies itself"),
    "links in a cycle" = list(c(ie(tree = "ET1"),
      '<define-event-tree name="ET1"><define-sequence name="L"><event-tree name="ET2"/></define-sequence>',
      "<initial-state>", et_seq("L"), "</initial-state></define-event-tree>",
      '<define-event-tree name="ET2"><define-sequence name="M"><event-tree name="ET1"/></define-sequence>',
      "<initial-state>", et_seq("M"), "</initial-state></define-event-tree>"),
      '<event-tree name="ET1"/>', "event-tree", "cycle"),
    "forks out of order" = list(c(ie(frequency = 1), et_tree("ET", c("F1", "F2"), "S",
      initial = et_fork("F2", et_path("success", et_fork("F1", et_path("success", et_seq("S")))))
      )), '<fork functional-event="F1">', "fork", "declared order"),
    "a functional event forked twice" = list(c(ie(frequency = 1), et_tree("ET", "F1", "S",
      initial = c('<fork functional-event="F1"><path state="w">',
                  '<fork functional-event="F1" ><path state="f">', et_seq("S"),
                  "</path></fork></path></fork>"))), '<fork functional-event="F1" >', "fork",
      "twice"),
    "an undefined sequence" = list(c(ie(frequency = 1), et_tree("ET", character(), "S",
      initial = et_seq("NOPE"))), '<sequence name="NOPE"/>', "sequence", "NOPE"),
    "an undefined gate" = list(c(ie(frequency = 1), et_tree("ET", character(), "S",
      initial = c(et_gate("NOPE"), et_seq("S")))), '<gate name="NOPE"/>', "gate", "NOPE"),
    "an undefined rule" = list(c(ie(frequency = 1), et_tree("ET", character(), "S",
      initial = c('<rule name="NOPE"/>', et_seq("S")))), '<rule name="NOPE"/>', "rule", "NOPE"),
    "an undefined event tree" = list(c(ie(tree = "NOPE"), et_tree("ET", character(), "S",
      initial = et_seq("S"))), '<define-initiating-event name="IE"', "define-initiating-event",
      "NOPE"),
    "formulas and expressions mixed" = list(c(ie(), et_tree("ET", character(), "S",
      initial = c(expr(0.1), et_gate("G1"), et_seq("S")))), '<define-event-tree name="ET">',
      "define-event-tree", "both"),
    "a link outside a sequence" = list(c(ie(), et_tree("ET", character(), "S",
      initial = c('<event-tree name="ET" />', et_seq("S")))), '<event-tree name="ET" />',
      "event-tree", "only among"),
    "a link in a rule applied in a path" = list(c(ie(),
      '<define-rule name="R"><event-tree name="ET2"/></define-rule>',
      et_tree("ET", character(), "S", initial = c('<rule name="R"/>', et_seq("S"))),
      et_tree("ET2", character(), "S2", initial = et_seq("S2"))), '<rule name="R"/>', "rule",
      "rule R holds"),
    "a basic event set" = list(c(ie(), et_tree("ET", character(), "S", initial = c(
      '<set-basic-event name="a"><constant value="true"/></set-basic-event>', et_seq("S")))),
      "<set-basic-event", "set-basic-event", "not read")
  )
  trees <- et_fault_trees()
  for (name in names(cases)) {
    do.call(expect_refused_at, c(cases[[name]], list(trees = trees, info = name)))
  }
})

test_that("sequence frequencies match brute-force enumeration on random event trees", {
  set.seed(5)
  events <- paste0("e", 1:5)
  for (trial in 1:6) {
    p <- stats::setNames(round(stats::runif(5, 0.05, 0.6), 3), events)
    # gates: an OR or AND of two or three events, one of them maybe ANDed
    # with house event h
    gates <- lapply(1:3, function(i) {
      list(op = sample(c("or", "and"), 1), args = sample(events, sample(2:3, 1)),
           house = stats::runif(1) < 0.5)
    })
    gate_xml <- vapply(seq_along(gates), function(i) {
      g <- gates[[i]]
      refs <- sprintf('<basic-event name="%s"/>', g$args)
      if (g$house) refs[1L] <- sprintf('<and>%s<house-event name="h"/></and>', refs[1L])
      sprintf('<define-gate name="G%d"><%s>%s</%s></define-gate>', i, g$op,
              paste(refs, collapse = ""), g$op)
    }, "")
    gate_value <- function(i, x, h) {
      g <- gates[[i]]
      v <- x[g$args]
      if (g$house) v[1L] <- v[1L] && h
      if (g$op == "or") any(v) else all(v)
    }
    # paths: forks on F1..F3 in order, each maybe bypassed; the failure path
    # may set h; sequences S1..S4 reached by several paths
    paths <- list()
    grow <- function(i, collected, h) {
      if (i > 3L) {
        s <- sample(paste0("S", 1:4), 1)
        paths[[length(paths) + 1L]] <<- list(collected = collected, sequence = s)
        return(sprintf('<sequence name="%s"/>', s))
      }
      if (stats::runif(1) < 0.25) return(grow(i + 1L, collected, h))
      set <- stats::runif(1) < 0.3
      c(sprintf('<fork functional-event="F%d">', i),
        '<path state="success">', et_not(paste0("G", i)),
        grow(i + 1L, c(collected, list(c(i, 0, h))), h), "</path>",
        '<path state="failure">', et_gate(paste0("G", i)),
        if (set) '<set-house-event name="h"><constant value="true"/></set-house-event>',
        grow(i + 1L, c(collected, list(c(i, 1, h))), h || set), "</path>", "</fork>")
    }
    initial <- grow(1L, list(), FALSE)
    file <- et_file(c(
      '<define-initiating-event name="IE" event-tree="ET"><float value="0.5"/></define-initiating-event>',
      et_tree("ET", paste0("F", 1:3), paste0("S", 1:4), initial = initial),
      '<define-fault-tree name="FT">', gate_xml,
      sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>', events, p),
      '<define-house-event name="h"><constant value="false"/></define-house-event>',
      "</define-fault-tree>"))
    model <- read_mef(file)
    states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), 5)))
    colnames(states) <- events
    weight <- apply(states, 1, function(x) prod(ifelse(x, p, 1 - p)))
    expected <- numeric()
    for (path in paths) {
      holds <- apply(states, 1, function(x) {
        all(vapply(path$collected, function(f) gate_value(f[1L], x, f[3L] == 1) == (f[2L] == 1), NA))
      })
      s <- path$sequence
      expected[s] <- (if (is.na(expected[s])) 0 else expected[s]) + 0.5 * sum(weight[holds])
    }
    got <- et_frequencies(model)
    expect_equal(got[names(expected)], expected, tolerance = 1e-10, info = trial)
    expect_equal(sum(got), 0.5, tolerance = 1e-12, info = trial)
  }
})

test_that("sequences() takes mission times, overrides and cases as probability() does", {
  model <- read_mef(et_file(c(ie(frequency = 0.01), et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"),
                                                            initial = two_forks()))),
                    et_fault_trees())
  base <- sequences(model)
  expect_named(base, c("event_tree", "initiating_event", "sequence", "frequency"))
  timed <- sequences(model, time = c(1, 100))
  expect_equal(timed$time, rep(c(1, 100), each = 3))
  expect_equal(timed$frequency, rep(base$frequency, 2))
  cases <- sequences(model, p = data.frame(case = c("low", "high"), a = c(0.1, 0.5)))
  expect_equal(cases$case, rep(c("low", "high"), each = 3))
  expect_equal(cases$frequency[cases$case == "high" & cases$sequence == "OK"], 0.01 * 0.5 * 0.8)
  totals <- summary(cases)$by_sequence
  expect_equal(sum(totals$frequency), 0.02)
})

test_that("uncertainty of sequences draws every sequence from the same samples", {
  lines <- c('<define-initiating-event name="IE" event-tree="ET">',
             '<lognormal-deviate><float value="0.01"/><float value="3"/><float value="0.95"/>',
             "</lognormal-deviate></define-initiating-event>",
             et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"), initial = two_forks()))
  model <- read_mef(et_file(lines), et_fault_trees())
  u <- uncertainty(model, n = 400, seed = 3, sequences = TRUE)
  expect_s3_class(u, "sequence_uncertainty")
  expect_equal(dim(u$samples), c(400L, 3L))
  # the forks are complete: every sample's sequences sum to its drawn frequency
  one <- uncertainty(model, n = 400, seed = 3, sequence = "S3")
  expect_equal(one$samples / u$samples[, 3], rep(1, 400))
  ratio <- rowSums(u$samples) / u$samples[, 1]
  expect_equal(ratio, rep(ratio[1L], 400))
  expect_gt(stats::sd(rowSums(u$samples)), 0)
})

test_that("analyses of one sequence agree with sequences()", {
  lines <- c('<define-initiating-event name="IE" event-tree="ET">',
             '<mul><float value="0.01"/><system-mission-time/></mul></define-initiating-event>',
             et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"), initial = two_forks()))
  model <- read_mef(et_file(lines), et_fault_trees())
  s <- sequences(model, time = c(10, 20))
  for (name in c("OK", "S2", "S3")) {
    expect_equal(as.vector(probability(model, time = c(10, 20), sequence = name)),
                 s$frequency[s$sequence == name], info = name)
    curve <- probability_curve(model, time = c(10, 20), sequence = name)
    expect_equal(curve$probability, s$frequency[s$sequence == name], info = name)
    sampled <- uncertainty(model, n = 3, seed = 1, time = 20, sequence = name)
    expect_equal(sampled$samples, rep(s$frequency[s$sequence == name & s$time == 20], 3),
                 info = name)
  }
  imp <- importance(model, sequence = "S3")
  expect_identical(imp$event[1L], "b")
  expect_error(cut_sets(model, sequence = "NOPE"), "no sequence", class = "brackmoor_bad_argument")
})

test_that("each member of a group of initiating events starts the group's event tree", {
  lines <- c('<define-initiating-event name="A"><float value="1"/></define-initiating-event>',
             '<define-initiating-event name="B"><float value="3"/></define-initiating-event>',
             '<define-initiating-event-group name="ALL" event-tree="ET">',
             '<initiating-event name="A"/><initiating-event name="B"/>',
             "</define-initiating-event-group>",
             et_tree("ET", "F1", c("OK", "S"), initial = et_fork(
               "F1", et_path("success", et_not("G1"), et_seq("OK")),
               et_path("failure", et_gate("G1"), et_seq("S")))))
  s <- sequences(read_mef(et_file(lines), et_fault_trees()))
  expect_equal(s$initiating_event, c("A", "A", "B", "B"))
  expect_equal(s$frequency, c(0.72, 0.28, 3 * 0.72, 3 * 0.28))
})

test_that("groups of initiating events may hold groups; the innermost group's event tree starts", {
  one_fork <- function(name) {
    et_tree(name, "F1", c(paste0(name, "-OK"), paste0(name, "-S")), initial = et_fork(
      "F1", et_path("success", et_not("G1"), et_seq(paste0(name, "-OK"))),
      et_path("failure", et_gate("G1"), et_seq(paste0(name, "-S")))))
  }
  lines <- c(sprintf('<define-initiating-event name="%s"><float value="%d"/></define-initiating-event>',
                     c("A", "B", "C"), 1:3),
             '<define-initiating-event-group name="OUTER" event-tree="ET1">',
             '<initiating-event name="A"/><initiating-event-group name="INNER"/>',
             "</define-initiating-event-group>",
             '<define-initiating-event-group name="INNER" event-tree="ET2">',
             '<initiating-event name="B"/><initiating-event name="C"/>',
             "</define-initiating-event-group>", one_fork("ET1"), one_fork("ET2"))
  s <- sequences(read_mef(et_file(lines), et_fault_trees()))
  expect_identical(unique(s$event_tree[s$initiating_event == "A"]), "ET1")
  expect_identical(unique(s$event_tree[s$initiating_event %in% c("B", "C")]), "ET2")
  expect_equal(s$frequency[s$sequence == "ET2-S"], c(2, 3) * 0.28)
  trees <- et_fault_trees()
  cases <- list(
    "a group that holds itself" = list(
      c(ie("A"), '<define-initiating-event-group name="X" event-tree="ET">',
        '<initiating-event-group name="X"/></define-initiating-event-group>',
        et_tree("ET", character(), "S", initial = et_seq("S"))),
      '<define-initiating-event-group name="X"', "define-initiating-event-group", "hold each other"),
    "an undefined group" = list(
      c(ie("A"), '<define-initiating-event-group name="X" event-tree="ET">',
        '<initiating-event-group name="NOPE"/></define-initiating-event-group>',
        et_tree("ET", character(), "S", initial = et_seq("S"))),
      '<initiating-event-group name="NOPE"/>', "initiating-event-group", "group of initiating events NOPE"),
    "a group defined twice" = list(
      c(ie("A"), '<define-initiating-event-group name="X"><initiating-event name="A"/></define-initiating-event-group>',
        '<define-initiating-event-group name="X" ><initiating-event name="A"/></define-initiating-event-group>',
        et_tree("ET", character(), "S", initial = et_seq("S"))),
      '<define-initiating-event-group name="X" >', "define-initiating-event-group", "defined twice"))
  for (name in names(cases)) {
    do.call(expect_refused_at, c(cases[[name]], list(trees = trees, info = name, fixed = TRUE)))
  }
})

test_that("one fault tree of a model of event trees, with its event trees kept", {
  plant <- system.file("extdata", "plant.xml", package = "brackmoor")
  model <- read_mef(plant)
  expect_error(probability(model), "analyse a sequence", class = "brackmoor_bad_argument")
  one <- model_for_top(model, "AFW-FAILS", "explore")
  expect_equal(probability(one), probability(read_mef(plant, top = "AFW-FAILS")),
               ignore_attr = TRUE)
  expect_identical(sequences(one), sequences(model))
  expect_error(model_for_top(model, "nope", "explore"), "RT-FAILS",
               class = "brackmoor_bad_argument")
  skip_if_not_installed("shiny")
  skip_if_not_installed("DT")
  # The explorer shows the first tree and offers the others in its selector,
  # and a branch's gate (HPI-FAILS, under FB-FAILS) has a tree of its own.
  expect_no_message(app <- explorer_app(model))
  trees <- explorer_trees(model)
  expect_identical(trees$tops, c("RT-FAILS", "AFW-FAILS", "FB-FAILS", "LPR-FAILS"))
  expect_true(trees$has("HPI-FAILS"))
  expect_false(trees$has("nope"))
  expect_identical(trees$get("HPI-FAILS")$top, "HPI-FAILS")
  expect_error(explorer_app(model, top = "nope"), "RT-FAILS", class = "brackmoor_bad_argument")
})

test_that("a sequence's curve averages its frequency; groups it lacks are a clear error", {
  model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  curve <- probability_curve(model, time = c(1, 10, 24), sequence = "L-ATWS")
  expect_equal(attr(curve, "average"), curve$probability[1L])
  expect_equal(curve$probability[1L], as.numeric(probability(model, sequence = "L-ATWS")))
  expect_error(importance(model, sequence = "L-ATWS", by = "ccf_group"), "no CCF group",
               class = "brackmoor_bad_argument")
})

test_that("a gate of a model of event trees is drawn from its own fault tree", {
  model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  boxes <- plot(model, root = "AFW-FAILS")
  grDevices::dev.off()
  expect_identical(boxes$name[boxes$level == 0L], "AFW-FAILS")
  expect_error(plot(model), "top gates", class = "brackmoor_bad_argument")
})

test_that("the factors' keys made all at once part expressions as one key at a time does", {
  # Numbers that differ in the 17th digit, -0 and 0, an integer and its
  # double, NA and NaN, and calls: equal keys exactly where expression_key()
  # gives equal keys.
  exprs <- list(0.001, 1 + 2^-52, 1, 1L, 0, -0, NA_real_, NaN, Inf, 0.001, 1e-300,
                quote(parameter("lambda")), quote(exponential(1e-4, mission_time())),
                quote(parameter("lambda")), NA, TRUE, c(1, 2))
  one_by_one <- vapply(exprs, brackmoor:::expression_key, "")
  all_at_once <- brackmoor:::expression_keys(exprs)
  expect_identical(match(all_at_once, all_at_once), match(one_by_one, one_by_one))
  expect_identical(brackmoor:::expression_keys(list()), character())
})
