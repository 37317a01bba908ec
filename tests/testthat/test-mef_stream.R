# The streamed reader against the document reader: the same model, or, when
# the stream gives up, the same outcome from the document reader.

skip_if_not_installed("withr")

# The model of `files` from the document reader alone.
read_by_document <- function(files, ...) {
  withr::with_options(list(brackmoor.mef_stream = FALSE), read_mef(files, ...))
}

# The model of `files` from the streamed reader alone (an error of class
# brackmoor_mef_stream_give_up, or another, when it does not take them),
# its text cut in blocks of `block` bytes.
read_by_stream <- function(files, undefined = "error", block = 2^21, top = NULL) {
  withr::with_options(list(brackmoor.mef_stream_block = block), mef_stream_model(
    files, top = top, mission_time = NULL, house = NULL, undefined = undefined,
    max_bytes = 2^30))
}

# Writes `lines` to a file and returns its path.
write_lines_file <- function(lines, fileext = ".xml") {
  path <- tempfile(fileext = fileext)
  writeLines(lines, path)
  path
}

test_that("every bundled example and aralia tree reads the same streamed", {
  # The examples hold parameters, expressions, CCF groups and event trees.
  for (file in list.files(system.file("extdata", package = "brackmoor"), full.names = TRUE)) {
    expect_identical(read_by_stream(file, block = 512), read_by_document(file), info = file)
  }
  fixtures <- c(fixture("plant.xml"), fixture("plant-p.xml"))
  expect_identical(read_by_stream(fixtures, block = 300), read_by_document(fixtures))
  cooling <- system.file("extdata", "cooling.xml", package = "brackmoor")
  expect_identical(read_by_stream(cooling, block = 100), read_by_document(cooling))

  dir <- aralia_dir()
  trees <- sub("\\.xml$", "", list.files(dir, pattern = "^[a-z0-9]+\\.xml$"))
  expect_length(trees, 43L)
  for (tree in trees) {
    files <- file.path(dir, paste0(tree, c(".xml", "-p.xml")))
    expect_identical(read_by_stream(files), read_by_document(files), info = tree)
  }
  # A tree without its probabilities, read as a partial model.
  files <- file.path(dir, "baobab1.xml")
  expect_identical(read_by_stream(files, undefined = "basic-event", block = 4096),
                   read_by_document(files, undefined = "basic-event"))
})

test_that("the constructs of the streamed part read as the document reader reads them", {
  cases <- list(
    components = c(
      '<define-gate name="top"><or><gate name="c.g"/><basic-event name="a"/></or></define-gate>',
      '<define-component name="c" role="private">',
      '  <define-gate name="g"><and><basic-event name="a"/><basic-event name="b"/></and></define-gate>',
      '  <define-basic-event name="a"><float value="0.25"/></define-basic-event>',
      '  <define-component name="d" role="public">',
      '    <define-basic-event name="x"><float value="0.5"/></define-basic-event>',
      '  </define-component>',
      '</define-component>',
      '<define-basic-event name="a" role="public"><float value="0.1"/></define-basic-event>',
      '<define-basic-event name="b"><float value="0.2"/></define-basic-event>'),
    labels = c(
      '<!-- a comment -> with <gate name="fake"/> inside -->',
      '<define-gate name="top"><label> Pumps &amp; valves &#x3b1; &lt;1&gt; </label>',
      '  <attributes><attribute name="zone" value="A &quot;1&quot;"/><attribute name="n"/></attributes>',
      '  <atleast min="2"><basic-event name=" a "/><event name="b" type="basic-event"/>',
      '    <basic-event name="c"></basic-event></atleast></define-gate>',
      '<define-basic-event name="a"><label>Pump\r\n <!-- x --> A</label><float value="1e-3"/></define-basic-event>',
      '<define-basic-event name="b"><attributes/><float value=".5"/></define-basic-event>',
      '<define-basic-event name="c"/>'),
    nested = c(
      '<define-gate name="top"><and><not><event name="h"/></not>',
      '  <xor><basic-event name="a"/><or><basic-event name="b"/><or><event name="c"/></or></or></xor>',
      '  <or><house-event name="on"/><constant value="false"/><basic-event name="a"/></or>',
      '  <cardinality min="1" max="2"><basic-event name="a"/><basic-event name="b"/><event name="c"/></cardinality>',
      '</and></define-gate>',
      '<define-gate name="h"><gate name="k"/></define-gate>',
      '<define-gate name="k"><constant value="TRUE"/></define-gate>',
      '<define-house-event name="on"><constant value="true"/></define-house-event>',
      '<define-house-event name="off"/>'),
    kinds = c(
      '<define-gate name="top"><or><gate name="g1"/><gate name="g2"/><gate name="g3"/></or></define-gate>',
      '<define-gate name="g1"><nand><basic-event name="a"/><basic-event name="b"/></nand></define-gate>',
      '<define-gate name="g2"><iff><basic-event name="a"/><house-event name="m"/></iff></define-gate>',
      '<define-gate name="g3"><imply><event name="a"/><event name="c"/></imply></define-gate>',
      '<define-house-event name="m"><bool value="false"/></define-house-event>'),
    utf8 = c(
      '<define-gate name="top"><label>Pompe \u00e0 eau \u2014 d\u00e9faillance</label>',
      '  <or><basic-event name="\u00e91"/><basic-event name="\u00f12"/></or></define-gate>',
      '<define-basic-event name="\u00e91"><attributes><attribute name="z\u00f4ne" value="\u03b2"/>',
      '  </attributes><float value="0.1"/></define-basic-event>'))
  for (name in names(cases)) {
    for (block in c(37, 2^21)) {
      path <- mef_text(cases[[name]])
      expect_identical(suppressWarnings(read_by_stream(path, undefined = "basic-event", block = block)),
                       suppressWarnings(read_by_document(path, undefined = "basic-event")),
                       info = paste(name, block))
    }
  }
  # A gzip-compressed file with a byte-order mark, CRLF line ends and
  # namespaces on its root.
  gz <- tempfile(fileext = ".xml.gz")
  con <- gzfile(gz, "wb")
  writeBin(c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(paste0(
    '<?xml version="1.0" encoding="utf-8"?>\r\n<opsa-mef xmlns="http://example.org/mef" ',
    'xmlns:x="http://example.org/x" x:note="n">\r\n<define-fault-tree name="t">\r\n',
    '<define-gate name="top"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '</define-fault-tree>\r\n<model-data>\r\n',
    '<define-basic-event name="a"><label>A\r\nB</label><float value="0.75"/></define-basic-event>\r\n',
    '<define-basic-event name="b"><float value="0.5"/></define-basic-event>\r\n',
    '</model-data></opsa-mef>\r\n'))), con)
  close(con)
  expect_identical(read_by_stream(gz, block = 50), read_by_document(gz))
  # Model data in a second file.
  data <- write_lines_file(c(
    '<opsa-mef><model-data><define-house-event name="z"><constant value="true"/></define-house-event>',
    '<define-basic-event name="q"><float value="0.5"/></define-basic-event></model-data></opsa-mef>'))
  files <- c(mef_text(cases$labels), data)
  expect_identical(read_by_stream(files, block = 64), read_by_document(files))
})

test_that("a streamed read warns once, and reads as read_mef() does past the threshold", {
  path <- mef_text(c(
    '<define-gate name="top"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '<define-basic-event name="a"><float value="0.5"/></define-basic-event>'))
  withr::local_options(brackmoor.mef_stream = TRUE)
  warnings <- character()
  model <- withCallingHandlers(read_mef(path, undefined = "basic-event"), warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_s3_class(suppressWarnings(read_by_stream(path, undefined = "basic-event")), "fault_tree")
  expect_length(warnings, 1L)
  expect_match(warnings, "b is referenced but defined in no file")
  expect_identical(model, suppressWarnings(read_by_document(path, undefined = "basic-event")))
  # The caller's arguments apply as in the document reader.
  path <- mef_text(c(
    '<define-gate name="top"><and><basic-event name="a"/><house-event name="h"/></and></define-gate>',
    '<define-basic-event name="a"><float value="0.5"/></define-basic-event>',
    '<define-house-event name="h"/>'))
  model <- read_mef(path, mission_time = 24, house = c(h = TRUE), top = "top")
  expect_identical(model, read_by_document(path, mission_time = 24, house = c(h = TRUE),
                                           top = "top"))
  expect_identical(model$house, c(h = TRUE))
  # The model's own mission time, and the caller's told apart as the
  # document reader tells them.
  path <- mef_text(c(
    '<define-gate name="top"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '<define-basic-event name="a"><float value="0.5"/></define-basic-event>',
    '<define-basic-event name="b"/>'),
    outside = '<model-data><system-mission-time value="24" unit="hours"/></model-data>')
  expect_identical(read_by_stream(path)$mission_time, 24)
  expect_warning(model <- read_mef(path, mission_time = 12),
                 "sets the mission time to 24 hours, which is used rather than mission_time = 12")
  expect_identical(model, suppressWarnings(read_by_document(path, mission_time = 12)))
  # By default every file is tried as a stream, small ones too.
  expect_true(withr::with_options(list(brackmoor.mef_stream = NULL), mef_stream_wanted(path)))
})

test_that("whatever the stream does not take comes from the document reader", {
  # Each case: the same model or the same error, class and message, with the
  # stream on as without it; and the stream itself gives up.
  body <- function(...) c('<define-gate name="top"><or><basic-event name="a"/><gate name="g"/></or></define-gate>',
                          '<define-gate name="g"><and><basic-event name="b"/><basic-event name="c"/></and></define-gate>', ...)
  cases <- list(
    mission_time_twice = mef_text(body('<system-mission-time value="12"/>'),
                                  outside = '<model-data><system-mission-time value="24"/></model-data>'),
    unit = mef_text(body(), outside = '<model-data><system-mission-time value="24" unit="days"/></model-data>'),
    twice = mef_text(body('<define-basic-event name="g"/>')),
    undefined_gate = mef_text(body('<define-gate name="x"><or><gate name="nowhere"/><basic-event name="a"/></or></define-gate>')),
    cycle = mef_text(c('<define-gate name="top"><or><gate name="g"/><basic-event name="a"/></or></define-gate>',
                       '<define-gate name="g"><and><gate name="top"/><basic-event name="b"/></and></define-gate>')),
    input_twice = mef_text('<define-gate name="top"><or><basic-event name="a"/><basic-event name="a"/></or></define-gate>'),
    threshold = mef_text('<define-gate name="top"><atleast min="3"><basic-event name="a"/><basic-event name="b"/></atleast></define-gate>'),
    attribute = mef_text(body('<define-basic-event name="a" unit="x"/>')),
    tops = mef_text(body('<define-gate name="other"><or><basic-event name="a"/></or></define-gate>')),
    probability = mef_text(body('<define-basic-event name="a"><float value="2"/></define-basic-event>')),
    malformed = mef_text(c(body(), '<define-basic-event name="a"></define-house-event>')),
    unclosed = write_lines_file(c('<opsa-mef><define-fault-tree name="t">', body())),
    entity = write_lines_file(c('<!DOCTYPE opsa-mef [<!ENTITY x "y">]>', '<opsa-mef/>')),
    cdata = mef_text(body('<define-basic-event name="a"><label><![CDATA[<b>]]></label></define-basic-event>')),
    comment = mef_text(body('<!-- a -- b -->')),
    entity_in_comment = mef_text(body('<!-- <!ENTITY x "y"> -->')),
    unknown_reference = mef_text(body('<define-basic-event name="a"><label>&nbsp;</label></define-basic-event>')),
    text = mef_text(body('stray text')),
    prefix = mef_text(body('<x:define-basic-event name="a"/>')),
    relative_namespace = write_lines_file(c('<opsa-mef xmlns="mef"><define-fault-tree name="t">',
                                            body(), '</define-fault-tree></opsa-mef>')),
    latin1 = write_lines_file(c('<?xml version="1.0" encoding="ISO-8859-1"?>', '<opsa-mef>',
                                '<define-fault-tree name="t">', body(), '</define-fault-tree></opsa-mef>')),
    root = write_lines_file(c('<mef>', body(), '</mef>')),
    no_gate = mef_text(character(), outside = '<model-data/>'))
  outcome <- function(path, stream) {
    withr::with_options(list(brackmoor.mef_stream = stream), tryCatch(
      suppressWarnings(read_mef(path, undefined = "basic-event")),
      error = function(e) list(class = class(e), message = conditionMessage(e))))
  }
  for (name in names(cases)) {
    path <- cases[[name]]
    expect_error(suppressWarnings(read_by_stream(path, undefined = "basic-event")), info = name)
    expect_identical(outcome(path, TRUE), outcome(path, FALSE), info = name)
  }
})

test_that("random models, cut in small blocks, read the same streamed", {
  set.seed(26)
  space <- function() sample(c("", " ", "\n  ", "\t"), 1)
  ref <- function(name) {
    element <- if (startsWith(name, "G")) sample(c("gate", "event"), 1) else
      sample(c("basic-event", "event"), 1)
    sprintf('<%s%sname="%s"%s/>', element, sample(c(" ", "\n "), 1), name, space())
  }
  formula <- function(pool, depth) {
    op <- sample(c("and", "or", "atleast", "not", "xor"), 1)
    n <- switch(op, not = 1L, xor = 2L, atleast = sample(3:4, 1), sample(2:4, 1))
    inputs <- sample(pool, n)
    args <- vapply(inputs, function(x) {
      if (depth < 2 && stats::runif(1) < 0.2) formula(pool, depth + 1) else ref(x)
    }, "")
    if (stats::runif(1) < 0.2) args <- c(args, "<!-- an input -->")
    open <- if (op == "atleast") sprintf('<atleast min="%d">', 1L + sample.int(n - 2L, 1)) else
      sprintf("<%s%s>", op, space())
    paste0(open, paste(args, collapse = space()), "</", op, ">")
  }
  streamed <- 0L
  for (case in 1:30) {
    n_gates <- sample(2:6, 1)
    events <- paste0("e", 1:6)
    gates <- vapply(seq_len(n_gates), function(g) {
      pool <- c(events, if (g < n_gates) paste0("G", (g + 1):n_gates))
      body <- formula(pool, 0)
      if (g == 1 && n_gates > 1) {
        body <- sprintf("<or>%s%s</or>", body,
                        paste(vapply(paste0("G", 2:n_gates), ref, ""), collapse = ""))
      }
      label <- if (stats::runif(1) < 0.3) "<label> gate &amp; <!-- c --> label </label>" else ""
      sprintf('<define-gate name="G%d">%s%s</define-gate>', g, label, body)
    }, "")
    data <- vapply(events[stats::runif(6) < 0.7], function(e) {
      sprintf('<define-basic-event name="%s"><float value="%.3g"/></define-basic-event>', e,
              stats::runif(1))
    }, "")
    path <- mef_text(c(gates, data))
    outcome <- function(stream) {
      withr::with_options(
        list(brackmoor.mef_stream = stream, brackmoor.mef_stream_block = sample(40:400, 1)),
        tryCatch(suppressWarnings(read_mef(path, undefined = "basic-event")),
                 error = function(e) list(class = class(e), message = conditionMessage(e))))
    }
    expect_identical(outcome(TRUE), outcome(FALSE), info = paste(readLines(path), collapse = "\n"))
    given_up <- tryCatch(
      withr::with_options(list(brackmoor.mef_stream_block = 64), suppressWarnings(
        mef_stream_model(path, NULL, NULL, NULL, "basic-event", 2^30))),
      brackmoor_mef_stream_give_up = function(e) NULL, error = function(e) NULL)
    streamed <- streamed + !is.null(given_up)
  }
  # Most are models: the check above compared models, not only errors.
  expect_gt(streamed, 25L)
})
