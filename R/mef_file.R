# The text of an MEF file as the XML parser reads it.
#
# A file is read whole as bytes (through a gzip decoder when it starts with
# gzip's magic number, however it is named), decoded to UTF-8 here rather
# than by the parser, and handed to libxml2 with the instruction to ignore
# any encoding the document declares. So the parser reads exactly the bytes
# that were checked: a declared encoding cannot switch it, half-way through
# the prolog, to a text the checks never saw.
#
# The entity check then needs no knowledge of where the prolog ends. An
# entity (internal, external or parameter) exists only where the document
# holds the literal "<!ENTITY" (the external subset is never loaded, and a
# parameter entity that could write a declaration is itself declared so),
# so a text without that literal declares none, whatever comments,
# instructions or literals surround its document type declaration. A file
# whose text holds it anywhere is refused.

# Magic numbers and byte-order marks.
gzip_magic <- as.raw(c(0x1f, 0x8b))
utf8_bom <- as.raw(c(0xef, 0xbb, 0xbf))

# How much of a file is read per step while it is decompressed.
mef_read_chunk <- 2^20

# The bytes of the file at `path`, decompressed when it is gzip data. A file
# (or its decompressed content) longer than `max_bytes` is an error before
# more than `max_bytes` + one chunk are held.
mef_file_bytes <- function(path, max_bytes) {
  con <- file(path, "rb")
  magic <- readBin(con, "raw", 2L)
  close(con)
  if (!identical(magic, gzip_magic)) {
    return(readBin(path, "raw", file.size(path)))
  }
  con <- gzfile(path, "rb")
  on.exit(close(con))
  chunks <- list()
  total <- 0
  repeat {
    chunk <- tryCatch(readBin(con, "raw", mef_read_chunk), error = function(e) e,
                      warning = function(e) e)
    if (inherits(chunk, "condition")) {
      stop_mef(sprintf("read_mef(): %s is not a readable gzip file: %s", path,
                       conditionMessage(chunk)))
    }
    if (length(chunk) == 0L) break
    total <- total + length(chunk)
    if (total > max_bytes) {
      stop_mef(sprintf(paste(
        "read_mef(): %s decompresses to more than max_bytes = %s bytes. Raise max_bytes",
        "if the file is a model you trust (reading takes about 15 times its size in memory)."),
        path, format_count(max_bytes)))
    }
    chunks[[length(chunks) + 1L]] <- chunk
  }
  if (length(chunks)) unlist(chunks, use.names = FALSE) else raw()
}

# The encoding of `bytes` as a name iconv knows: from a byte-order mark, the
# pattern of the first characters of UTF-16 or UTF-32 text, or the
# declaration <?xml ... encoding="..."?>; "UTF-8" otherwise. Returns
# list(encoding, skip), skip being the length of the byte-order mark.
mef_detect_encoding <- function(bytes) {
  starts <- function(...) {
    prefix <- as.raw(c(...))
    length(bytes) >= length(prefix) && identical(bytes[seq_along(prefix)], prefix)
  }
  if (starts(0xef, 0xbb, 0xbf)) return(list(encoding = "UTF-8", skip = 3L))
  if (starts(0x00, 0x00, 0xfe, 0xff)) return(list(encoding = "UTF-32BE", skip = 4L))
  if (starts(0xff, 0xfe, 0x00, 0x00)) return(list(encoding = "UTF-32LE", skip = 4L))
  if (starts(0xfe, 0xff)) return(list(encoding = "UTF-16BE", skip = 2L))
  if (starts(0xff, 0xfe)) return(list(encoding = "UTF-16LE", skip = 2L))
  if (starts(0x00, 0x00, 0x00, 0x3c)) return(list(encoding = "UTF-32BE", skip = 0L))
  if (starts(0x3c, 0x00, 0x00, 0x00)) return(list(encoding = "UTF-32LE", skip = 0L))
  if (starts(0x00, 0x3c, 0x00, 0x3f)) return(list(encoding = "UTF-16BE", skip = 0L))
  if (starts(0x3c, 0x00, 0x3f, 0x00)) return(list(encoding = "UTF-16LE", skip = 0L))
  head <- bytes[seq_len(min(length(bytes), 200L))]
  head <- head[cumsum(head == as.raw(0L)) == 0L]
  declaration <- regmatches(rawToChar(head), regexec(
    "^<\\?xml[^>]*?\\sencoding\\s*=\\s*[\"']([A-Za-z][A-Za-z0-9._-]*)[\"']", rawToChar(head),
    useBytes = TRUE))[[1L]]
  if (length(declaration) == 2L) return(list(encoding = declaration[2L], skip = 0L))
  list(encoding = "UTF-8", skip = 0L)
}

# The text of the file at `path` as UTF-8 bytes without a byte-order mark.
# A file in an encoding iconv does not know, or whose bytes are not text in
# its encoding (binary data, NUL characters), is an error.
mef_file_text <- function(path, max_bytes = Inf) {
  bytes <- mef_file_bytes(path, max_bytes)
  found <- mef_detect_encoding(bytes)
  if (found$skip > 0L) bytes <- bytes[-seq_len(found$skip)]
  utf8 <- toupper(gsub("[-_]", "", found$encoding)) == "UTF8"
  if (!utf8) {
    converted <- tryCatch(iconv(list(bytes), found$encoding, "UTF-8", toRaw = TRUE)[[1L]],
                          error = function(e) NULL, warning = function(e) NULL)
    if (is.null(converted)) {
      stop_mef(sprintf(paste(
        "read_mef(): %s is not text in its encoding %s (or the encoding is not one this",
        "system knows); save the file as UTF-8."), path, found$encoding))
    }
    bytes <- converted
  }
  if (any(bytes == as.raw(0L))) {
    stop_mef(sprintf(paste("read_mef(): %s holds NUL characters: it is binary data or text",
                           "in an encoding it does not declare, not an XML file."), path))
  }
  bytes
}

# Refuses the text `bytes` (as the parser reads it) when it holds an entity
# declaration anywhere: MEF models use none, and both external entities
# (other files, network addresses) and nested internal ones (expansion
# bombs) are ways to make a reader do what its user did not ask for.
mef_check_entities <- function(bytes, path) {
  if (length(grepRaw("<!ENTITY", bytes, fixed = TRUE))) {
    stop_mef(sprintf(paste(
      "read_mef(): %s declares XML entities (it holds \"<!ENTITY\"); entities are not read",
      "(they can pull in other files or grow without bound). Write the values out in the",
      "file instead."), path))
  }
}

# The parsed document of the file at `path`: decoded, checked and parsed so
# that nothing but the file is read (libxml2's NONET; never NOENT, DTDLOAD or
# XINCLUDE). libxml2 reports some faults (a reference to an undeclared
# entity) as warnings and reads on without the text: an error too, since the
# model would not be the one written.
mef_parse_file <- function(path, max_bytes) {
  bytes <- mef_file_text(path, max_bytes)
  mef_check_entities(bytes, path)
  doc <- tryCatch(xml2::read_xml(bytes, encoding = "UTF-8",
                                 options = c("NONET", "NOBLANKS", "IGNORE_ENC")),
                  error = function(e) e, warning = function(e) e)
  if (inherits(doc, "condition")) {
    why <- conditionMessage(doc)
    if (grepl("Excessive depth", why, fixed = TRUE)) {
      stop_mef(sprintf(paste("read_mef(): %s nests elements more than %d levels deep;",
                             "MEF models need far fewer, so the file is refused."),
                       path, mef_max_depth))
    }
    twice <- regmatches(why, regexec("Attribute (\\S+) redefined", why))[[1L]]
    if (length(twice) == 2L) stop_repeated_attribute(bytes, path, twice[2L])
    stop_mef(sprintf("read_mef(): cannot read %s as XML: %s", path, trimws(why)))
  }
  doc
}

# The parser's "Attribute x redefined" as an error at the start tag that
# writes the attribute twice (found in the text, since the parser does not
# report lines), with its file, line and element.
stop_repeated_attribute <- function(bytes, path, attribute) {
  text <- rawToChar(bytes)
  space <- "[ \t\r\n]"
  name <- gsub("([.:-])", "\\\\\\1", attribute)
  value <- "(\"[^\"]*\"|'[^']*')"
  found <- regexpr(sprintf("<([A-Za-z_][-A-Za-z0-9_.:]*)(%s+[^<>]*?)?%s+%s%s*=%s*%s[^<>]*?%s%s%s*=",
                           space, space, name, space, space, value, space, name, space),
                   text, perl = TRUE, useBytes = TRUE)
  message <- sprintf("the attribute %s is written twice; an element carries each attribute once.",
                     attribute)
  if (found < 0L) stop_mef(sprintf("read_mef(): %s: %s", path, message))
  line <- 1L + sum(bytes[seq_len(found)] == as.raw(10L))
  element <- sub("^<([^ \t\r\n/>]+).*$", "\\1", regmatches(text, found))
  stop_brackmoor("mef", sprintf("%s, line %d, <%s>: %s", path, line, element, message),
                 list(file = path, line = line, element = element))
}
