test_that("a tree and its probabilities are read from one or two files", {
  tree <- read_mef(fixture("plant.xml"), fixture("plant-p.xml"))
  expect_s3_class(tree, "fault_tree")
  expect_identical(tree$top, "top")
  expect_identical(tree$gates, c("top", "trains", "train_a", "train_b", "sensors"))
  expect_identical(tree$events, c("power", "pump_a", "valve_a", "pump_b", "valve_b",
                                  "s1", "s2", "s3"))
  expect_identical(tree$probabilities,
                   c(power = 0.05, pump_a = 0.01, valve_a = 0.001, pump_b = 0.02,
                     valve_b = 0.002, s1 = 0.1, s2 = 0.1, s3 = 0.2))
  expect_identical(tree$mission_time, 8760)
  expect_null(tree$labels)
  expect_true(is_coherent(tree))
  # The house event "maintenance" is true: power alone fails the top gate.
  # Compared as text: the parser keeps parentheses that the tree does not need.
  # House events are constants, propagated before any analysis.
  expect_identical(deparse(as_expression(tree)$expr), deparse(str2lang(
    "(pump_a + valve_a) * (pump_b + valve_b) + vote(2, s1, s2, s3) + power")))
  expect_identical(read_mef(c(fixture("plant.xml"), fixture("plant-p.xml"))), tree)

  x <- random_states(tree$events, n = 64L)
  expect_identical(eval_expression(as_expression(tree), x), eval_mef(fixture("plant.xml"), "top", x))

  # The structure file alone defines one probability: the other events are
  # read without one, and the reader says so.
  expect_error(read_mef(fixture("plant.xml")), "line 11, <basic-event name=\"power\">: basic event power is defined nowhere",
               fixed = TRUE, class = "brackmoor_mef_error")
  expect_warning(alone <- read_mef(fixture("plant.xml"), undefined = "basic-event"),
                 "power, valve_a, pump_b, valve_b, s1, s2, s3 are referenced but defined in no file",
                 class = "brackmoor_assumption")
  expect_identical(alone$probabilities,
                   stats::setNames(c(NA, 0.01, rep(NA, 6)), tree$events))
  no_probabilities <- read_mef(mef_text('<define-gate name="g"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>'),
                               undefined = "basic-event")
  expect_null(no_probabilities$probabilities)
})

test_that("nested formulas, not, xor and house events without a value are read", {
  expect_warning(tree <- read_mef(mef_text(c(
    '<define-gate name="g"><and>',
    '  <not><event name=".h"/></not>',
    '  <xor><basic-event name="a"/><or><basic-event name="b"/><event name="c"/></or></xor>',
    '  <or><house-event name="off"/><basic-event name="d"/></or>',
    '</and></define-gate>',
    '<define-gate name=".h"><atleast min="2"><event name="a"/><event name=".d"/><event name="e"/></atleast></define-gate>')),
    undefined = "basic-event"),
    "house event off is defined in no file read; taken as false", class = "brackmoor_assumption")
  expect_false(is_coherent(tree))
  expect_identical(as_expression(tree)$expr,
                   str2lang("not(vote(2, a, .d, e)) * xor(a, b + c) * d"))
  expect_error(as_gate_table(tree), class = "brackmoor_not_coherent")
})

test_that("every gate kind has the truth table of its and/or/not equivalent", {
  kinds <- list(
    list("<nand><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></nand>",
         "<not><and><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></and></not>"),
    list("<nor><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></nor>",
         "<not><or><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></or></not>"),
    list("<iff><basic-event name='a'/><basic-event name='b'/></iff>",
         paste0("<or><and><basic-event name='a'/><basic-event name='b'/></and>",
                "<and><not><basic-event name='a'/></not><not><basic-event name='b'/></not></and></or>")),
    list("<imply><basic-event name='a'/><basic-event name='b'/></imply>",
         "<or><not><basic-event name='a'/></not><basic-event name='b'/></or>"),
    list("<xor><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></xor>",
         paste0("<or><and><basic-event name='a'/><not><basic-event name='b'/></not><not><basic-event name='c'/></not></and>",
                "<and><not><basic-event name='a'/></not><basic-event name='b'/><not><basic-event name='c'/></not></and>",
                "<and><not><basic-event name='a'/></not><not><basic-event name='b'/></not><basic-event name='c'/></and>",
                "<and><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></and></or>")),
    list("<cardinality min='1' max='2'><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></cardinality>",
         paste0("<and><or><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></or>",
                "<not><and><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></and></not></and>")),
    list("<atleast min='2'><basic-event name='a'/><basic-event name='b'/><basic-event name='c'/></atleast>",
         paste0("<or><and><basic-event name='a'/><basic-event name='b'/></and><and><basic-event name='a'/>",
                "<basic-event name='c'/></and><and><basic-event name='b'/><basic-event name='c'/></and></or>"))
  )
  states <- all_states(c("a", "b", "c"))
  for (kind in kinds) {
    events <- paste0("<define-basic-event name='", c("a", "b", "c"), "'/>")
    one <- mef_text(c(paste0("<define-gate name='g'>", kind[[1L]], "</define-gate>"), events))
    other <- mef_text(c(paste0("<define-gate name='g'>", kind[[2L]], "</define-gate>"), events))
    got <- eval_expression(as_expression(read_mef(one)), states[, read_mef(one)$events])
    expect_identical(got, eval_expression(as_expression(read_mef(other)),
                                          states[, read_mef(other)$events]), info = kind[[1L]])
    expect_identical(got, eval_mef(one, "g", states), info = kind[[1L]])
  }
})

test_that("house events propagate: a tree whose negations vanish is coherent", {
  file <- mef_text(c(
    '<define-gate name="top"><or><gate name="repair"/><basic-event name="c"/></or></define-gate>',
    '<define-gate name="repair"><and><house-event name="h"/><not><basic-event name="b"/></not>',
    '  <basic-event name="a"/></and></define-gate>',
    '<define-house-event name="h"/>',
    '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>'))
  model <- read_mef(file)
  expect_identical(model$house, c(h = FALSE))
  expect_true(is_coherent(model))
  expect_identical(as.character(cut_sets(model)), "c")
  expect_equal(without_method(probability(model)), 0.3)
  on <- read_mef(file, house = c(h = TRUE))
  expect_false(is_coherent(on))
  expect_equal(without_method(probability(on)), 1 - (1 - 0.1 * 0.8) * 0.7)
  # The model's own value is switched per analysis too.
  expect_identical(as_expression(analysis_tree(model, house = c(h = TRUE)))$expr,
                   as_expression(on)$expr)
  expect_error(read_mef(file, house = c(nowhere = TRUE)), "nowhere, which is no house event",
               class = "brackmoor_bad_argument")
})

test_that("labels, attributes and the model's counts are kept", {
  model <- read_mef(mef_text(c(
    '<define-gate name="top"><label>loss of flow</label><or><basic-event name="a"/>',
    '  <basic-event name="b"/><basic-event name="c"/></or></define-gate>',
    '<define-basic-event name="a"><label> pump A fails </label>',
    '  <attributes><attribute name="zone" value="2"/><attribute name="train" value="A"/></attributes>',
    '  <exponential><parameter name="rate"/><system-mission-time/></exponential></define-basic-event>',
    '<define-parameter name="rate"><float value="1e-3"/></define-parameter>',
    '<define-CCF-group name="ccf" model="beta-factor"><members><basic-event name="b"/>',
    '  <basic-event name="c"/></members><distribution><float value="0.01"/></distribution>',
    '  <factor><float value="0.1"/></factor></define-CCF-group>'),
    outside = '<model-data><system-mission-time value="100"/></model-data>'))
  expect_identical(model$labels, c(top = "loss of flow", a = "pump A fails"))
  expect_identical(model$attributes, list(a = c(zone = "2", train = "A")))
  expect_identical(as.data.frame(model)$label[1L], "loss of flow")
  expect_identical(model$mission_time, 100)
  s <- summary(model)
  expect_identical(s$gates_by_kind, c(or = 3L))
  expect_identical(c(s$n_events, s$n_ccf_groups, s$n_parameters, s$n_expressions), c(4L, 1L, 1L, 4L))
  out <- capture.output(print(s))
  expect_true(any(grepl("CCF groups:   1", out, fixed = TRUE)))
  expect_true(any(grepl("parameters:   1", out, fixed = TRUE)))
  expect_true(any(grepl("mission time: 100 h", out, fixed = TRUE)))
  expect_true(any(grepl("probabilities: 4 of 4 basic events (4 by expressions)", out, fixed = TRUE)))
})

test_that("the mission time: the model's own, else the caller's, else a year", {
  body <- c('<define-gate name="top"><or><basic-event name="a"/></or></define-gate>',
            '<define-basic-event name="a"><exponential><float value="1e-3"/>',
            '  <system-mission-time/></exponential></define-basic-event>')
  expect_equal(read_mef(mef_text(body))$probabilities, c(a = 1 - exp(-8.76)))
  expect_equal(read_mef(mef_text(body), mission_time = 10)$probabilities, c(a = 1 - exp(-0.01)))
  own <- mef_text(body, outside = '<model-data><system-mission-time value="24"/></model-data>')
  expect_identical(read_mef(own)$mission_time, 24)
  expect_warning(m <- read_mef(own, mission_time = 10), "sets the mission time to 24 hours",
                 class = "brackmoor_assumption")
  expect_identical(m$mission_time, 24)
  expect_error(read_mef(mef_text(body), mission_time = -1), "mission_time must be finite",
               class = "brackmoor_bad_argument")
  twice <- mef_text(body, outside = c('<model-data><system-mission-time value="24"/>',
                                      '<system-mission-time value="48"/></model-data>'))
  expect_error(read_mef(twice), "the mission time is set twice", class = "brackmoor_mef_error")
})

test_that("files holding consequences have them read and checked, not left out", {
  file <- mef_text('<define-gate name="g"><or><basic-event name="a"/></or></define-gate>',
                   outside = c('<define-consequence name="e"/>', '<define-consequence name="f"/>'))
  expect_error(read_mef(file, undefined = "basic-event"),
               "line 6, <define-consequence name=\"e\">: a consequence holds one <initiating-event>",
               class = "brackmoor_mef_error")
})

test_that("malformed input is an error naming the file, the line and the element", {
  g <- '<define-gate name="g"><or><event name="a"/></or></define-gate>'
  cases <- list(
    list(c(g, '<define-CCF-group name="c"/>'), "line 5, <define-CCF-group name=\"c\">: a CCF group holds exactly one <members> list"),
    list(c(g, '<define-basic-event name="a"><exponential/></define-basic-event>'),
         "line 5, <exponential>: <exponential> takes 2 or 4 arguments, not 0"),
    list(c(g, '<define-basic-event name="a"><float value="1.5"/></define-basic-event>'),
         "line 5, <define-basic-event name=\"a\">: the probability of basic event a is 1.5 at mission time 8760 h"),
    list(c(g, '<define-basic-event name="a">', '<float value="0.1"/>', '<float value="0.2"/>',
           '</define-basic-event>', '<define-basic-event name="b"><float value="0.3"/></define-basic-event>'),
         "line 5, <define-basic-event name=\"a\">: <define-basic-event> must hold exactly one expression, not 2"),
    list(c(g, '<define-basic-event name="a"><label>x</label><label>y</label></define-basic-event>'),
         "line 5, <define-basic-event name=\"a\">: <label> occurs 2 times"),
    list('<define-gate name="g"><atleast min="4"><event name="a"/><event name="b"/></atleast></define-gate>',
         "line 4, <atleast>: <atleast min=\"4\"> over 2 inputs: the threshold is at least 2 and below the number of inputs"),
    list('<define-gate name="g"><atleast><event name="a"/></atleast></define-gate>',
         "<atleast>: <atleast> needs a numeric min attribute"),
    list('<define-gate name="g"><cardinality min="1"><event name="a"/></cardinality></define-gate>',
         "<cardinality> needs a numeric max attribute"),
    list('<define-gate name="g"><not><event name="a"/><event name="b"/></not></define-gate>',
         "gate g: not() takes exactly one input, not 2"),
    list('<define-gate name="g"><iff><event name="a"/></iff></define-gate>',
         "gate g: iff() takes exactly two inputs, not 1"),
    list('<define-gate name="g"><or/></define-gate>', "gate g: or() takes at least one input, not 0"),
    list(c('<define-gate name="g"><or>', '<gate name="nowhere"/></or></define-gate>'),
         "line 5, <gate name=\"nowhere\">: gate nowhere is defined nowhere"),
    list(c('<define-gate name="g"><or><gate name="h"/></or></define-gate>',
           '<define-gate name="h"><or><basic-event name="g"/></or></define-gate>'),
         "line 5, <basic-event name=\"g\">: g is a gate (defined at"),
    list(c(g, '<define-gate name="g"><or><event name="b"/></or></define-gate>'),
         "the name g is defined twice: as a gate at"),
    list(c('<define-gate name="g"><or><gate name="h"/><event name="a"/></or></define-gate>',
           '<define-gate name="h"><and><event name="b"/><event name="g"/></and></define-gate>'),
         "line 4, <define-gate name=\"g\">: gate g is its own input (g -> h -> g)"),
    list('<define-gate name="g"><or><event name="a"/></or><and><event name="a"/></and></define-gate>',
         "a gate holds exactly one formula, not 2"),
    list('<define-gate name="g"><or><substitution/></or></define-gate>',
         "<substitution>: <substitution> is not a formula"),
    list(c(g, '<define-house-event name="a"><constant value="maybe"/></define-house-event>'),
         "a constant has the value true or false"),
    list(c(g, '<define-gate><or><event name="a"/></or></define-gate>'), "the definition has no name"),
    list(c(g, '<define-gate name="q" role="secret"><or><event name="a"/></or></define-gate>'),
         "role must be \"public\" or \"private\"")
  )
  for (case in cases) {
    expect_error(read_mef(mef_text(case[[1L]]), undefined = "basic-event"), case[[2L]], fixed = TRUE,
                 class = "brackmoor_mef_error")
  }
  a <- '<define-basic-event name="a"><float value="0.5"/></define-basic-event>'
  twice <- mef_text(c(g, a), outside = c("<model-data>", a, "</model-data>"))
  expect_error(read_mef(twice), paste0("the name a is defined twice: as a basic event at ", twice,
                                       ", line 5, <define-basic-event name=\"a\"> and as a basic ",
                                       "event at ", twice, ", line 8"), fixed = TRUE,
               class = "brackmoor_mef_error")
  one <- mef_text(g)
  other <- mef_text(g)
  writeLines(sub('name="t"', 'name="t2"', readLines(other), fixed = TRUE), other)
  err <- expect_error(read_mef(one, other, undefined = "basic-event"), "the name g is defined twice",
                      class = "brackmoor_mef_error")
  expect_match(conditionMessage(err), paste0(one, ", line 4"), fixed = TRUE)
  expect_match(conditionMessage(err), paste0(other, ", line 4"), fixed = TRUE)
  err <- expect_error(read_mef(mef_text(c(g, '<define-gate name="x"><bogus/></define-gate>'))),
                      class = "brackmoor_mef_error")
  expect_identical(list(err$line, err$element), list(5L, "bogus"))
  expect_error(read_mef(tempfile()), "does not exist", class = "brackmoor_mef_error")
  not_mef <- tempfile(fileext = ".xml")
  writeLines("<model/>", not_mef)
  expect_error(read_mef(not_mef), "its root element is <model>", class = "brackmoor_mef_error")
  writeLines("<opsa-mef>", not_mef)
  expect_error(read_mef(not_mef), "cannot read", class = "brackmoor_mef_error")
  expect_error(read_mef(mef_text(g, outside = '<define-thing name="x"/>')),
               "line 6, <define-thing name=\"x\">: <define-thing> is not an element the Open-PSA MEF allows in the model",
               fixed = TRUE, class = "brackmoor_mef_error")
})

test_that("every real tree loads with its probabilities", {
  files <- aralia_trees()
  expected <- utils::read.delim(file.path(aralia_dir(), "expected.tsv"))
  for (name in names(files)) {
    probs <- sub("\\.xml$", "-p.xml", files[[name]])
    tree <- read_mef(files[[name]], probs)
    expect_identical(tree$top, "r1", info = name)
    expect_false(anyNA(tree$probabilities), info = name)
    expect_identical(names(tree$probabilities), tree$events, info = name)
    if (name %in% expected$tree) {
      expect_identical(is_coherent(tree), expected$coherent[expected$tree == name], info = name)
    }
  }
})

test_that("the real trees mean what their files say, not and xor included", {
  files <- aralia_trees()
  # The reference trees: the evaluator from the XML recurses along a tree's
  # depth, deeper than R's C stack on some of the others.
  files <- files[names(files) %in% utils::read.delim(file.path(aralia_dir(), "expected.tsv"))$tree]
  set.seed(11)
  for (name in names(files)) {
    tree <- read_mef(files[[name]], undefined = "basic-event")
    # From sparse to dense states, so that the top gate is sometimes true and sometimes false.
    x <- random_states(tree$events, n = 100L, p = seq(0.01, 0.6, length.out = 100L))
    expect_identical(eval_expression(as_expression(tree), x), eval_mef(files[[name]], "r1", x),
                     info = name)
  }
})

test_that("a mission time of several values is refused up front", {
  file <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="ft"><define-gate name="top"><or>',
               '<basic-event name="a"/><basic-event name="b"/></or></define-gate>',
               '</define-fault-tree></opsa-mef>'), file)
  for (bad in list(c(1, 2), numeric(0), -1, NA, "8760")) {
    expect_error(read_mef(file, mission_time = bad), "mission_time",
                 class = "brackmoor_bad_argument")
  }
})
