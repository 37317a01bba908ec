# The text of MEF files: any encoding the file states by a byte-order mark or
# declaration, gzip-compressed or not, and no entity declaration however it
# is hidden.

model_text <- function(prolog = "", event = "a", encoding = NULL) {
  declaration <- if (is.null(encoding)) '<?xml version="1.0"?>' else
    sprintf('<?xml version="1.0" encoding="%s"?>', encoding)
  paste(c(declaration, prolog,
          '<opsa-mef><define-fault-tree name="t">',
          sprintf('<define-gate name="g"><or><basic-event name="%s"/><basic-event name="b"/></or></define-gate>',
                  event),
          '</define-fault-tree></opsa-mef>', ""), collapse = "\n")
}

# `text` (a UTF-8 string) written to a new file as the bytes of `encoding`,
# after `bom`, gzip-compressed when `gz`.
write_model <- function(text, encoding = "UTF-8", bom = raw(), gz = FALSE) {
  bytes <- c(bom, iconv(list(charToRaw(enc2utf8(text))), "UTF-8", encoding, toRaw = TRUE)[[1L]])
  path <- tempfile(fileext = if (gz) ".xml.gz" else ".xml")
  con <- if (gz) gzfile(path, "wb") else file(path, "wb")
  writeBin(bytes, con)
  close(con)
  path
}

test_that("entity declarations are refused wherever the document type hides them", {
  hidden <- c(
    instruction = '<!DOCTYPE opsa-mef [<?x <a?><!ENTITY e "EXPANDED">]>',
    system_literal = '<!DOCTYPE opsa-mef SYSTEM "<a>" [<!ENTITY e "EXPANDED">]>',
    public_literal = '<!DOCTYPE opsa-mef PUBLIC "x" \'<a\' [<!ENTITY e "EXPANDED">]>',
    comment_lines = '<!-- one\n<a> two\n--><!DOCTYPE opsa-mef [<!ENTITY e "EXPANDED">]>',
    comment_inside = '<!DOCTYPE opsa-mef [<!-- <a> --><!ENTITY e "EXPANDED">]>',
    attlist_literal = '<!DOCTYPE opsa-mef [<!ATTLIST a b CDATA "1"><?x <a?>]><!-- <b> -->',
    parameter = '<!DOCTYPE opsa-mef [<!ENTITY % p "&#60;!ENTITY e \'EXPANDED\'>"> %p;]>',
    instruction_before = '<?x <a?><!DOCTYPE opsa-mef [<!ENTITY e "EXPANDED">]>',
    late_root = paste0("<!-- ", strrep("x", 2^20 + 10), " -->",
                       '<!DOCTYPE opsa-mef [<!ENTITY e "EXPANDED">]>'))
  event <- c(rep("&e;", 6L), "&e;", "&e;", "&e;")
  event[names(hidden) == "attlist_literal"] <- "a"
  for (i in seq_along(hidden)) {
    text <- model_text(hidden[[i]], event[i])
    variants <- list(plain = write_model(text),
                     utf16 = write_model(text, "UTF-16LE", as.raw(c(0xff, 0xfe))),
                     gz = write_model(text, gz = TRUE))
    for (v in names(variants)) {
      if (names(hidden)[i] == "attlist_literal") {
        expect_identical(sort(read_mef(variants[[v]], undefined = "basic-event")$events), c("a", "b"),
                         info = paste(names(hidden)[i], v))
      } else {
        expect_error(read_mef(variants[[v]]), "declares XML entities",
                     class = "brackmoor_mef_error", info = paste(names(hidden)[i], v))
      }
    }
  }
  # A declared encoding cannot switch the parser to a text the check did not
  # see: the file is read as the encoding it states, from its first byte.
  ebcdic <- c(charToRaw('<?xml version="1.0" encoding="IBM037"?>'),
              iconv(list(charToRaw(paste0('\n<!DOCTYPE opsa-mef [<!ENTITY e "EXPANDED">]>',
                                          '<opsa-mef/>'))), "UTF-8", "IBM037", toRaw = TRUE)[[1L]])
  path <- tempfile(fileext = ".xml")
  writeBin(ebcdic, path)
  expect_error(read_mef(path), class = "brackmoor_mef_error")
})

test_that("files in UTF-16, UTF-8 with a mark, Latin-1 and gzip are read", {
  text <- model_text("<!-- caf\u00e9 -->", "pump \u00e9t\u00e9")
  latin <- model_text("<!-- caf\u00e9 -->", "pump \u00e9t\u00e9", encoding = "ISO-8859-1")
  cases <- list(
    utf8 = write_model(text),
    utf8_bom = write_model(text, bom = utf8_bom),
    utf16le_bom = write_model(model_text("", "pump \u00e9t\u00e9", "UTF-16"), "UTF-16LE",
                              as.raw(c(0xff, 0xfe))),
    utf16be_bom = write_model(text, "UTF-16BE", as.raw(c(0xfe, 0xff))),
    utf16le = write_model(model_text("", "pump \u00e9t\u00e9", "UTF-16"), "UTF-16LE"),
    latin1 = write_model(latin, "latin1"),
    gz = write_model(text, gz = TRUE),
    gz_latin1 = write_model(latin, "latin1", gz = TRUE),
    gz_utf16 = write_model(text, "UTF-16BE", as.raw(c(0xfe, 0xff)), gz = TRUE))
  for (case in names(cases)) {
    model <- read_mef(cases[[case]], undefined = "basic-event")
    expect_identical(sort(model$events), sort(c("b", "pump \u00e9t\u00e9")), info = case)
  }
  # Messages name lines of the decoded text.
  bad <- sub("<!-- caf\u00e9 -->", "<!-- caf\u00e9\n<x> -->", latin)
  bad <- sub("<or>", "<or>\n<and/>", bad)
  for (path in list(write_model(bad, "latin1"), write_model(bad, "UTF-16BE", as.raw(c(0xfe, 0xff))),
                    write_model(bad, gz = TRUE))) {
    err <- expect_error(read_mef(path), class = "brackmoor_mef_error")
    expect_identical(err$line, 5L)
  }
})

test_that("binary and undecodable input is a read error, never an R error", {
  set.seed(3)
  random <- as.raw(sample(0:255, 4000, replace = TRUE))
  no_nul <- random[random != as.raw(0L)]
  gz_bytes <- readBin(write_model(model_text(), gz = TRUE), "raw", 1e4)
  huge <- tempfile(fileext = ".xml.gz")
  con <- gzfile(huge, "wb")
  for (i in 1:3) writeBin(raw(2^20), con)
  close(con)
  cases <- list(
    random = random, no_nul = no_nul, empty = raw(),
    nul_in_text = c(charToRaw(model_text()), as.raw(0L)),
    truncated_gz = gz_bytes[1:30],
    gz_magic_only = as.raw(c(0x1f, 0x8b)),
    unknown_encoding = charToRaw(model_text(encoding = "NO-SUCH-CODE")),
    wrong_encoding = c(charToRaw(model_text(encoding = "UTF-16")), as.raw(0xff)),
    latin_undeclared = iconv(list(charToRaw(model_text("", "\u00e9t\u00e9"))), "UTF-8", "latin1",
                             toRaw = TRUE)[[1L]],
    odd_utf16 = c(as.raw(c(0xff, 0xfe)), charToRaw("<a")))
  for (case in names(cases)) {
    path <- tempfile(fileext = ".xml")
    writeBin(cases[[case]], path)
    expect_error(read_mef(path), class = "brackmoor_mef_error", info = case)
  }
  expect_error(read_mef(huge, max_bytes = 2^21), "decompresses to more than max_bytes",
               class = "brackmoor_mef_error")
})

test_that("read_mef() takes one mission time", {
  path <- write_model(model_text())
  for (bad in list(c(1, 2), numeric(), NA, -1, "1")) {
    expect_error(read_mef(path, mission_time = bad), "mission_time",
                 class = "brackmoor_bad_argument", info = deparse(bad))
  }
  expect_identical(read_mef(path, mission_time = 2, undefined = "basic-event")$mission_time, 2)
})

test_that("an attribute written twice is refused at its file, line and element", {
  cases <- list(
    list(c('<define-gate name="top" name="other"><or><basic-event name="a"/>',
           '<basic-event name="b"/></or></define-gate>'), 4L, "define-gate", "name"),
    list(c('<define-gate name="top"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
           '<define-basic-event name="a">', '  <float', '    value="0.1" value="0.2"/>',
           '</define-basic-event>'), 6L, "float", "value"),
    list(c('<define-gate name="top"><atleast min="2" min="1"><basic-event name="a"/>',
           '<basic-event name="b"/><basic-event name="c"/></atleast></define-gate>'), 4L, "atleast",
         "min"))
  for (case in cases) {
    path <- mef_text(case[[1L]])
    for (stream in c(TRUE, FALSE)) {
      e <- withr::with_options(list(brackmoor.mef_stream = stream),
                               tryCatch(read_mef(path), error = function(e) e))
      expect_s3_class(e, "brackmoor_mef_error")
      expect_identical(list(e$file, e$line, e$element), list(path, case[[2L]], case[[3L]]))
      expect_match(conditionMessage(e), sprintf("the attribute %s is written twice", case[[4L]]))
    }
  }
})
