# Models the standard forbids are refused at their element; what it allows
# reads.

test_that("forbidden models are refused with their line and element", {
  top <- '<define-gate name="top"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>'
  ab <- c('<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
          '<define-basic-event name="b"><float value="0.2"/></define-basic-event>')
  # body (from line 4), text after the fault tree, line, element, message
  cases <- list(
    list(c(top, ab, '<define-component name="c"/>', '<define-component name="c"/>'), "", 8L,
         "define-component", "t.c is defined twice"),
    list(c('<define-gate name="top"><or>', '<basic-event name="a"/><basic-event name=" a "/></or></define-gate>', ab),
         "", 4L, "or", "a is an input of this <or> twice"),
    list(c('<define-gate name="top"><atleast min="3">', '<basic-event name="a"/><basic-event name="b"/>',
           '<basic-event name="c"/></atleast></define-gate>', ab,
           '<define-basic-event name="c"/>'), "", 4L, "atleast", "the threshold is at least 2"),
    list(c('<define-gate name="top"><atleast min="1">', '<basic-event name="a"/><basic-event name="b"/>',
           '<basic-event name="c"/></atleast></define-gate>', ab,
           '<define-basic-event name="c"/>'), "", 4L, "atleast", "write <or> for 1"),
    list(c('<define-gate name="top"><or>', '<gate name="a"/><basic-event name="b"/></or></define-gate>', ab),
         "", 5L, "gate", "a is a basic event (defined at"),
    list(c('<define-gate name="top"><or>', '<basic-event name="a"/><basic-event name="c"/></or></define-gate>', ab),
         "", 5L, "basic-event", "basic event c is defined nowhere in the files read"),
    list(c('<define-gate name="top"><and>', '<house-event name="h"/><basic-event name="a"/></and></define-gate>', ab),
         "", 5L, "house-event", "house event h is defined nowhere"),
    list(c(top, '<define-basic-event name="a">', '<parameter name="rate"/></define-basic-event>', ab[2L]),
         "", 6L, "parameter", "parameter rate is defined nowhere"),
    list(c(top, '<define-basic-event name="a">', '<parameter name="b"/></define-basic-event>', ab[2L]),
         "", 6L, "parameter", "b is a basic event, not a parameter"),
    list(c('<define-gate name="top">', '<or min="2"><basic-event name="a"/><basic-event name="b"/></or></define-gate>', ab),
         "", 5L, "or", "<or> takes no attribute, not the attribute min"),
    list(c(top, '<define-basic-event name="a" value="0.1"/>', ab[2L]), "", 5L, "define-basic-event",
         "takes the attributes name, role, not the attribute value"),
    list(c(top, '<define-basic-event name="a">', '<case><bool value="false"/><float value="0.1"/></case>',
           '</define-basic-event>', ab[2L]), "", 6L, "case", "<case> is a part of a <switch>, not a value"),
    list(c(top, '<define-basic-event name="a"><bin><float value="1"/><float value="0.1"/></bin>',
           '</define-basic-event>', ab[2L]), "", 5L, "bin", "<bin> is a part of a <histogram>"),
    list(c(top, ab), '<include file="data.xml"/>', 8L, "include",
         "pass the file data.xml to read_mef() with the others"),
    list(c(top, ab), c('<model-data>', '<define-gate name="g"><or><basic-event name="a"/></or></define-gate>',
                       '</model-data>'), 9L, "define-gate",
         "<define-gate> stands inside a <define-fault-tree> or a <define-component>, not in model data"),
    list(c(top, ab), '<define-fault-tree name="t"/>', 8L, "define-fault-tree", "t is defined twice"),
    list(c(top, ab), '<define-extern-library name="lib" path="x.so"/>', 8L, "define-extern-library",
         "external libraries and functions are not read"),
    list(c('<define-gate name="top"><or>', '<event name="a" type="parameter"/><basic-event name="b"/></or></define-gate>', ab),
         "", 5L, "event", "type must be \"gate\", \"basic-event\" or \"house-event\""),
    list(c('<define-gate name="top"><or>', '<event name="a" type="house-event"/><basic-event name="b"/></or></define-gate>', ab),
         "", 5L, "event", "a is a basic event (defined at"),
    list(c(top, ab, '<define-CCF-group name="g" model="beta-factor">',
           '<members><basic-event name="x"/><basic-event name="y"/></members>',
           '<distribution><float value="0.1"/></distribution><factor><float value="0.1"/></factor>',
           '</define-CCF-group>', '<define-gate name="u"><or><gate name="x"/></or></define-gate>'),
         "", 11L, "gate", "x is a basic event (defined at"),
    list(c(top, ab), '<opsa-thing/>', 8L, "opsa-thing", "<opsa-thing> is not an element the Open-PSA MEF allows"),
    list(c(top, ab, '<define-parameter name="r" unit="furlongs"><float value="1"/></define-parameter>'),
         "", 7L, "define-parameter", "unit must be one of bool, int"),
    list(c(top, ab, '<define-substitution name="s"/>'), "", 7L, "define-substitution",
         "<define-substitution> stands directly under <opsa-mef>, not in fault tree t")
  )
  for (case in cases) {
    file <- mef_text(case[[1L]], outside = case[[2L]])
    err <- expect_error(read_mef(file, top = "top"), case[[5L]], fixed = TRUE,
                        class = "brackmoor_mef_error", info = case[[5L]])
    expect_identical(list(err$file, err$line, err$element), list(file, case[[3L]], case[[4L]]),
                     info = case[[5L]])
  }
})

test_that("names are trimmed, typed events read, and a partial model reads on request", {
  model <- read_mef(mef_text(c(
    '<define-gate name=" top "><or><event name="a " type="basic-event"/>',
    '<basic-event name="b"/></or></define-gate>',
    '<define-basic-event name="  a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>')))
  expect_identical(model$top, "top")
  expect_identical(model$events, c("a", "b"))
  partial <- mef_text('<define-gate name="top"><or><basic-event name="a"/></or></define-gate>')
  expect_error(read_mef(partial), "basic event a is defined nowhere", class = "brackmoor_mef_error")
  expect_identical(read_mef(partial, undefined = "basic-event")$events, "a")
  expect_error(read_mef(partial, undefined = "guess"), "undefined must be \"error\" or \"basic-event\"",
               class = "brackmoor_bad_argument")
})

test_that("files of several fault trees read as a model of several tops; analyses ask for top =", {
  files <- list(
    "two top gates" = mef_text(c(
      '<define-gate name="one"><or><basic-event name="a"/></or></define-gate>',
      '<define-gate name="two"><and><basic-event name="a"/><basic-event name="b"/></and></define-gate>',
      '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
      '<define-basic-event name="b"><float value="0.3"/></define-basic-event>')),
    "two fault trees of constant gates" = mef_text(
      '<define-gate name="one"><constant value="true"/></define-gate>',
      outside = '<define-fault-tree name="u"><define-gate name="two"><constant value="false"/></define-gate></define-fault-tree>'))
  expected <- list("two top gates" = c(one = 0.1, two = 0.03),
                   "two fault trees of constant gates" = c(one = 1, two = 0))
  for (name in names(files)) {
    model <- read_mef(files[[name]])
    expect_identical(model$top_gates, c("one", "two"), info = name)
    expect_error(probability(model), "2 top gates (one, two) and no top was chosen; read the model with read_mef(..., top = \"one\")",
                 fixed = TRUE, class = "brackmoor_bad_argument")
    expect_error(cut_sets(model), "top gates", class = "brackmoor_bad_argument")
    expect_output(print(model), "2 fault trees, top gates one, two")
    expect_match(summary(model)$top, "none of its own")
    again <- read_mef(write_mef(model))
    expect_identical(again$top_gates, model$top_gates, info = name)
    for (top in c("one", "two")) {
      alone <- read_mef(files[[name]], top = top)
      expect_identical(alone$top, top)
      expect_equal(without_method(probability(alone)), expected[[name]][[top]], info = name)
      expect_equal(without_method(probability(model_for_top(model, top, "test"))),
                   expected[[name]][[top]], info = name)
      expect_equal(without_method(probability(model_for_top(again, top, "test"))),
                   expected[[name]][[top]], info = name)
    }
  }
})

test_that("files that define no gate read as models with nothing to analyse", {
  files <- list(
    empty = "<opsa-mef/>",
    "an alignment" = c('<opsa-mef><model-data><define-house-event name="h"/></model-data>',
                       '<define-alignment name="A"><define-phase name="p" time-fraction="1">',
                       '<set-house-event name="h"><constant value="true"/></set-house-event>',
                       '</define-phase></define-alignment></opsa-mef>'),
    "a substitution" = c('<opsa-mef><model-data>',
                         '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
                         '</model-data><define-substitution name="s"><hypothesis>',
                         '<basic-event name="a"/></hypothesis><target><constant value="false"/>',
                         '</target></define-substitution></opsa-mef>'),
    "special characters" = c('<?xml version="1.0" encoding="UTF-8"?>',
                             '<opsa-mef><model-data><define-basic-event name="\u00e9v\u00e9nement-\u4e2d">',
                             '<label>&lt;&amp;&gt; "&#x1F600;"</label><float value="0.1"/>',
                             '</define-basic-event></model-data></opsa-mef>'))
  for (name in names(files)) {
    path <- tempfile(fileext = ".xml")
    writeLines(enc2utf8(files[[name]]), path, useBytes = TRUE)
    model <- read_mef(path)
    expect_identical(model$top_gates, character(), info = name)
    expect_output(print(model), "no gate: nothing to analyse")
    expect_identical(summary(model)$top, "none: the model defines no gate")
    for (analysis in list(probability, cut_sets, importance, function(m) plot(m))) {
      expect_error(analysis(model), "defines no gate", class = "brackmoor_bad_argument")
    }
    again <- read_mef(write_mef(model))
    expect_identical(again$top_gates, character(), info = name)
    expect_identical(names(again$alignments), names(model$alignments))
    expect_identical(length(again$substitutions), length(model$substitutions))
  }
})
