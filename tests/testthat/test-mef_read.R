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
