# The quantification of event-tree paths over one model-wide structure,
# against brute-force enumeration and against a fault tree made per path.

test_that("sequence frequencies equal enumeration, with house switches and delete terms", {
  set.seed(11)
  for (trial in 1:8) {
    made <- random_event_tree_model(constrained = trial %% 2 == 0)
    model <- read_mef(made$file)
    for (switch in list(NULL, c(h1 = TRUE), c(h2 = FALSE), c(h1 = TRUE, h2 = FALSE))) {
      start <- list(h1 = FALSE, h2 = TRUE)
      for (k in names(switch)) start[[k]] <- switch[[k]]
      expected <- made$oracle(start)
      s <- sequences(model, house = switch)
      for (ie in c("IE1", "IE2")) {
        rows <- s[s$initiating_event == ie, ]
        got <- tapply(rows$frequency, rows$sequence, sum)
        factor <- if (ie == "IE1") 0.5 else 2
        expect_equal(as.vector(got), as.vector(factor * expected[names(got)]), tolerance = 1e-10,
                     info = paste(trial, ie, deparse(switch)))
      }
      # one sequence alone agrees
      seq_name <- s$sequence[which.max(s$frequency)]
      alone <- probability(model, sequence = seq_name, house = switch)
      expect_equal(as.vector(alone), sum(s$frequency[s$sequence == seq_name]),
                   tolerance = 1e-10, info = paste(trial, "sequence =", deparse(switch)))
    }
  }
})

test_that("a group of paths solved on one diagram equals each path solved alone", {
  model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  paths <- model$event_paths
  base <- brackmoor:::path_base(model, paths)
  probs <- brackmoor:::probability_rows(base$tree, NULL, "test", times = c(24, 8760))
  limits <- brackmoor:::probability_limits("test", 1e6, 1e7)
  which <- seq_along(paths)[lengths(base$sets) > 0L]
  together <- brackmoor:::solve_path_group(base, probs, which, "auto", limits, "test")
  for (method in c("split", "table")) {
    alone <- vapply(which, function(i) {
      brackmoor:::solve_path_group(base, probs, i, method, limits, "test")
    }, numeric(2))
    expect_equal(together, alone, tolerance = 1e-13, info = method)
  }
})

test_that("the paths of the plant models equal a fault tree made per path", {
  dir <- file.path(testthat::test_path(), "..", "..", "..", "shared", "plant")
  skip_if_not(dir.exists(dir), "the plant models are not available")
  model <- read_mef(file.path(dir, "plant-s.xml"))
  s <- sequences(model)
  paths <- model$event_paths
  set.seed(2)
  for (i in sample(seq_along(paths), 25)) {
    path <- paths[[i]]
    tree <- brackmoor:::analysis_tree(brackmoor:::sequence_path_tree(model, list(path), "path"))
    value <- probability(tree) * brackmoor:::path_factor_rows(model, list(path))[1L, 1L]
    row <- s$event_tree == path$event_tree & s$initiating_event == path$initiating_event &
      s$sequence == path$sequence
    expect_equal(s$frequency[row], as.vector(value), tolerance = 1e-12, info = path$sequence)
  }
})

test_that("a path the engine cannot finish gets NA and its reason; the others are computed", {
  lines <- c(ie(frequency = 1),
             et_tree("ET", c("F1", "F2"), c("A", "B", "C"), initial = et_fork("F1",
               et_path("success", '<collect-formula><basic-event name="a"/></collect-formula>',
                       et_seq("A")),
               et_path("failure", et_gate("G1"), et_fork("F2",
                 et_path("success", et_not("G3"), et_seq("B")),
                 et_path("failure", et_gate("G3"), et_seq("C")))))))
  model <- read_mef(et_file(lines), et_fault_trees())
  s <- sequences(model, method = "table", max_nodes = 2)
  expect_equal(s$frequency[s$sequence == "A"], 0.1)
  expect_true(all(is.na(s$frequency[s$sequence != "A"])))
  expect_match(s$note[s$sequence == "B"], "max_nodes")
  expect_true(is.na(s$note[s$sequence == "A"]))
  expect_output(print(s), "2 frequencies not computed")
  expect_error(sequences(model, method = "table", max_nodes = 2, on_limit = "error"),
               class = "brackmoor_limit")
  expect_named(sequences(model), c("event_tree", "initiating_event", "sequence", "frequency"))
})

# Findings of the hostile-input round, each with a small model of its own.
test_that("settings along a path win over house switches, and empty paths keep constraints", {
  gate_h <- c('<define-fault-tree name="FT">',
              '<define-gate name="G"><or><basic-event name="a"/><house-event name="h"/></or></define-gate>',
              '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
              '<define-house-event name="h"><constant value="%s"/></define-house-event>',
              "</define-fault-tree>")
  setting_path <- function(default, set) {
    lines <- c(ie(frequency = 1), '<define-event-tree name="ET"><define-sequence name="S"/>',
               "<initial-state>",
               sprintf('<set-house-event name="h"><constant value="%s"/></set-house-event>', set),
               et_gate("G"), et_seq("S"), "</initial-state></define-event-tree>", gate_h)
    lines <- sub("%s", default, lines, fixed = TRUE)
    read_mef(et_file(lines))
  }
  cases <- list(list("false", "false", c(h = TRUE), 0.1), list("true", "true", c(h = FALSE), 1),
                list("false", "true", c(h = FALSE), 1), list("true", "false", c(h = TRUE), 0.1))
  for (case in cases) {
    model <- setting_path(case[[1]], case[[2]])
    info <- paste(case[1:2], collapse = "/")
    expect_equal(sequences(model, house = case[[3]])$frequency, case[[4]], info = info)
    expect_equal(as.vector(probability(model, sequence = "S", house = case[[3]])), case[[4]],
                 info = info)
  }
  lines <- c(ie(frequency = 1), et_tree("ET", "F", c("EMPTY", "G"), initial = et_fork("F",
               et_path("bypass", et_seq("EMPTY")), et_path("failure", et_gate("G1"), et_seq("G")))),
             '<define-substitution name="D" type="delete-terms"><hypothesis><and>',
             '<basic-event name="a"/><basic-event name="b"/></and></hypothesis>',
             '<target><constant value="false"/></target></define-substitution>')
  model <- read_mef(et_file(lines), et_fault_trees())
  s <- sequences(model)
  expect_equal(s$frequency[s$sequence == "EMPTY"], 1 - 0.1 * 0.2)
  expect_equal(as.vector(probability(model, sequence = "EMPTY")), 1 - 0.1 * 0.2)
})

test_that("negative frequencies are refused, and parameters reach a sequence's frequency", {
  negative <- read_mef(et_file(c(ie(frequency = -0.2), et_tree("ET", character(), "S",
                                                               initial = c(et_gate("G1"), et_seq("S"))))),
                       et_fault_trees())
  expect_error(sequences(negative), "initiating event IE.*at least 0",
               class = "brackmoor_bad_probabilities")
  plant <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  doubled <- c(`LOFW-FREQUENCY` = 1)
  s <- sequences(plant, parameters = doubled)
  for (name in c("T-FB-FAILS", "T-ATWS")) {
    expect_equal(as.vector(probability(plant, sequence = name, parameters = doubled)),
                 s$frequency[s$sequence == name], info = name)
  }
  expect_error(sequences(plant, parameters = c(`LOFW-FREQUENCY` = -1)), "at least 0",
               class = "brackmoor_bad_probabilities")
})

test_that("the copies made for house settings never take a name the model uses", {
  lines <- c(ie(frequency = 1), et_tree("ET", "F", c("S1", "S2"), initial = et_fork("F",
    et_path("a", '<set-house-event name="h"><constant value="true"/></set-house-event>',
            et_gate("G"), et_seq("S1")),
    et_path("b", et_gate("G [h=true]"), et_seq("S2")))),
    '<define-fault-tree name="FT">',
    '<define-gate name="G"><or><basic-event name="a"/><house-event name="h"/></or></define-gate>',
    '<define-gate name="G [h=true]"><and><basic-event name="b"/><basic-event name="c"/></and></define-gate>',
    '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>',
    '<define-house-event name="h"><constant value="false"/></define-house-event>',
    "</define-fault-tree>")
  model <- read_mef(et_file(lines))
  expect_equal(et_frequencies(model)[c("S1", "S2")], c(S1 = 1, S2 = 0.06))
  expect_equal(as.vector(probability(model, sequence = "S1")), 1)
})

test_that("each path's formula indices are its distinct formulas, sorted", {
  # Paths that collect a formula twice, under house settings and none, and
  # a path with no formula: the sets against a per-path sort(unique()).
  leaf <- function(name) list(type = "leaf", name = name, kind = "gate")
  negated <- function(name) list(type = "op", op = "not", k = NA_integer_, k_max = NA_integer_,
                                 args = list(leaf(name)))
  take <- function(f, house = stats::setNames(logical(), character())) list(formula = f, house = house)
  paths <- list(
    list(formulas = list(take(leaf("B")), take(leaf("A")), take(leaf("B")))),
    list(formulas = list()),
    list(formulas = list(take(negated("A")), take(leaf("A"), c(H = TRUE)), take(leaf("A")))),
    list(formulas = list(take(leaf("A"), c(H = FALSE)), take(leaf("C")))))
  got <- brackmoor:::collected_formulas(paths, c(H = FALSE))
  keys <- vapply(got$formulas, function(f) {
    paste(brackmoor:::formula_key(f$formula), paste(names(f$context), f$context), sep = "|")
  }, "")
  expect_identical(anyDuplicated(keys), 0L)
  expect_length(got$sets, length(paths))
  expect_identical(got$sets[[2L]], integer())
  for (i in seq_along(paths)) {
    expect_identical(got$sets[[i]], sort(unique(got$sets[[i]])))
    mine <- vapply(paths[[i]]$formulas, function(x) {
      d <- brackmoor:::differing_settings(x$house, c(H = FALSE))
      paste(brackmoor:::formula_key(x$formula), paste(names(d), d), sep = "|")
    }, "")
    expect_setequal(keys[got$sets[[i]]], mine)
  }
  # A setting equal to the model's value is no setting: A under H = FALSE
  # is the plain A.
  plain_a <- match("gate:A|", keys)
  expect_true(plain_a %in% got$sets[[1L]] && plain_a %in% got$sets[[4L]])
  expect_false(plain_a %in% got$sets[[2L]])
})
