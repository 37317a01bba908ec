# MEF files as XML documents, read safely, and where their elements stand.
#
# A model file is data from elsewhere. It is parsed so that nothing but the
# named file is read: no DTD is loaded, no entity is substituted, no network
# address is followed (libxml2's NONET; never NOENT, DTDLOAD or XINCLUDE).
# Entity declarations are refused before parsing (R/mef_file.R), so that an
# expansion bomb fails at once rather than after the parser has built its
# expansion; files larger than `max_bytes` are refused before they are read
# (compressed ones as they are decompressed); libxml2 itself
# refuses elements nested deeper than 256 levels, which also bounds every
# recursive walk of this reader.

# The deepest nesting libxml2 accepts without its "huge" option.
mef_max_depth <- 256L

# A new reader: the state of one read_mef() call, shared by its steps. It
# holds the parsed files, the line tables computed for messages and what was
# left out.
new_mef_reader <- function(max_bytes) {
  reader <- new.env(parent = emptyenv())
  reader$max_bytes <- max_bytes
  reader$docs <- list()
  reader$paths <- character()
  reader$chunks <- list()
  reader$mission_time <- list()
  reader$lines <- list()
  reader$left_out <- character()
  reader
}

# Parses the file `path` and adds it to the reader; returns its number.
mef_read_file <- function(reader, path) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    stop_mef("read_mef(): each file must be given as a path (a string).")
  }
  if (!file.exists(path) || dir.exists(path)) {
    stop_mef(sprintf("read_mef(): the file %s does not exist.", path))
  }
  size <- file.size(path)
  if (size > reader$max_bytes) {
    stop_mef(sprintf(paste(
      "read_mef(): %s holds %s bytes, more than max_bytes = %s. Raise max_bytes",
      "if the file is a model you trust (reading takes about 15 times its size in memory)."),
      path, format_count(size), format_count(reader$max_bytes)))
  }
  doc <- mef_parse_file(path, reader$max_bytes)
  xml2::xml_ns_strip(doc)
  root <- xml2::xml_root(doc)
  if (xml2::xml_name(root) != "opsa-mef") {
    stop_mef(sprintf("read_mef(): %s is not an MEF file: its root element is <%s>, not <opsa-mef>.",
                     path, xml2::xml_name(root)))
  }
  reader$docs[[length(reader$docs) + 1L]] <- doc
  reader$paths <- c(reader$paths, path)
  length(reader$paths)
}

# Stops with an error at `node` when the reader's recursion through nested
# elements has used three quarters of R's C stack (see stack_nearly_full()):
# with R's usual 8 MB it never does, the parser taking elements nested at
# most mef_max_depth deep.
mef_check_stack <- function(reader, file, node) {
  if (stack_nearly_full(0.75)) {
    stop_mef_at(reader, file, node, paste(
      "the elements nest deeper here than R's C stack lets the reader follow; write the",
      "model with less nesting, or run R with a larger stack (ulimit -s)."))
  }
}

# The value of attribute `name` of `node` (or of each node of a set; NA
# where it is absent), without surrounding white space: names are trimmed,
# and so are types, numbers, Booleans, roles and units, which the standard
# writes without it.
mef_attr <- function(node, name) trimws(xml2::xml_attr(node, name))

# XPath queries on the reader's documents. Namespaces are stripped when a
# file is read, so the queries pass none: by default xml2 collects the
# namespaces of the whole document on every call, which makes one query per
# gate cost as much as the file.
mef_find_all <- function(x, xpath) xml2::xml_find_all(x, xpath, ns = character())
mef_find_num <- function(x, xpath) xml2::xml_find_num(x, xpath, ns = character())
mef_find_chr <- function(x, xpath) xml2::xml_find_chr(x, xpath, ns = character())

# ---- Where an element stands --------------------------------------------------

# "file, line n, <element name="x">": the place of `node` of file number
# `file` for a message.
mef_place <- function(reader, file, node) {
  name <- xml2::xml_attr(node, "name")
  sprintf("%s, line %d, <%s%s>", reader$paths[file], mef_line(reader, file, node),
          xml2::xml_name(node), if (is.na(name)) "" else sprintf(" name=\"%s\"", name))
}

# Stops with an error about `node` of file number `file`: the message starts
# with the element's place, and the condition carries file, line and element.
stop_mef_at <- function(reader, file, node, message) {
  line <- mef_line(reader, file, node)
  stop_brackmoor("mef", paste0(mef_place(reader, file, node), ": ", message),
                 list(file = reader$paths[file], line = line,
                      element = xml2::xml_name(node)))
}

# The line on which `node` starts. xml2 does not report libxml2's line
# numbers, so they are found in the text: the element's rank among all
# elements in document order is its rank among the start tags of the file.
# Computed only for messages; the table of start-tag lines is kept per file.
mef_line <- function(reader, file, node) {
  rank <- mef_find_num(node, "count(ancestor::*) + count(preceding::*) + 1")
  lines <- reader$lines[[reader$paths[file]]]
  if (is.null(lines)) {
    lines <- start_tag_lines(reader$paths[file])
    reader$lines[[reader$paths[file]]] <- lines
  }
  if (rank > length(lines)) NA_integer_ else lines[rank]
}

# The line of every start tag of an XML file, in document order: the "<"
# that opens an element, outside comments, CDATA sections, processing
# instructions and the document type declaration.
start_tag_lines <- function(path) {
  text <- rawToChar(mef_file_text(path))
  starts <- gregexpr("<[A-Za-z_:]", text, useBytes = TRUE)[[1L]]
  skipped <- gregexpr(paste0("(?s)<!--.*?-->|<!\\[CDATA\\[.*?\\]\\]>|<\\?.*?\\?>|",
                             "<!DOCTYPE[^\\[>]*(\\[.*?\\])?\\s*>"), text, perl = TRUE,
                      useBytes = TRUE)[[1L]]
  if (skipped[1L] > 0L) {
    ends <- skipped + attr(skipped, "match.length") - 1L
    region <- findInterval(starts, skipped)
    inside <- region > 0L & starts <= ends[pmax(region, 1L)]
    starts <- starts[!inside]
  }
  newlines <- gregexpr("\n", text, fixed = TRUE, useBytes = TRUE)[[1L]]
  if (newlines[1L] < 0L) newlines <- integer()
  findInterval(starts, newlines) + 1L
}
