# Reading MEF files as XML: nothing but the named file is read, hostile
# documents fail at once with a clear error, and lines are found for messages.

hostile_file <- function(prolog, body = c('<define-gate name="g"><or><basic-event name="a"/></or></define-gate>',
                                          '<define-basic-event name="a"/>')) {
  path <- tempfile(fileext = ".xml")
  writeLines(c('<?xml version="1.0"?>', prolog, '<opsa-mef><define-fault-tree name="t">', body,
               '</define-fault-tree></opsa-mef>'), path)
  path
}

test_that("entities are refused: no other file, no network, no expansion bomb", {
  secret <- tempfile()
  writeLines("the secret", secret)
  laughs <- c('<!ENTITY a0 "ha">', sprintf('<!ENTITY a%d "%s">', 1:12,
                                           vapply(0:11, function(i) strrep(sprintf("&a%d;", i), 10), "")))
  cases <- list(
    list(sprintf('<!DOCTYPE opsa-mef [ <!ENTITY x SYSTEM "file://%s"> ]>', secret),
         '<define-gate name="&x;"><or><basic-event name="a"/></or></define-gate>'),
    list('<!DOCTYPE opsa-mef [ <!ENTITY x SYSTEM "http://127.0.0.1:9/model.xml"> ]>',
         '<define-gate name="g"><label>&x;</label><or><basic-event name="a"/></or></define-gate>'),
    list(c("<!DOCTYPE opsa-mef [", laughs, "]>"),
         '<define-gate name="&a12;"><or><basic-event name="a"/></or></define-gate>'),
    list(sprintf('<!DOCTYPE opsa-mef [ <!ENTITY big "%s"> ]>', strrep("x", 5e4)),
         sprintf('<define-gate name="g"><or><basic-event name="%s"/></or></define-gate>',
                 strrep("&big;", 2e4))),
    list('<!-- <opsa-mef> --> <!DOCTYPE opsa-mef [ <!ENTITY % p SYSTEM "http://127.0.0.1:9/p.dtd"> %p; ]>',
         '<define-gate name="g"><or><basic-event name="a"/></or></define-gate>')
  )
  for (case in cases) {
    err <- expect_error(read_mef(hostile_file(case[[1L]], case[[2L]])), "declares XML entities",
                        class = "brackmoor_mef_error")
    expect_false(grepl("secret", conditionMessage(err)))
  }
  # Without declarations an entity reference is an undefined entity, not a
  # file: libxml2 reports it and nothing is read.
  undeclared <- hostile_file("", '<define-gate name="&x;"><or><basic-event name="a"/></or></define-gate>')
  expect_error(read_mef(undeclared), "cannot read .* as XML", class = "brackmoor_mef_error")
  # With an external document type, libxml2 only warns and drops the text.
  external <- hostile_file('<!DOCTYPE opsa-mef SYSTEM "file:///nowhere.dtd">',
                           '<define-gate name="g"><label>&x;</label><or><basic-event name="a"/></or></define-gate>')
  expect_error(read_mef(external), "cannot read .* as XML: .*Entity 'x' not defined",
               class = "brackmoor_mef_error")
  # A document type without entities is harmless, and not loaded.
  plain <- hostile_file('<!DOCTYPE opsa-mef SYSTEM "http://127.0.0.1:9/mef.dtd">')
  expect_identical(read_mef(plain)$events, "a")
})

test_that("files too large or nested too deep are refused with a clear error", {
  file <- hostile_file("")
  expect_error(read_mef(file, max_bytes = 100), "holds [0-9]+ bytes, more than max_bytes = 100",
               class = "brackmoor_mef_error")
  deep <- hostile_file("", c('<define-gate name="g">', strrep("<not>", 300), '<basic-event name="a"/>',
                             strrep("</not>", 300), "</define-gate>"))
  expect_error(read_mef(deep), "nests elements more than 256 levels deep",
               class = "brackmoor_mef_error")
  # Just under libxml2's bound, the formula is read: 250 negations.
  nested <- hostile_file("", c('<define-gate name="g">', strrep("<not>", 250), '<basic-event name="a"/>',
                               strrep("</not>", 250), "</define-gate>"))
  expect_identical(without_method(probability(read_mef(nested, undefined = "basic-event"), c(a = 0.3))), 0.3)
  expect_error(read_mef(file, max_bytes = -1), "max_bytes must be one number",
               class = "brackmoor_bad_argument")
})

test_that("lines of start tags skip comments, CDATA, instructions and the document type", {
  path <- tempfile(fileext = ".xml")
  writeLines(c('<?xml version="1.0"?>',                     # 1
               '<!DOCTYPE opsa-mef [ <!ELEMENT a ANY> ]>',  # 2
               '<opsa-mef>',                                # 3
               '<!-- <define-gate name="fake">',            # 4
               '  still a comment -->',                     # 5
               '<?skip <not-an-element?>',                  # 6
               '<define-fault-tree name="t"><label><![CDATA[ <b> ]]></label>',  # 7
               '',                                          # 8
               '<define-gate name="g">',                    # 9
               '<or><basic-event name="a"/>',               # 10
               '</or></define-gate></define-fault-tree></opsa-mef>'), path)
  expect_identical(start_tag_lines(path), c(3L, 7L, 7L, 9L, 10L, 10L))
  bad <- sub("<basic-event", "<basic-event role=\"x\"", readLines(path))
  bad <- sub('<define-gate name="g">', '<define-gate name="g" role="twice">', bad)
  writeLines(bad, path)
  expect_error(read_mef(path), paste0(path, ", line 9, <define-gate name=\"g\">: role must be"),
               fixed = TRUE, class = "brackmoor_mef_error")
})

test_that("white space around attribute values reads as the values themselves, by both readers", {
  # Every attribute of a model padded with white space: the same model.
  pad <- function(path) {
    text <- readLines(path)
    out <- tempfile(fileext = ".xml")
    writeLines(gsub('([a-z-]+)="([^"]*)"', '\\1="  \\2 \t"', text[!grepl("^<\\?xml", text)]), out)
    out
  }
  phases <- mef_text(c(
    '<define-gate name="top"><atleast min="2"><basic-event name="a"/><event name="g" type="gate"/>',
    '<basic-event name="c"/></atleast></define-gate>',
    '<define-gate name="g" role="private"><and><basic-event name="b"/><house-event name="h"/></and></define-gate>',
    '<define-basic-event name="a"><exponential><parameter name="rate"/><system-mission-time/></exponential></define-basic-event>',
    '<define-basic-event name="b"><ite><bool value="true"/><float value="0.2"/><int value="1"/></ite></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>',
    '<define-parameter name="rate" unit="hours-1"><float value="1e-3"/></define-parameter>',
    '<define-house-event name="h"><constant value="true"/></define-house-event>',
    '<define-CCF-group name="pumps" model="beta-factor"><members><basic-event name="p1"/>',
    '<basic-event name="p2"/></members><distribution><float value="0.01"/></distribution>',
    '<factors><factor level="2"><float value="0.1"/></factor></factors></define-CCF-group>'),
    outside = c('<define-alignment name="year"><define-phase name="on" time-fraction="0.75"/>',
                '<define-phase name="off" time-fraction="0.25"><set-house-event name="h" direction="forward">',
                '<constant value="false"/></set-house-event></define-phase></define-alignment>',
                '<define-substitution name="d" type="delete-terms"><hypothesis><and>',
                '<basic-event name="a"/><basic-event name="c"/></and></hypothesis>',
                '<target><constant value="false"/></target></define-substitution>',
                '<model-data><system-mission-time value="100" unit="hours"/></model-data>'))
  # Within the part of the format the streamed reader reads.
  streamed <- mef_text(c(
    '<define-gate name="top"><atleast min="2"><basic-event name="a"/><event name="k.g" type="gate"/>',
    '<basic-event name="c"/></atleast></define-gate>',
    '<define-component name="k" role="private"><define-gate name="g"><and><basic-event name="b"/>',
    '<house-event name="h"/></and></define-gate></define-component>',
    '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><label>pump</label><attributes><attribute name="x" value="y"/>',
    '</attributes><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>',
    '<define-house-event name="h"><constant value="true"/></define-house-event>'),
    outside = '<model-data><system-mission-time value="100" unit="hours"/></model-data>')
  expect_identical(mef_stream_model(pad(streamed), NULL, NULL, NULL, "error", 2^30)$top, "top")
  expect_equal(probability(read_mef(pad(streamed))), probability(read_mef(streamed)))
  for (stream in c(TRUE, FALSE)) {
    old <- options(brackmoor.mef_stream = stream)
    for (path in c(phases, streamed, system.file("extdata", "cooling.xml", package = "brackmoor"))) {
      plain <- read_mef(path, undefined = "basic-event")
      padded <- read_mef(pad(path), undefined = "basic-event")
      # (The constraints keep the element they were read from.)
      fields <- setdiff(names(plain), c("definitions", "constraints"))
      expect_identical(padded[fields], plain[fields], info = path)
      expect_identical(names(padded), names(plain))
      if (length(plain$alignments)) {
        expect_equal(probability(padded, phase = "year"), probability(plain, phase = "year"))
      }
    }
    model <- system.file("extdata", "plant.xml", package = "brackmoor")
    expect_equal(sequences(read_mef(pad(model))), sequences(read_mef(model)))
    options(old)
  }
})
