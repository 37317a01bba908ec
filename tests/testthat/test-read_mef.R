fixture <- function(name) testthat::test_path("fixtures", name)

# Writes an MEF document whose fault tree holds `body` and returns its path.
mef_text <- function(body, outside = "") {
  path <- tempfile(fileext = ".xml")
  writeLines(c("<?xml version=\"1.0\"?>", "<opsa-mef>",
               "<define-fault-tree name=\"t\">", body, "</define-fault-tree>", outside,
               "</opsa-mef>"), path)
  path
}

# Top-gate value per row of event states, read straight from the XML: an
# evaluator independent of the tree object (house events default to false).
eval_mef <- function(file, top, x) {
  doc <- xml2::read_xml(file)
  gates <- xml2::xml_find_all(doc, "//define-gate")
  formula_of <- stats::setNames(lapply(gates, function(g) {
    xml2::xml_find_first(g, "./*[not(self::label or self::attributes)]")
  }), xml2::xml_attr(gates, "name"))
  houses <- xml2::xml_find_all(doc, "//define-house-event")
  house_of <- stats::setNames(xml2::xml_attr(xml2::xml_find_first(houses, "./constant"), "value"),
                              xml2::xml_attr(houses, "name"))
  memo <- new.env()
  gate_value <- function(name) {
    if (is.null(memo[[name]])) assign(name, value(formula_of[[name]]), envir = memo)
    memo[[name]]
  }
  value <- function(node) {
    kind <- xml2::xml_name(node)
    name <- xml2::xml_attr(node, "name")
    inputs <- function() lapply(xml2::xml_children(node), value)
    switch(kind,
      gate = gate_value(name),
      event = if (name %in% names(formula_of)) gate_value(name) else x[, name],
      `basic-event` = x[, name],
      `house-event` = rep(identical(house_of[name][[1L]], "true"), nrow(x)),
      constant = rep(xml2::xml_attr(node, "value") == "true", nrow(x)),
      and = Reduce(`&`, inputs()),
      or = Reduce(`|`, inputs()),
      atleast = rowSums(do.call(cbind, inputs())) >= as.numeric(xml2::xml_attr(node, "min")),
      not = !inputs()[[1L]],
      xor = Reduce(xor, inputs()))
  }
  gate_value(top)
}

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
  expect_true(is_coherent(tree))
  # The house event "maintenance" is true: power alone fails the top gate.
  # Compared as text: the parser keeps parentheses that the tree does not need.
  # House events are constants, propagated before any analysis.
  expect_identical(deparse(as_expression(tree)$expr), deparse(str2lang(
    "(pump_a + valve_a) * (pump_b + valve_b) + vote(2, s1, s2, s3) + power")))
  expect_identical(read_mef(c(fixture("plant.xml"), fixture("plant-p.xml"))), tree)

  x <- random_states(tree$events, n = 64L)
  expect_identical(eval_expression(as_expression(tree), x), eval_mef(fixture("plant.xml"), "top", x))

  alone <- read_mef(fixture("plant.xml"))
  expect_identical(alone$probabilities,
                   stats::setNames(c(NA, 0.01, rep(NA, 6)), tree$events))
  no_probabilities <- read_mef(mef_text('<define-gate name="g"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>'))
  expect_null(no_probabilities$probabilities)
})

test_that("nested formulas, not, xor and house events without a value are read", {
  tree <- read_mef(mef_text(c(
    '<define-gate name="g"><and>',
    '  <not><event name=".h"/></not>',
    '  <xor><basic-event name="a"/><or><basic-event name="b"/><event name="c"/></or></xor>',
    '  <or><house-event name="off"/><basic-event name="d"/></or>',
    '</and></define-gate>',
    '<define-gate name=".h"><atleast min="1"><event name="a"/><event name=".d"/></atleast></define-gate>')))
  expect_false(is_coherent(tree))
  expect_identical(as_expression(tree)$expr,
                   str2lang("not(vote(1, a, .d)) * xor(a, b + c) * d"))
  expect_error(as_gate_table(tree), class = "brackmoor_not_coherent")
})

test_that("unsupported or malformed input is an error naming the element and the gate", {
  cases <- list(
    list('<define-gate name="g"><nand><event name="a"/><event name="b"/></nand></define-gate>',
         "unsupported element <nand> in gate g"),
    list('<define-gate name="g"><or><event name="a"/><imply><event name="a"/><event name="b"/></imply></or></define-gate>',
         "unsupported element <imply> in gate g"),
    list('<define-gate name="g"><or><event name="a"/></or></define-gate><define-CCF-group name="c"/>',
         "unsupported element <define-CCF-group> in fault tree t"),
    list('<define-gate name="g"><or><event name="a"/></or></define-gate><define-basic-event name="a"><exponential/></define-basic-event>',
         "unsupported element <exponential> in basic event a"),
    list('<define-gate name="g"><or><event name="a"/></or></define-gate><define-basic-event name="a"><float value="1.5"/></define-basic-event>',
         "basic event a has the probability 1.5"),
    list('<define-gate name="g"><atleast min="4"><event name="a"/><event name="b"/></atleast></define-gate>',
         "gate g: the vote threshold 4 is outside 1..2"),
    list('<define-gate name="g"><atleast><event name="a"/></atleast></define-gate>',
         "atleast> of gate g has no numeric min"),
    list('<define-gate name="g"><not><event name="a"/><event name="b"/></not></define-gate>',
         "gate g: not() takes exactly one input, not 2"),
    list('<define-gate name="g"><or/></define-gate>', "gate g: or() takes at least one input, not 0"),
    list('<define-gate name="g"><or><gate name="nowhere"/></or></define-gate>',
         "gate g uses gate nowhere, which is not defined"),
    list('<define-gate name="g"><or><gate name="h"/></or></define-gate><define-gate name="h"><or><basic-event name="g"/></or></define-gate>',
         "the name g is used both as a gate and as an event"),
    list('<define-gate name="g"><or><event name="a"/></or></define-gate><define-gate name="g"><or><event name="b"/></or></define-gate>',
         "gate g is defined twice"),
    list('<define-gate name="g"><or><event name="a"/></or><and><event name="a"/></and></define-gate>',
         "gate g must hold exactly one formula")
  )
  for (case in cases) {
    expect_error(read_mef(mef_text(case[[1L]])), case[[2L]], fixed = TRUE,
                 class = "brackmoor_error")
  }
  gate <- '<define-gate name="g"><or><event name="a"/></or></define-gate>'
  a <- '<define-basic-event name="a"><float value="0.5"/></define-basic-event>'
  twice <- mef_text(c(gate, a), outside = c("<model-data>", a, "</model-data>"))
  expect_error(read_mef(twice), "basic event a is defined twice", class = "brackmoor_mef_error")
  expect_error(read_mef(mef_text(gate), mef_text(gate)), "gate g is defined twice",
               class = "brackmoor_tree_error")
  outside <- mef_text(gate, outside = '<define-event-tree name="e"/>')
  expect_error(read_mef(outside), "unsupported element <define-event-tree> in the file",
               class = "brackmoor_mef_error")
  expect_error(read_mef(tempfile()), "does not exist", class = "brackmoor_mef_error")
  not_mef <- tempfile(fileext = ".xml")
  writeLines("<model/>", not_mef)
  expect_error(read_mef(not_mef), "its root element is <model>", class = "brackmoor_mef_error")
  writeLines("<opsa-mef>", not_mef)
  expect_error(read_mef(not_mef), "cannot read", class = "brackmoor_mef_error")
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
    expect_identical(is_coherent(tree), expected$coherent[expected$tree == name], info = name)
  }
})

test_that("the real trees mean what their files say, not and xor included", {
  files <- aralia_trees()
  set.seed(11)
  for (name in names(files)) {
    tree <- read_mef(files[[name]])
    # From sparse to dense states, so that the top gate is sometimes true and sometimes false.
    x <- random_states(tree$events, n = 100L, p = seq(0.01, 0.6, length.out = 100L))
    expect_identical(eval_expression(as_expression(tree), x), eval_mef(files[[name]], "r1", x),
                     info = name)
  }
})
