# The streamed reader on parameters, expressions, CCF groups, the event-tree
# layer and consequences: the same model as the document reader's, field by
# field, and where the document reader refuses a file, the stream gives up
# and the same error comes from the document reader.

# The outcome of read_mef() of `files`, the stream on (in blocks of `block`
# bytes) or off: the model and the warnings given, or the error.
read_outcome <- function(files, stream, block = 2^21, ...) {
  withr::with_options(list(brackmoor.mef_stream = stream, brackmoor.mef_stream_block = block),
    tryCatch({
      warnings <- character()
      model <- withCallingHandlers(read_mef(files, ...), warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
      list(model = model, warnings = warnings)
    }, error = function(e) list(class = class(e), message = conditionMessage(e))))
}

# Whether the stream alone reads `files`.
streams <- function(files, block = 2^21) {
  model <- tryCatch(withr::with_options(list(brackmoor.mef_stream_block = block), suppressWarnings(
    mef_stream_model(files, NULL, NULL, NULL, "error", 2^30))), error = function(e) NULL)
  !is.null(model)
}

test_that("the plant models and their consequences read the same streamed, and are streamed", {
  dir <- plant_models_dir()
  cases <- list(
    s = file.path(dir, c("plant-s.xml", "plant-s-consequences.xml")),
    m = file.path(dir, c("plant-m.xml", "plant-m-consequences.xml")),
    l = file.path(dir, c("plant-l.xml", "plant-l-consequences.xml")),
    deep = c(file.path(dir, "deep-et.xml"), file.path(aralia_dir(), c("edfpa14b.xml", "edfpa14b-p.xml"))))
  for (name in names(cases)) {
    files <- cases[[name]]
    expect_true(streams(files), info = name)
    streamed <- read_outcome(files, TRUE)
    by_document <- read_outcome(files, FALSE)
    expect_null(streamed$class, info = name)
    for (field in union(names(streamed$model), names(by_document$model))) {
      expect_identical(streamed$model[[field]], by_document$model[[field]], info = paste(name, field))
    }
    expect_identical(streamed, by_document, info = name)
  }
})

test_that("every expression, CCF model and construct of the layer reads as the document reader reads it", {
  half <- '<float value="0.5"/>'
  quarter <- '<float value="0.25"/>'
  args <- function(n) paste(rep(c(quarter, half), length.out = n), collapse = "")
  f <- brackmoor:::mef_functions
  plain <- f[!f$element %in% c("case", "bin", "switch", "histogram"), ]
  written <- unlist(lapply(seq_len(nrow(plain)), function(i) {
    counts <- as.integer(strsplit(sub("+", "", plain$arity[i], fixed = TRUE), "|", fixed = TRUE)[[1L]])
    counts <- setdiff(counts, 11L)
    sprintf("<%s>%s</%s>", plain$element[i], vapply(counts, args, ""), plain$element[i])
  }))
  # A lognormal deviate of three: mean, error factor, confidence level.
  written <- sub(paste0("<lognormal-deviate>", args(3)), paste0(
    "<lognormal-deviate>", quarter, '<float value="3"/><float value="0.95"/>'), written,
    fixed = TRUE)
  written <- c(written, '<int value="1"/>', '<bool value="true"/>', "<system-mission-time/>",
               sprintf("<switch><case><bool value=\"false\"/>%s</case>%s</switch>", half, quarter),
               sprintf("<histogram>%s<bin>%s%s</bin></histogram>", '<float value="0"/>', half, half),
               '<parameter name="c.p"/>', '<parameter name="q"/>')
  expressions <- c(
    sprintf('<define-basic-event name="x%d"><min><float value="1"/><abs>%s</abs></min></define-basic-event>',
            seq_along(written), written),
    '<define-component name="c" role="private">',
    '<define-parameter name="p" unit="hours-1"><float value="1e-3"/></define-parameter>',
    '<define-basic-event name="y"><exponential><parameter name="p"/><system-mission-time/></exponential></define-basic-event>',
    "</define-component>",
    '<define-gate name="top"><or>', sprintf('<basic-event name="x%d"/>', seq_along(written)),
    '<basic-event name="c.y"/></or></define-gate>')
  ccf <- function(model, factors, members = c("m1", "m2", "m3")) {
    c(sprintf('<define-CCF-group name="g-%s" model="%s">', model, model),
      "<label>a group</label>", "<members>", sprintf('<basic-event name="%s"/>', members),
      "</members>", "<distribution><parameter name=\"q\"/></distribution>", factors,
      "</define-CCF-group>")
  }
  factor <- function(value, level = NULL) {
    sprintf('<factor%s><float value="%s"/></factor>',
            if (is.null(level)) "" else sprintf(' level="%s"', level), value)
  }
  groups <- c(
    '<define-gate name="top"><or><basic-event name="m1"/><basic-event name="a1"/><basic-event name="p1"/></or></define-gate>',
    ccf("MGL", c("<factors>", factor(0.2, 3), factor(0.1, 2), "</factors>")),
    ccf("alpha-factor", c("<factors>", factor(0.9), factor(0.06), factor(0.04), "</factors>"),
        c("a1", "a2", "a3")),
    ccf("phi-factor", c("<factors>", factor(0.95, 1), factor(0.05, 2), "</factors>"),
        c("p1", "p2")))
  outside <- c("<model-data>", '<define-parameter name="q"><float value="0.01"/></define-parameter>',
               "</model-data>",
               '<define-CCF-group name="root" model="beta-factor"><members><basic-event name="r1"/>',
               '<basic-event name="r2"/></members><distribution><float value="0.1"/></distribution>',
               factor(0.1), "</define-CCF-group>")
  layer <- c(
    '<define-initiating-event name=" A " event-tree="ET"><label>first</label><float value="1"/></define-initiating-event>',
    '<define-initiating-event name="B"><parameter name="rate"/></define-initiating-event>',
    '<model-data><define-parameter name="rate"><float value="0.01"/></define-parameter></model-data>',
    '<define-initiating-event-group name="BOTH" event-tree="ET"><initiating-event name="B"/>',
    '<initiating-event name="A"/></define-initiating-event-group>',
    '<define-rule name="R"><block/><collect-formula><not><event name="G3"/></not></collect-formula></define-rule>',
    '<define-sequence name="LATE"><rule name="R"/></define-sequence>',
    '<define-event-tree name="ET"><label>tree</label><attributes><attribute name="k" value="v"/></attributes>',
    '<define-functional-event name="F1"><label>one</label></define-functional-event>',
    '<define-functional-event name="F2"/>',
    '<define-sequence name="S1"><attributes><attribute name="end-state" value="OK"/></attributes></define-sequence>',
    '<define-sequence name="S2"><if><and><test-initiating-event name="A"/><not><test-functional-event name="F1" state="w"/></not></and>',
    '<set-house-event name="h" direction="forward"><bool value="true"/></set-house-event></if>',
    '<collect-formula><atleast min="2"><gate name="G1"/><gate name="G2"/><basic-event name="c"/></atleast></collect-formula></define-sequence>',
    '<define-branch name="B2"><fork functional-event="F2"><path state="w"><sequence name="S1"/></path>',
    '<path state="f"><collect-formula><cardinality min="1" max="2"><gate name="G1"/><house-event name="h"/><constant value="false"/></cardinality></collect-formula>',
    '<sequence name="S2"/></path></fork></define-branch>',
    '<initial-state><if><gt><parameter name="rate"/><float value="0"/></gt><block><rule name="R"/></block></if>',
    '<fork functional-event=" F1 "><path state=" w "><collect-formula><gate name="G1"/></collect-formula><branch name="B2"/></path>',
    '<path state="f"><collect-formula><imply><gate name="G1"/><basic-event name="a"/></imply></collect-formula>',
    '<sequence name="LATE"/></path></fork></initial-state></define-event-tree>')
  cases <- list(
    expressions = mef_text(expressions, outside[1:3]),
    ccf = mef_text(groups, outside),
    layer = c(et_file(layer), et_fault_trees()))
  for (name in names(cases)) {
    files <- cases[[name]]
    for (block in c(53, 2^21)) {
      expect_true(streams(files, block), info = paste(name, block))
      streamed <- read_outcome(files, TRUE, block)
      expect_null(streamed$class, info = name)
      expect_identical(streamed, read_outcome(files, FALSE), info = paste(name, block))
    }
  }
})

test_that("faults of the layer make the stream give up, and the document reader report them", {
  trees <- et_fault_trees()
  tree <- function(...) c(ie(frequency = 1), et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"), ...))
  cases <- list(
    "a sequence of two trees" = c(tree(initial = two_forks()), et_tree("E2", "F1", "OK", initial = et_seq("OK"))),
    "a fork with a label" = tree(initial = sub("<fork functional-event=\"F1\">",
                                               "<fork functional-event=\"F1\"><label>x</label>", two_forks(), fixed = TRUE)),
    "an if of one element" = tree(initial = c("<if><test-initiating-event name=\"IE\"/></if>", two_forks())),
    "an if whose test is an instruction" = tree(initial = c("<if>", et_gate("G1"), et_gate("G2"), "</if>", two_forks())),
    "an instruction not known" = tree(initial = c("<collect-nothing/>", two_forks())),
    "a basic event set" = tree(initial = c('<set-basic-event name="a"><constant value="true"/></set-basic-event>', two_forks())),
    "a direction backward" = tree(initial = c('<set-house-event name="h" direction="backward"><constant value="true"/></set-house-event>', two_forks())),
    "a house event set that is a gate" = tree(initial = c('<set-house-event name="G1"><constant value="true"/></set-house-event>', two_forks())),
    "two expressions of an initiating event" = c('<define-initiating-event name="IE" event-tree="ET"><float value="1"/><float value="2"/></define-initiating-event>',
                                                 et_tree("ET", "F1", "S", initial = et_seq("S"))),
    "a group of an undefined event" = c(tree(initial = two_forks()), '<define-initiating-event-group name="G"><initiating-event name="NOPE"/></define-initiating-event-group>'),
    "no initial state" = c(ie(frequency = 1), '<define-event-tree name="ET"><define-sequence name="S"/></define-event-tree>'),
    "a functional event twice" = c(ie(frequency = 1), et_tree("ET", c("F1", "F1"), "S", initial = et_seq("S"))),
    "a not of two tests" = tree(initial = c("<if><not><test-initiating-event name=\"IE\"/><test-initiating-event name=\"IE\"/></not>", et_gate("G1"), "</if>", two_forks())),
    "a branch without its end" = tree(initial = et_gate("G1")),
    "a path state twice" = tree(initial = gsub("failure", "success", two_forks(), fixed = TRUE)),
    "a gate used as an event" = tree(initial = c('<collect-formula><basic-event name="G1"/></collect-formula>', two_forks())),
    "an input twice" = tree(initial = c('<collect-formula><or><gate name="G1"/><gate name="G1"/></or></collect-formula>', two_forks())),
    "a case outside a switch" = c(ie(), et_tree("ET", "F1", "S", initial = c(
      '<collect-expression><case><bool value="true"/><float value="1"/></case></collect-expression>', et_seq("S")))),
    "an undefined parameter" = c(ie(), et_tree("ET", "F1", "S", initial = c(
      '<collect-expression><parameter name="nope"/></collect-expression>', et_seq("S")))),
    "a fork out of order" = tree(initial = et_fork("F2", et_path("w", et_fork("F1", et_path("w", et_seq("OK")))))))
  for (name in names(cases)) {
    files <- c(et_file(cases[[name]]), trees)
    expect_false(streams(files), info = name)
    streamed <- read_outcome(files, TRUE)
    expect_false(is.null(streamed$class), info = name)
    expect_identical(streamed, read_outcome(files, FALSE), info = name)
  }
})

test_that("random models of the whole layer read the same streamed, with a fault planted or not", {
  set.seed(34)
  streamed <- 0L
  valid <- 0L
  for (case in 1:40) {
    path <- et_file(random_layer_model(fault = case %% 2L == 0L))
    block <- sample(c(61, 250, 2^21), 1)
    outcome <- read_outcome(path, TRUE, block)
    expect_identical(outcome, read_outcome(path, FALSE), info = paste(readLines(path), collapse = "\n"))
    if (is.null(outcome$class)) {
      valid <- valid + 1L
      streamed <- streamed + streams(path, block)
    }
  }
  # Many random models are valid (the checks of unreached branches and rules,
  # and of formulas linking into expressions, refuse some the generator
  # draws), and the stream reads nearly every one.
  expect_gt(valid, 10L)
  expect_gt(streamed, 0.8 * valid)
})
