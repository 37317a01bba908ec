# Reading large MEF files without a document tree.
#
# The document reader (mef_read.R) holds libxml2's tree of each file, about
# 13 times the file's size, and walks it gate by gate. Large files are read
# here instead, as a stream: in blocks of text, each cut into its tags by one
# regular expression; the elements of a block are placed level by level
# (parents, classes, matching end tags, all as vectors) and turned straight
# into the catalog's columns, the gates' definitions and the events' values.
# References are kept as integer codes into one table of names.
#
# This reader takes the common part of the format: fault trees, components,
# model data, gates with their formulas, basic events with a float or
# nothing, house events with a constant, labels and attributes. It builds the
# same model as the document reader. Whatever else it meets (event trees,
# CCF groups, parameters, other expressions, processing instructions,
# entities, markup it cannot place, XML that is not well-formed) and every
# fault of the model (a name defined twice, an undefined reference, a cycle)
# makes it give up, and the document reader reads the files: every error and
# every other construct come from that one strict reader.
#
# The option brackmoor.mef_stream chooses: NULL (the default) streams files
# of more than mef_stream_threshold bytes altogether (a gzip file counting
# ten times its size), TRUE every file, FALSE none.

mef_stream_threshold <- 8 * 2^20

# Bytes read per block (the option brackmoor.mef_stream_block sets another
# size, so that tests can cut small files in many blocks).
mef_stream_block_size <- function() getOption("brackmoor.mef_stream_block", 2 * 2^20)

# The model of `files` read as a stream, or NULL when the document reader
# is to read them (the option, small files, or a file outside this reader's
# part of the format). Warnings and messages of a streamed read are given
# once it has succeeded, so that a read given up does not give them twice.
read_mef_streamed <- function(files, top, mission_time, house, undefined, max_bytes) {
  if (!mef_stream_wanted(files)) return(NULL)
  said <- list()
  model <- tryCatch(
    withCallingHandlers(
      mef_stream_model(files, top, mission_time, house, undefined, max_bytes),
      warning = function(w) {
        said[[length(said) + 1L]] <<- w
        invokeRestart("muffleWarning")
      },
      message = function(m) {
        said[[length(said) + 1L]] <<- m
        invokeRestart("muffleMessage")
      }),
    error = function(e) NULL)
  if (is.null(model)) return(NULL)
  for (condition in said) {
    if (inherits(condition, "warning")) warning(condition) else message(condition)
  }
  model
}

mef_stream_wanted <- function(files) {
  choice <- getOption("brackmoor.mef_stream")
  if (isFALSE(choice)) return(FALSE)
  if (!is.character(files) || anyNA(files)) return(FALSE)
  if (isTRUE(choice)) return(TRUE)
  sizes <- suppressWarnings(file.size(files))
  if (anyNA(sizes) || any(dir.exists(files))) return(FALSE)
  # A compressed model holds about ten times its size.
  gzip <- vapply(files, function(path) {
    tryCatch({
      con <- file(path, "rb")
      on.exit(close(con))
      identical(readBin(con, "raw", 2L), gzip_magic)
    }, error = function(e) NA)
  }, NA)
  if (anyNA(gzip)) return(FALSE)
  sum(sizes * ifelse(gzip, 10, 1)) > mef_stream_threshold
}

# Stops the streamed read; the document reader reads the files instead.
mef_stream_give_up <- function(why) {
  stop(structure(class = c("brackmoor_mef_stream_give_up", "error", "condition"),
                 list(message = paste("the streamed reader gives up:", why), call = NULL)))
}

# ---- The model -----------------------------------------------------------------

# The model of `files`, built as read_mef() builds it from the document
# reader's catalog: the same steps, fed with the stream's tables.
mef_stream_model <- function(files, top, mission_time, house, undefined, max_bytes) {
  state <- new_mef_stream()
  for (i in seq_along(files)) mef_stream_file(state, files[i], i, max_bytes)
  tables <- mef_stream_tables(state)
  reader <- new_mef_reader(max_bytes)
  reader$undefined_policy <- undefined
  reader$paths <- files
  catalog <- mef_stream_catalog(state, tables)

  parameters <- mef_parameters(reader, catalog)
  events <- mef_stream_basic_events(tables, catalog)
  groups <- list()
  members <- unlist(lapply(groups, `[[`, "members"))
  gates <- mef_stream_gates(state, tables, catalog, reader)
  if (length(gates$names) == 0L) mef_stream_give_up("no gate")
  labels <- mef_stream_labels(tables, catalog)
  attributes <- mef_stream_attributes(tables, catalog)
  own_house <- mef_stream_house_events(tables, catalog)
  rm(tables)
  warn_undefined_events(reader, catalog)
  house_values <- c(own_house, unassigned_house(reader))
  house_values <- override_house_values(house_values, house)
  all_parameters <- c(parameters,
                      unlist(lapply(groups, `[[`, "parameters"), recursive = FALSE))
  time <- mef_mission_time(reader, mission_time)
  top_gates <- NULL
  if (is.null(top)) {
    top_gates <- setdiff(gates$names, c(gates$resolved$id[gates$resolved$kind == "gate"],
                                        members))
    if (length(top_gates) > 1L) mef_stream_give_up("several top gates")
    top <- if (length(top_gates)) top_gates[1L]
  }
  tree <- if (is.null(gates$defs)) {
    new_fault_tree(NULL, house = house_values, labels = labels, strict = FALSE,
                   built = mef_stream_structure(gates, top))
  } else {
    new_fault_tree(gates$defs, top = top, house = house_values, labels = labels, strict = FALSE)
  }
  tree <- with_model_data(
    tree, values = events$values, expressions = events$expressions,
    parameters = all_parameters, mission_time = time,
    ccf_groups = stats::setNames(lapply(groups, function(g) g[c("model", "members", "events")]),
                                 vapply(groups, `[[`, "", "name")),
    attributes = attributes)
  tree$components <- mef_event_components(catalog, tree$events)
  tree$definitions <- mef_definition_places(catalog)
  tree
}

# ---- Reading a file ---------------------------------------------------------------

# The state of a streamed read: the open elements (by depth), the running
# count of elements, the table of names and the tables of each class of
# element, as lists of blocks.
new_mef_stream <- function() {
  state <- new.env(parent = emptyenv())
  state$n_elements <- 0L
  state$n_references <- 0
  state$names <- character()
  state$blocks <- list()
  state$file <- 0L
  state
}

# Reads the file at `path` (file number `file`) into `state`.
mef_stream_file <- function(state, path, file, max_bytes) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path) ||
      !file.exists(path) || dir.exists(path) || file.size(path) > max_bytes) {
    mef_stream_give_up("not a readable file")
  }
  con <- file(path, "rb")
  magic <- readBin(con, "raw", 2L)
  close(con)
  con <- if (identical(magic, gzip_magic)) gzfile(path, "rb") else file(path, "rb")
  on.exit(close(con))
  state$file <- file
  state$depth <- 0L
  state$root_seen <- FALSE
  state$stack_id <- integer()
  state$stack_class <- integer()
  state$stack_name <- character()
  carry <- raw()
  total <- 0
  first <- TRUE
  block_size <- mef_stream_block_size()
  repeat {
    # The first block holds at least the whole XML declaration.
    block <- readBin(con, "raw", if (first) max(block_size, 4096L) else block_size)
    total <- total + length(block)
    if (total > max_bytes) mef_stream_give_up("larger than max_bytes")
    bytes <- if (length(carry)) c(carry, block) else block
    if (first && length(bytes)) {
      bytes <- mef_stream_prolog(bytes)
      first <- FALSE
    }
    if (length(block) == 0L) {
      if (length(bytes)) {
        rest <- mef_stream_text(state, bytes, length(bytes))
        if (rest < length(bytes) &&
            grepl("[^ \t\r\n]", rawToChar(bytes[(rest + 1L):length(bytes)]))) {
          mef_stream_give_up("text after the last element")
        }
      }
      break
    }
    cut <- mef_stream_cut(bytes)
    if (cut == 0L) {
      carry <- bytes
      if (length(carry) > max(4 * block_size, 2^24)) mef_stream_give_up("no markup")
      next
    }
    used <- mef_stream_text(state, bytes, cut)
    carry <- if (used < length(bytes)) bytes[(used + 1L):length(bytes)] else raw()
    if (length(carry) > max(4 * block_size, 2^24)) mef_stream_give_up("an element too long")
  }
  if (!state$root_seen || state$depth != 0L) mef_stream_give_up("the root is not closed")
}

# The first block of a file without its byte-order mark and XML
# declaration. Only UTF-8 is streamed.
mef_stream_prolog <- function(bytes) {
  if (length(bytes) >= 3L && identical(bytes[1:3], utf8_bom)) bytes <- bytes[-(1:3)]
  if (length(bytes) >= 2L && (bytes[1L] == as.raw(0L) || bytes[2L] == as.raw(0L) ||
                              bytes[1L] %in% as.raw(c(0xfe, 0xff)))) {
    mef_stream_give_up("not UTF-8")
  }
  head <- rawToChar(bytes[seq_len(min(length(bytes), 512L))])
  if (!startsWith(head, "<?xml")) return(bytes)
  space <- "[ \t\r\n]"
  quoted <- function(x) sprintf("(?:\"%s\"|'%s')", x, x)
  declaration <- regmatches(head, regexpr(paste0(
    "^<\\?xml", space, "+version", space, "*=", space, "*", quoted("1\\.0"),
    "(?:", space, "+encoding", space, "*=", space, "*", quoted("([A-Za-z][A-Za-z0-9._-]*)"), ")?",
    "(?:", space, "+standalone", space, "*=", space, "*", quoted("(?:yes|no)"), ")?",
    space, "*\\?>"), head, perl = TRUE))
  if (length(declaration) == 0L) mef_stream_give_up("an XML declaration not understood")
  encoding <- sub("^.*encoding[ \t\r\n]*=[ \t\r\n]*[\"']([^\"']*)[\"'].*$", "\\1", declaration)
  if (encoding != declaration && toupper(gsub("[-_]", "", encoding)) != "UTF8") {
    mef_stream_give_up("not UTF-8")
  }
  bytes[-seq_len(nchar(declaration, type = "bytes"))]
}

# Where the text of `bytes` that can be read now ends: after its last ">"
# (0 when there is none).
mef_stream_cut <- function(bytes) {
  n <- length(bytes)
  from <- max(1L, n - 65535L)
  at <- which(bytes[from:n] == as.raw(0x3e))
  cut <- if (length(at)) from - 1L + at[length(at)] else {
    at <- which(bytes == as.raw(0x3e))
    if (length(at)) at[length(at)] else 0L
  }
  cut
}

# A tag or a comment. Names are taken without a prefix (a namespace prefix
# leaves its "<" unmatched, and the reader gives up); attribute values hold
# no "<".
mef_stream_token <- local({
  space <- "[ \\t\\r\\n]"
  paste0("<!--([\\s\\S]*?)-->|<(/?)([A-Za-z_][-A-Za-z0-9_.]*)",
         "((?:", space, "+[A-Za-z_][-A-Za-z0-9_.:]*", space, "*=", space, "*",
         "(?:\"[^\"<]*\"|'[^'<]*'))*)", space, "*(/?)>")
})

# Reads the text of bytes[1:cut] into `state`; returns how many bytes were
# used: up to the end of the last tag, or before a label that is not
# closed, so that the rest is read with the next block.
mef_stream_text <- function(state, bytes, cut) {
  # Subsetting the bytes would copy the block: the text is cut instead.
  text <- rawToChar(bytes)
  Encoding(text) <- "bytes"
  if (cut < length(bytes)) text <- substr(text, 1L, cut)
  # A comment not closed here is read with the next block.
  open <- gregexpr("<!--", text, fixed = TRUE, useBytes = TRUE)[[1L]]
  if (open[1L] > 0L) {
    last <- open[length(open)]
    if (!grepl("-->", substr(text, last + 4L, cut), fixed = TRUE, useBytes = TRUE)) {
      cut <- last - 1L
      text <- substr(text, 1L, cut)
    }
  }
  ascii <- !grepl("[^\001-\177]", text, perl = TRUE, useBytes = TRUE)
  if (ascii) {
    Encoding(text) <- "unknown"
  } else {
    if (!validUTF8(text)) mef_stream_give_up("not UTF-8")
    if (grepl("\xef\xbf[\xbe\xbf]", text, useBytes = TRUE)) mef_stream_give_up("a character XML excludes")
  }
  if (grepl("[\001-\010\013\014\016-\037]", text, perl = TRUE, useBytes = TRUE)) {
    mef_stream_give_up("a control character")
  }
  m <- gregexpr(mef_stream_token, text, perl = TRUE, useBytes = TRUE)[[1L]]
  if (m[1L] < 0L) {
    if (grepl("[^ \t\r\n]", text, useBytes = TRUE)) mef_stream_give_up("text outside elements")
    return(cut)
  }
  starts <- as.integer(m)
  ends <- starts + attr(m, "match.length") - 1L
  cs <- attr(m, "capture.start")
  cl <- attr(m, "capture.length")
  piece <- function(k) {
    x <- substring(text, cs[, k], cs[, k] + cl[, k] - 1L)
    if (!ascii) Encoding(x) <- "UTF-8"
    x
  }
  n <- length(starts)
  gaps <- substring(text, c(1L, ends[-n] + 1L), starts - 1L)
  if (!ascii) Encoding(gaps) <- "UTF-8"
  name <- piece(3L)
  comment <- cl[, 3L] == 0L
  if (any(comment)) {
    body <- piece(1L)[comment]
    if (any(grepl("--", body, fixed = TRUE) | endsWith(body, "-"))) {
      mef_stream_give_up("a comment holding --")
    }
  }
  closing <- cl[, 2L] > 0L
  empty <- cl[, 5L] > 0L
  attrs <- piece(4L)
  if (any(closing & (empty | nzchar(attrs)))) mef_stream_give_up("an end tag with attributes")
  # A label that is not closed in this block is read with the next one.
  kept <- which(!comment)
  used <- ends[n]
  last <- kept[length(kept)]
  if (length(kept) && name[last] == "label" && !closing[last] && !empty[last]) {
    used <- starts[last] - 1L
    kept <- kept[-length(kept)]
    gaps <- gaps[seq_len(last - 1L)]
    n <- last - 1L
  }
  if (length(kept) == 0L) {
    if (any(grepl("[^ \t\r\n]", gaps, useBytes = TRUE))) {
      mef_stream_give_up("text outside elements")
    }
    return(used)
  }
  # Text stands only in labels, whose element holds nothing but comments.
  label_text <- mef_stream_label_text(gaps, kept, name, closing, empty)
  mef_stream_elements(state, name[kept], closing[kept], empty[kept], attrs[kept],
                      label_text)
  used
}

# The text of each label of a block: character() named by the rank (among
# the tags kept) of the label's start tag. Text anywhere else is a reason to
# give up.
mef_stream_label_text <- function(gaps, kept, name, closing, empty) {
  text <- which(grepl("[^ \t\r\n]", gaps, useBytes = TRUE))
  if (length(text) == 0L) return(character())
  if (any(grepl("<", gaps[text], fixed = TRUE))) mef_stream_give_up("markup not understood")
  # gaps[j] stands before token j: after kept tag `before`, before `after`.
  before <- findInterval(text - 1L, kept)
  after <- before + 1L
  if (any(before == 0L | after > length(kept))) mef_stream_give_up("text outside elements")
  open <- kept[before]
  close <- kept[after]
  if (any(name[open] != "label" | closing[open] | empty[open] | name[close] != "label" |
          !closing[close])) {
    mef_stream_give_up("text outside a label")
  }
  labels <- unique(before)
  out <- vapply(labels, function(b) {
    paste(gaps[(kept[b] + 1L):kept[b + 1L]], collapse = "")
  }, "")
  if (any(grepl("]]>", out, fixed = TRUE))) mef_stream_give_up("]]> in text")
  out <- gsub("\r\n?", "\n", out)
  stats::setNames(mef_stream_decode(out), labels)
}

# Entity and character references of text and attribute values, decoded.
mef_stream_decode <- function(x) {
  amp <- which(grepl("&", x, fixed = TRUE))
  for (i in amp) {
    m <- gregexpr("&[^&;]*;?", x[i], perl = TRUE)
    refs <- regmatches(x[i], m)[[1L]]
    regmatches(x[i], m) <- list(vapply(refs, mef_stream_reference, "", USE.NAMES = FALSE))
  }
  x
}

mef_stream_reference <- function(ref) {
  named <- c(`&lt;` = "<", `&gt;` = ">", `&amp;` = "&", `&quot;` = "\"", `&apos;` = "'")
  if (ref %in% names(named)) return(named[[ref]])
  code <- if (grepl("^&#[0-9]{1,7};$", ref)) {
    as.numeric(substr(ref, 3L, nchar(ref) - 1L))
  } else if (grepl("^&#x[0-9A-Fa-f]{1,6};$", ref)) {
    strtoi(substr(ref, 4L, nchar(ref) - 1L), 16L)
  } else {
    mef_stream_give_up("an entity")
  }
  legal <- code %in% c(9, 10, 13) || (code >= 0x20 && code <= 0xd7ff) ||
    (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff)
  if (!legal) mef_stream_give_up("a character XML excludes")
  intToUtf8(code)
}

# ---- Placing the elements of a block -----------------------------------------------

# Classes of elements: where each may stand and what it holds.
mef_stream_classes <- c("root", "tree", "component", "data", "gate", "basic", "house", "label",
                        "attributes", "attribute", "operator", "reference", "constant", "float",
                        "house-value")

mef_stream_references <- c("gate", "basic-event", "event", "house-event")

# The kinds of leaf references make, numbered in this order.
mef_stream_leaf_kinds <- c("gate", "event", "any", "house")

# The class of a child by the class of its parent and its name: a matrix of
# class numbers (0: not taken here), one row per class, one column per
# element name.
mef_stream_grammar <- local({
  element_names <- c("opsa-mef", "define-fault-tree", "define-component", "model-data",
                     "define-gate", "define-basic-event", "define-house-event", "label",
                     "attributes", "attribute", mef_operators, mef_stream_references,
                     "constant", "float", "bool")
  grammar <- matrix(0L, length(mef_stream_classes), length(element_names),
                    dimnames = list(mef_stream_classes, element_names))
  class <- function(x) match(x, mef_stream_classes)
  set <- function(parents, children, child) grammar[parents, children] <<- class(child)
  described <- c("root", "tree", "component", "data", "gate", "basic", "house")
  set(described, "label", "label")
  set(described, "attributes", "attributes")
  set("root", "define-fault-tree", "tree")
  set("root", "model-data", "data")
  set(c("tree", "component"), "define-gate", "gate")
  set(c("tree", "component"), "define-component", "component")
  set(c("tree", "component", "data"), "define-basic-event", "basic")
  set(c("tree", "component", "data"), "define-house-event", "house")
  set(c("gate", "operator"), mef_operators, "operator")
  set(c("gate", "operator"), mef_stream_references, "reference")
  set(c("gate", "operator"), "constant", "constant")
  set("basic", "float", "float")
  set("house", c("constant", "bool"), "house-value")
  set("attributes", "attribute", "attribute")
  grammar
})

# Places the tags of a block (`closing` end tags, `empty` empty-element
# tags) in the open elements of `state`, checks each element against the
# grammar and its attributes, and keeps what the model needs.
mef_stream_elements <- function(state, name, closing, empty, attrs, label_text) {
  n <- length(name)
  delta <- ifelse(closing, -1L, ifelse(empty, 0L, 1L))
  level <- state$depth + c(0L, cumsum(delta)[-n])  # open elements before each tag
  if (any(level[closing] < 1L)) mef_stream_give_up("an end tag without its start")
  starting <- which(!closing)
  depth <- level[starting] + 1L
  if (any(depth > mef_max_depth - 6L)) mef_stream_give_up("deep nesting")
  at_root <- depth == 1L
  if (sum(at_root) + state$root_seen > 1L) mef_stream_give_up("a second root")
  if (any(at_root)) {
    if (name[starting[at_root]] != "opsa-mef") mef_stream_give_up("not an MEF file")
    state$root_seen <- TRUE
  }
  id <- state$n_elements + seq_along(starting)
  state$n_elements <- state$n_elements + length(starting)
  opening <- !empty[starting]  # starts of elements that hold others
  parent <- integer(length(starting))
  class <- integer(length(starting))
  class[at_root] <- match("root", mef_stream_classes)
  stack_id <- state$stack_id
  stack_class <- state$stack_class
  stack_name <- state$stack_name
  column <- match(name[starting], colnames(mef_stream_grammar))
  if (anyNA(column)) mef_stream_give_up("an element not streamed")
  for (d in seq_len(max(c(depth, level))) ) {
    # Tags at this level: children of depth d (their parent is open at d)
    # and end tags closing an element of depth d.
    parents <- which(opening & depth == d)
    children <- which(depth == d + 1L)
    if (length(children)) {
      before <- findInterval(starting[children], starting[parents])
      from_stack <- before == 0L
      if (any(from_stack) && length(stack_id) < d) mef_stream_give_up("misplaced element")
      parent[children] <- ifelse(from_stack, stack_id[d], id[parents[pmax(before, 1L)]])
      parent_class <- ifelse(from_stack, stack_class[d], class[parents[pmax(before, 1L)]])
      class[children] <- mef_stream_grammar[cbind(parent_class, column[children])]
    }
    ends <- which(closing & level == d)
    if (length(ends)) {
      before <- findInterval(ends, starting[parents])
      opened <- ifelse(before == 0L, stack_name[d], name[starting[parents[pmax(before, 1L)]]])
      if (any(is.na(opened) | opened != name[ends])) mef_stream_give_up("mismatched tags")
    }
    if (length(children) && any(class[children] == 0L)) {
      mef_stream_give_up("an element where it is not streamed")
    }
  }
  # The elements open after the block.
  final <- state$depth + sum(delta)
  if (final > 0L) {
    for (d in seq_len(final)) {
      # The last element opened at depth d, if any, is still open.
      open_here <- which(opening & depth == d)
      if (length(open_here)) {
        k <- open_here[length(open_here)]
        stack_id[d] <- id[k]
        stack_class[d] <- class[k]
        stack_name[d] <- name[starting[k]]
      }
    }
  }
  state$depth <- final
  length(stack_id) <- length(stack_class) <- length(stack_name) <- final
  state$stack_id <- stack_id
  state$stack_class <- stack_class
  state$stack_name <- stack_name
  texts <- rep(NA_character_, length(starting))
  texts[match(as.integer(names(label_text)), starting)] <- unname(label_text)
  mef_stream_keep(state, id, parent, class, name[starting], attrs[starting], texts)
}

# The attributes of elements, from their attribute text: a data frame of
# element (index), name and value, values normalised and decoded as XML
# reads them.
mef_stream_attribute_table <- function(attrs) {
  space <- "[ \\t\\r\\n]"
  pattern <- paste0("^", space, "+([A-Za-z_][-A-Za-z0-9_.:]*)", space, "*=", space,
                    "*(?:\"([^\"]*)\"|'([^']*)')")
  element <- which(nzchar(attrs))
  rest <- attrs[element]
  out_element <- list()
  out_name <- list()
  out_value <- list()
  while (length(element)) {
    m <- regexpr(pattern, rest, perl = TRUE)
    if (any(m < 0L)) mef_stream_give_up("attributes not understood")
    cs <- attr(m, "capture.start")
    cl <- attr(m, "capture.length")
    value <- substring(rest, cs[, 2L], cs[, 2L] + cl[, 2L] - 1L)
    single <- cl[, 2L] < 0L  # the value in single quotes
    value[single] <- substring(rest[single], cs[single, 3L], cs[single, 3L] + cl[single, 3L] - 1L)
    out_element[[length(out_element) + 1L]] <- element
    out_name[[length(out_name) + 1L]] <- substring(rest, cs[, 1L], cs[, 1L] + cl[, 1L] - 1L)
    out_value[[length(out_value) + 1L]] <- value
    rest <- substring(rest, attr(m, "match.length") + 1L)
    more <- nzchar(rest)
    element <- element[more]
    rest <- rest[more]
  }
  table <- list(element = unlist(out_element), name = unlist(out_name),
                value = unlist(out_value))
  if (is.null(table$element)) {
    return(list(element = integer(), name = character(), value = character()))
  }
  # Only elements of several attributes can carry one twice.
  several <- table$element[duplicated(table$element)]
  if (length(several)) {
    mine <- table$element %in% several
    if (anyDuplicated(paste(table$element[mine], table$name[mine]))) {
      mef_stream_give_up("an attribute twice")
    }
  }
  odd <- grepl("[\t\r\n]", table$value)
  table$value[odd] <- gsub("[\t\n]", " ", gsub("\r\n?", "\n", table$value[odd]))
  table$value <- mef_stream_decode(table$value)
  table
}

# Keeps what the model needs of the elements of a block: ids, parents,
# classes (numbers of mef_stream_classes), names, attribute text and label
# text. References become codes into the table of names.
mef_stream_keep <- function(state, id, parent, class, name, attrs, texts) {
  table <- mef_stream_attribute_table(attrs)
  root <- class[table$element] == 1L
  if (any(!root)) {
    # Pairs of element and attribute as numbers: most of a large model is
    # references that carry a name.
    element <- colnames(mef_stream_grammar)
    takes <- mef_element_attributes[element]
    attributes <- unique(unlist(takes, use.names = FALSE))
    allowed <- unlist(Map(function(e, a) e * 64L + match(a, attributes), seq_along(element),
                          takes), use.names = FALSE)
    given <- match(name[table$element[!root]], element) * 64L +
      match(table$name[!root], attributes)
    if (anyNA(given) || !all(given %in% allowed)) mef_stream_give_up("an attribute not taken")
  }
  if (any(root)) {
    # The root may carry namespaces and schema locations, whose prefixes
    # it declares.
    own <- table$name[root]
    prefix <- ifelse(grepl(":", own, fixed = TRUE), sub(":.*$", "", own), NA)
    declared <- is.na(prefix) | prefix %in% c("xmlns", "xml") |
      paste0("xmlns:", prefix) %in% own
    if (!all(declared)) mef_stream_give_up("an undeclared prefix")
  }
  attribute <- function(which, what) {
    hit <- table$name == what
    table$value[hit][match(which, table$element[hit])]
  }
  of <- function(what) which(class == match(what, mef_stream_classes))
  block <- list(file = state$file)
  containers <- c(of("tree"), of("component"), of("data"))
  containers <- containers[order(containers)]
  block$containers <- list(id = id[containers], parent = parent[containers],
                           class = class[containers], name = attribute(containers, "name"),
                           role = attribute(containers, "role"))
  defs <- which(class %in% match(c("gate", "basic", "house"), mef_stream_classes))
  block$defs <- list(id = id[defs], parent = parent[defs], class = class[defs],
                     name = attribute(defs, "name"), role = attribute(defs, "role"))
  refs <- of("reference")
  if (length(refs)) {
    ref_names <- attribute(refs, "name")
    padded <- grepl("^[ \t\r\n]|[ \t\r\n]$", ref_names, perl = TRUE)
    ref_names[padded] <- mef_name(ref_names[padded])
    if (anyNA(ref_names) || !all(nzchar(ref_names))) mef_stream_give_up("a reference without a name")
    kind <- unname(mef_leaf_kinds[name[refs]])
    typed <- which(name[refs] == "event")
    if (length(typed)) {
      type <- attribute(refs[typed], "type")
      kinds <- c(gate = "gate", `basic-event` = "event", `house-event` = "house")
      if (any(!is.na(type) & !type %in% names(kinds))) mef_stream_give_up("an event type")
      kind[typed][!is.na(type)] <- unname(kinds[type[!is.na(type)]])
    }
    code <- match(ref_names, state$names)
    new <- unique(ref_names[is.na(code)])
    if (length(new)) {
      state$names <- c(state$names, new)
      code[is.na(code)] <- match(ref_names[is.na(code)], state$names)
    }
    # Two integers per reference: its parent and its name and kind.
    block$references <- list(parent = parent[refs],
                             name_kind = code * 4L + match(kind, mef_stream_leaf_kinds) - 1L)
  }
  # Where operators and constants stand among the references, for gates
  # that mix them.
  refs_before <- function(which) state$n_references + findInterval(which, refs)
  ops <- of("operator")
  block$operators <- list(id = id[ops], parent = parent[ops], op = name[ops],
                          min = attribute(ops, "min"), max = attribute(ops, "max"),
                          refs_before = refs_before(ops))
  constants <- of("constant")
  block$constants <- list(id = id[constants], parent = parent[constants],
                          value = attribute(constants, "value"),
                          refs_before = refs_before(constants))
  state$n_references <- state$n_references + length(refs)
  floats <- of("float")
  block$floats <- list(parent = parent[floats], value = attribute(floats, "value"))
  house_values <- of("house-value")
  block$house_values <- list(parent = parent[house_values],
                             value = attribute(house_values, "value"))
  labels <- of("label")
  text <- texts[labels]
  text[is.na(text)] <- ""
  block$labels <- list(parent = parent[labels], text = text)
  sets <- of("attributes")
  block$attribute_sets <- list(id = id[sets], parent = parent[sets])
  items <- of("attribute")
  block$attribute_items <- list(parent = parent[items], name = attribute(items, "name"),
                                value = attribute(items, "value"))
  state$blocks[[length(state$blocks) + 1L]] <- block
}

# ---- The tables of all files ---------------------------------------------------------

# The blocks' tables joined, one list of columns per table; each table also
# gets the file of its rows.
mef_stream_tables <- function(state) {
  tables <- c("containers", "defs", "operators", "references", "constants", "floats",
              "house_values", "labels", "attribute_sets", "attribute_items")
  out <- lapply(tables, function(t) {
    parts <- lapply(state$blocks, `[[`, t)
    present <- !vapply(parts, is.null, NA)
    columns <- unique(unlist(lapply(parts[present], names)))
    joined <- lapply(stats::setNames(columns, columns), function(column) {
      unlist(lapply(parts[present], `[[`, column), use.names = FALSE)
    })
    joined$file <- rep(vapply(state$blocks[present], `[[`, 0L, "file"),
                       vapply(parts[present], function(p) length(p[[1L]]), 0L))
    joined
  })
  state$blocks <- NULL
  out <- stats::setNames(out, tables)
  # The references, most of a large model, are held by the state alone, so
  # that the step that reads them can let them go.
  state$references <- out$references
  out$references <- NULL
  out
}

# ---- The catalog -----------------------------------------------------------------

# The catalog of the definitions read (see mef_catalog()), in the document
# reader's order: by container (fault trees, components and model data in
# the order they open), then as written. `element` and `container` tie each
# entry to the stream's tables; `paths` are the containers' paths.
mef_stream_catalog <- function(state, tables) {
  containers <- tables$containers
  n <- length(containers$id)
  path <- character(n)
  role <- character(n)
  for (i in seq_len(n)) {
    what <- mef_stream_classes[containers$class[i]]
    name <- mef_name(containers$name[i])
    if (what != "data" && (is.na(name) || !nzchar(name))) mef_stream_give_up("a nameless container")
    if (what == "data") {
      path[i] <- ""
      role[i] <- "public"
    } else if (what == "tree") {
      path[i] <- name
      role[i] <- "public"
    } else {
      up <- match(containers$parent[i], containers$id)
      own <- containers$role[i]
      if (!is.na(own) && !own %in% c("public", "private")) mef_stream_give_up("a role")
      path[i] <- paste(path[up], name, sep = ".")
      role[i] <- if (is.na(own)) role[up] else own
    }
  }
  named <- containers$class != match("data", mef_stream_classes)
  if (anyDuplicated(path[named])) mef_stream_give_up("a container defined twice")
  defs <- tables$defs
  container <- match(defs$parent, containers$id)
  order <- order(container, defs$id)
  container <- container[order]
  names <- mef_name(defs$name[order])
  if (anyNA(names) || !all(nzchar(names))) mef_stream_give_up("a nameless definition")
  roles <- defs$role[order]
  if (any(!is.na(roles) & !roles %in% c("public", "private"))) mef_stream_give_up("a role")
  scope <- path[container]
  roles[is.na(roles) | !nzchar(scope)] <- ifelse(nzchar(scope), role[container],
                                                 "public")[is.na(roles) | !nzchar(scope)]
  kind <- c(gate = "gate", basic = "basic", house = "house")[
    mef_stream_classes[defs$class[order]]]
  catalog <- list(kind = unname(kind), name = names, role = roles, scope = scope,
                  file = defs$file[order], group = rep(NA_integer_, length(order)),
                  nodes = vector("list", length(order)))
  catalog$id <- ifelse(catalog$role == "private",
                       paste(catalog$scope, catalog$name, sep = "."), catalog$name)
  catalog$space <- unname(mef_name_spaces[catalog$kind])
  if (anyDuplicated(paste(catalog$space, catalog$id))) mef_stream_give_up("a name defined twice")
  catalog$element <- defs$id[order]
  catalog$container <- container
  catalog$paths <- path
  catalog
}

# Rows of `table` (its `parent` column) that belong to each entry of the
# catalog among `entries`: the count per entry and, for each entry, the
# first such row (NA when none).
mef_stream_children <- function(table, catalog, entries) {
  owner <- match(table$parent, catalog$element[entries])
  list(owner = owner, count = tabulate(owner, length(entries)),
       first = match(seq_along(entries), owner))
}

# The basic events: list(values, expressions) as mef_basic_events() gives
# them; a float is the only expression streamed.
mef_stream_basic_events <- function(tables, catalog) {
  entries <- which(catalog$kind == "basic")
  values <- stats::setNames(rep(NA_real_, length(entries)), catalog$id[entries])
  floats <- mef_stream_children(tables$floats, catalog, entries)
  if (any(floats$count > 1L)) mef_stream_give_up("two expressions")
  given <- which(floats$count == 1L)
  number <- suppressWarnings(as.numeric(tables$floats$value[floats$first[given]]))
  if (anyNA(number)) mef_stream_give_up("a float that is not a number")
  values[given] <- number
  list(values = values, expressions = list())
}

# The house events' values, as mef_house_events() gives them.
mef_stream_house_events <- function(tables, catalog) {
  entries <- which(catalog$kind == "house")
  settings <- mef_stream_children(tables$house_values, catalog, entries)
  if (any(settings$count > 1L)) mef_stream_give_up("two house values")
  text <- tolower(tables$house_values$value[settings$first])
  if (any(settings$count == 1L & !text %in% c("true", "false"))) mef_stream_give_up("a constant")
  stats::setNames(settings$count == 1L & text %in% "true", catalog$id[entries])
}

# Labels and attributes of gates and events, as mef_labels() and
# mef_attributes() give them.
mef_stream_labels <- function(tables, catalog) {
  entries <- which(catalog$kind %in% c("gate", "basic", "house"))
  if (length(entries) == 0L) return(NULL)
  labels <- mef_stream_children(tables$labels, catalog, entries)
  if (any(labels$count > 1L)) mef_stream_give_up("two labels")
  labelled <- which(labels$count == 1L)
  if (length(labelled) == 0L) return(NULL)
  text <- trimws(tables$labels$text[labels$first[labelled]])
  stats::setNames(text, catalog$id[entries[labelled]])
}

mef_stream_attributes <- function(tables, catalog) {
  entries <- which(catalog$kind %in% c("gate", "basic", "house"))
  if (length(entries) == 0L) return(list())
  sets <- mef_stream_children(tables$attribute_sets, catalog, entries)
  if (any(sets$count > 1L)) mef_stream_give_up("two attribute lists")
  items <- tables$attribute_items
  owner <- match(items$parent, tables$attribute_sets$id)
  by_set <- split(seq_along(owner), factor(owner, levels = seq_along(tables$attribute_sets$id)))
  out <- lapply(which(sets$count == 1L), function(i) {
    mine <- by_set[[sets$first[i]]]
    stats::setNames(items$value[mine], items$name[mine])
  })
  stats::setNames(out, catalog$id[entries[sets$count == 1L]])
}

# ---- Gates -----------------------------------------------------------------------

# The gates of the catalog (in its order) and their references resolved;
# also sets reader$undefined as resolve_gate_references() does. Returns
# list(names, op, k, k_max, resolved, args, event_names, house_names, defs):
# `resolved` the distinct references (list(found, id, kind)). A gate whose
# formula is one operator over references (nearly every gate of a large
# model), a reference or a constant is kept as columns: `args` are the
# inputs of each gate as join_definitions() numbers them (gates, then house
# events; events negative, both in the order first used), and `defs` is
# NULL. When some gate nests operators, `defs` holds every gate's definition
# as mef_gate_definitions() gives it, the nested ones read through the
# formula elements of the document reader and definition_from_formula().
mef_stream_gates <- function(state, tables, catalog, reader) {
  gates <- which(catalog$kind == "gate")
  gate_element <- catalog$element[gates]
  ops <- tables$operators
  consts <- tables$constants
  n_ops <- length(ops$id)
  # The gate and the parent operator of every formula element.
  op_up <- match(ops$parent, ops$id)
  op_gate <- match(ops$parent, gate_element)
  while (anyNA(op_gate)) {
    open <- which(is.na(op_gate))
    op_gate[open] <- op_gate[op_up[open]]
  }
  name_kind <- state$references$name_kind
  if (is.null(name_kind)) name_kind <- integer()
  ref_op <- match(state$references$parent, ops$id)
  direct <- which(is.na(ref_op))
  ref_gate <- op_gate[ref_op]
  ref_gate[direct] <- match(state$references$parent[direct], gate_element)
  state$references <- NULL
  const_op <- match(consts$parent, ops$id)
  const_gate <- op_gate[const_op]
  const_gate[is.na(const_op)] <- match(consts$parent[is.na(const_op)], gate_element)
  formulas <- tabulate(c(op_gate[is.na(op_up)], ref_gate[direct], const_gate[is.na(const_op)]),
                       length(gates))
  if (any(formulas != 1L)) mef_stream_give_up("a gate without exactly one formula")

  # References resolved once per name, kind and container.
  n_containers <- length(catalog$paths)
  key <- as.double(name_kind) * n_containers + (catalog$container[gates][ref_gate] - 1L)
  span <- if (length(key)) max(key) + 1 else 0
  if (span <= max(2^24, 4 * length(key))) {
    key <- as.integer(key)
    distinct <- which(tabulate(key + 1L, span) > 0L) - 1L
    lookup <- integer(span)
    lookup[distinct + 1L] <- seq_along(distinct)
    ref_unique <- lookup[key + 1L]
    rm(lookup)
  } else {
    distinct <- unique(key)
    ref_unique <- match(key, distinct)
  }
  rm(key)
  kinds <- mef_stream_leaf_kinds
  distinct_name_kind <- distinct %/% n_containers
  resolved <- mef_stream_resolve(
    catalog, state$names[distinct_name_kind %/% 4], catalog$paths[distinct %% n_containers + 1],
    kinds[distinct_name_kind %% 4 + 1], reader$undefined_policy)
  if (length(ref_unique)) {
    unresolved <- if (all(resolved$found)) integer() else which(!resolved$found[ref_unique])
    unresolved <- unresolved[order(ref_gate[unresolved])]
    written <- resolved$id[ref_unique[unresolved]]
    kind <- resolved$kind[ref_unique[unresolved]]
    reader$undefined <- list(events = unique(written[kind == "event"]),
                             house = unique(written[kind == "house"]))
  }

  out <- list(names = catalog$id[gates], op = character(length(gates)),
              k = rep(NA_integer_, length(gates)), k_max = rep(NA_integer_, length(gates)),
              resolved = resolved, args = NULL, defs = NULL)
  leaves <- vector("list", length(gates))
  children_ops <- tabulate(op_up, n_ops)
  children_consts <- tabulate(const_op, n_ops)
  root_op <- which(is.na(op_up))[match(seq_along(gates), op_gate[is.na(op_up)])]
  # The references of each operator, as written: by_op(o).
  ranked <- if (!anyNA(ref_op) && !is.unsorted(ref_op)) seq_along(ref_op) else
    order(ref_op, method = "radix")
  op_end <- cumsum(tabulate(ref_op, n_ops))
  op_start <- c(0L, op_end)[seq_len(n_ops)]
  by_op <- function(o) ranked[seq.int(op_start[o] + 1L, length.out = op_end[o] - op_start[o])]
  # The formula of a gate that is a reference or a constant.
  direct_of <- integer(length(gates))
  direct_of[ref_gate[direct]] <- direct
  root_const <- which(is.na(const_op))
  const_of <- integer(length(gates))
  const_of[const_gate[root_const]] <- root_const
  nested <- logical(length(gates))
  for (g in seq_along(gates)) {
    o <- root_op[g]
    if (is.na(o)) {
      # A reference is an OR of one input; a constant a node of its own.
      r <- direct_of[g]
      if (r > 0L) {
        check_gate_inputs("or", 1L, NA_integer_, NA_integer_, out$names[g], mef_stream_give_up)
        out$op[g] <- "or"
        leaves[[g]] <- ref_unique[r]
      } else {
        value <- tolower(consts$value[const_of[g]])
        if (!value %in% c("true", "false")) mef_stream_give_up("a constant")
        out$op[g] <- value
        leaves[g] <- list(integer())
      }
    } else if (children_ops[o] == 0L && children_consts[o] == 0L) {
      r <- by_op(o)
      # Each operator takes each name once, as written.
      if (anyDuplicated(name_kind[r] %/% 4L)) mef_stream_give_up("an input twice")
      thresholds <- mef_stream_thresholds(ops, o, length(r), out$names[g])
      out$op[g] <- ops$op[o]
      out$k[g] <- thresholds$k
      out$k_max[g] <- thresholds$k_max
      leaves[[g]] <- ref_unique[r]
    } else {
      nested[g] <- TRUE
    }
  }
  if (!any(nested)) {
    rm(ref_unique, ref_op, ref_gate, ranked, name_kind)
    return(mef_stream_arguments(out, leaves))
  }

  # Some gate nests operators: the definitions of all gates.
  by_gate <- split(seq_along(ref_gate), factor(ref_gate, levels = seq_along(gates)))
  children <- list(ops = split(seq_len(n_ops), factor(op_up, levels = seq_len(n_ops))),
                   consts = split(seq_along(const_op), factor(const_op, levels = seq_len(n_ops))))
  out$defs <- lapply(seq_along(gates), function(g) {
    id <- out$names[g]
    if (!nested[g]) {
      mine <- leaves[[g]]
      return(list(name = id, label = NA_character_,
                  nodes = list(op = out$op[g], k = out$k[g], k_max = out$k_max[g],
                               args = list(-seq_along(mine))),
                  leaves = list(name = resolved$id[mine], kind = resolved$kind[mine])))
    }
    element <- mef_stream_formula(root_op[g], ops, consts, name_kind, by_op, children,
                                  state$names)
    def <- definition_from_formula(id, element, identity, mef_stream_give_up)
    mine <- by_gate[[g]]
    written <- paste(state$names[name_kind[mine] %/% 4L], kinds[name_kind[mine] %% 4L + 1L])
    at <- ref_unique[mine[match(paste(def$leaves$name, def$leaves$kind), written)]]
    def$leaves <- list(name = resolved$id[at], kind = resolved$kind[at])
    def
  })
  out
}

# `gates` (mef_stream_gates()) with the inputs of each gate numbered as
# join_definitions() and resolve_leaves() number them, from `leaves`, the
# distinct references each gate uses in order.
mef_stream_arguments <- function(gates, leaves) {
  resolved <- gates$resolved
  gate <- match(resolved$id, gates$names)
  if (any(!is.na(gate) & resolved$kind %in% c("event", "house")) ||
      any(is.na(gate) & resolved$kind %in% c("gate", "any"))) {
    mef_stream_give_up("a gate used as an event")
  }
  house <- is.na(gate) & resolved$kind == "house"
  event <- is.na(gate) & !house
  # Events and house events are numbered in the order they are first used.
  ids <- unique(resolved$id)
  id_code <- match(resolved$id, ids)
  first_use <- function(flag) {
    seen <- logical(length(ids))
    found <- vector("list", length(leaves))
    for (g in seq_along(leaves)) {
      l <- leaves[[g]]
      code <- id_code[l[flag[l]]]
      code <- unique(code[!seen[code]])
      seen[code] <- TRUE
      found[[g]] <- code
    }
    ids[unlist(found, use.names = FALSE)]
  }
  gates$event_names <- first_use(event)
  gates$house_names <- first_use(house)
  target <- integer(length(gate))
  target[!is.na(gate)] <- gate[!is.na(gate)]
  target[house] <- length(gates$names) + match(resolved$id[house], gates$house_names)
  target[event] <- -match(resolved$id[event], gates$event_names)
  gates$args <- lapply(leaves, function(l) target[l])
  gates
}

# The tree structure (tree_structure()) of gates kept as columns by
# mef_stream_gates(): the table of nodes that join_definitions() makes of
# their definitions.
mef_stream_structure <- function(gates, top) {
  gate_names <- gates$names
  n_named <- length(gate_names)
  n_house <- length(gates$house_names)
  n_nodes <- n_named + n_house
  joined <- list(name = c(gate_names, gates$house_names), op = c(gates$op, rep("house", n_house)),
                 k = as.integer(c(gates$k, rep(NA_integer_, n_house))),
                 k_max = as.integer(c(gates$k_max, rep(NA_integer_, n_house))),
                 args = c(gates$args, rep(list(integer()), n_house)),
                 named = seq_len(n_nodes) <= n_named,
                 owner = c(seq_len(n_named), integer(n_house)), event_names = gates$event_names)
  structure_of_nodes(joined, gate_names, top)
}

# The thresholds of operator `o` over `n` inputs, checked as the document
# reader checks them.
mef_stream_thresholds <- function(ops, o, n, gate) {
  what <- ops$op[o]
  number <- function(x) {
    value <- suppressWarnings(as.numeric(x))
    if (is.na(value)) mef_stream_give_up("a threshold")
    value
  }
  k <- if (what %in% c("atleast", "cardinality")) number(ops$min[o]) else NA_integer_
  k_max <- if (what == "cardinality") number(ops$max[o]) else NA_integer_
  if (what == "atleast" && !is.null(mef_threshold_problem(what, n, k, k_max))) {
    mef_stream_give_up("a threshold")
  }
  check_gate_inputs(what, n, k, k_max, gate, function(message) mef_stream_give_up(message))
}

# The formula whose root is operator `o` as nested formula elements, names
# as written, each operator checked as the document reader checks it.
# `children` lists the operators and constants within each operator.
mef_stream_formula <- function(o, ops, consts, name_kind, by_op, children, names) {
  constant <- function(i) {
    value <- tolower(consts$value[i])
    if (!value %in% c("true", "false")) mef_stream_give_up("a constant")
    formula_constant(value == "true")
  }
  leaf <- function(i) {
    formula_leaf(names[name_kind[i] %/% 4L], mef_stream_leaf_kinds[name_kind[i] %% 4L + 1L])
  }
  build <- function(o) {
    r <- by_op(o)
    if (anyDuplicated(name_kind[r] %/% 4L)) mef_stream_give_up("an input twice")
    sub <- children$ops[[o]]
    cs <- children$consts[[o]]
    # References by their rank, operators and constants after the
    # references written before them.
    place <- order(c(r, ops$refs_before[sub] + 0.5, consts$refs_before[cs] + 0.5),
                   c(integer(length(r)), ops$id[sub], consts$id[cs]))
    args <- c(lapply(r, leaf), lapply(sub, build), lapply(cs, constant))[place]
    what <- ops$op[o]
    k <- NA_integer_
    k_max <- NA_integer_
    if (what %in% c("atleast", "cardinality")) {
      k <- suppressWarnings(as.numeric(ops$min[o]))
      if (is.na(k)) mef_stream_give_up("a threshold")
    }
    if (what == "cardinality") {
      k_max <- suppressWarnings(as.numeric(ops$max[o]))
      if (is.na(k_max)) mef_stream_give_up("a threshold")
    }
    if (what == "atleast" && !is.null(mef_threshold_problem(what, length(args), k, k_max))) {
      mef_stream_give_up("a threshold")
    }
    formula_op(what, args, k, k_max)
  }
  build(o)
}

# The references of unique (name, container path, kind), resolved as
# resolve_gate_references() resolves them: list(found, id, kind), the
# written name and its kind ("any" read as "event") where none is found.
# Whatever the document reader refuses gives up.
mef_stream_resolve <- function(catalog, names, scopes, kinds, policy) {
  if (length(names) == 0L) return(list(found = logical(), id = character(), kind = character()))
  found <- mef_resolve(catalog, names, scopes, "event")
  if (any(found$count > 1L)) mef_stream_give_up("an ambiguous path")
  target <- catalog$kind[found$entry]
  wanted <- unname(c(gate = "gate", event = "basic", house = "house")[kinds])
  if (any(!is.na(target) & kinds != "any" & target != wanted)) mef_stream_give_up("a kind")
  if (any(is.na(target) & kinds == "gate")) mef_stream_give_up("an undefined gate")
  resolved <- !is.na(target)
  if (!identical(policy, "basic-event") && any(!resolved)) mef_stream_give_up("undefined")
  id <- names
  id[resolved] <- catalog$id[found$entry[resolved]]
  kind <- kinds
  kind[resolved] <- unname(c(gate = "gate", basic = "event", house = "house")[target[resolved]])
  kind[!resolved & kind == "any"] <- "event"
  list(found = resolved, id = id, kind = kind)
}
