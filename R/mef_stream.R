# Reading large MEF files without a document tree.
#
# The document reader (mef_read.R) holds libxml2's tree of each file, about
# 13 times the file's size, and walks it element by element. Files are read
# here instead, as a stream: in blocks of text, each cut into its tags by one
# regular expression; the elements of a block are placed level by level
# (parents, classes, matching end tags, all as vectors) and turned straight
# into the catalog's columns, the gates' definitions and the events' values.
# References are kept as integer codes into one table of names. This file
# reads the text and cuts it into tags; mef_stream_elements.R places them
# and keeps their tables; mef_stream_model.R makes the catalog, the events
# and the gates of those tables; mef_stream_items.R gives every element of
# parameters, CCF groups, expressions and the event-tree layer the value the
# document reader makes of it, level by level, and mef_stream_ccf.R and
# mef_stream_event_trees.R make the groups and the event-tree layer of those
# values. The model is then assembled by the steps both readers share
# (mef_model()).
#
# This reader takes the common part of the format: fault trees, components,
# model data, gates with their formulas, basic events, house events,
# parameters, expressions, CCF groups, labels, attributes, the mission time,
# and the event-tree layer (event trees, their functional events, sequences,
# named branches, forks and instructions, rules, initiating events and their
# groups). It builds the same model as the document reader. Whatever else
# it meets (substitutions, alignments, labels or markup where it does not
# expect them, processing instructions, entities, XML that is not
# well-formed) and every fault of the model (a name defined twice, an
# undefined reference, a cycle, a walk of the event trees that fails)
# makes it give up, and the document reader reads the files: every error and
# every other construct come from that one strict reader.
#
# The option brackmoor.mef_stream chooses: NULL (the default) streams files
# of more than mef_stream_threshold bytes altogether (a gzip file counting
# ten times its size), TRUE every file, FALSE none. Every file is tried: the
# stream reads even small models several times faster than the document
# reader (elf9601: 0.03 s against 0.24 s), and one it gives up costs little.

mef_stream_threshold <- 0

# Bytes read per block (the option brackmoor.mef_stream_block sets another
# size, so that tests can cut small files in many blocks).
mef_stream_block_size <- function() getOption("brackmoor.mef_stream_block", 2 * 2^20)

# The model of `files` read as a stream, or NULL when the document reader
# is to read them (the option, small files, or a file outside this reader's
# part of the format). Warnings and messages of a streamed read are given
# once it has succeeded, so that a read given up does not give them twice.
read_mef_streamed <- function(files, top, mission_time, house, undefined, max_bytes,
                              max_ccf_events = ccf_max_events,
                              max_walk_steps = default_max_walk_steps) {
  if (!mef_stream_wanted(files)) return(NULL)
  said <- list()
  model <- tryCatch(
    withCallingHandlers(
      mef_stream_model(files, top, mission_time, house, undefined, max_bytes, max_ccf_events,
                       max_walk_steps),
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
# reader's catalog: the same steps (mef_model()), fed with the stream's
# tables.
mef_stream_model <- function(files, top, mission_time, house, undefined, max_bytes,
                             max_ccf_events = ccf_max_events,
                             max_walk_steps = default_max_walk_steps) {
  state <- new_mef_stream()
  first <- integer(length(files))
  for (i in seq_along(files)) {
    first[i] <- state$n_elements
    mef_stream_file(state, files[i], i, max_bytes)
  }
  tables <- mef_stream_tables(state)
  reader <- new_mef_reader(max_bytes)
  reader$undefined_policy <- undefined
  reader$paths <- files
  catalog <- mef_stream_catalog(tables)
  members <- catalog$id[!is.na(catalog$group)]
  made <- mef_stream_item_values(tables$items, catalog, members)

  parameters <- mef_stream_parameters(tables, catalog, made)
  events <- mef_stream_basic_events(tables, catalog, made)
  groups <- mef_stream_ccf_groups(tables$items, made, catalog, max_ccf_events)
  layered <- mef_stream_has_layer(tables$items)
  gates <- mef_stream_gates(state, tables, catalog, reader, members,
                            want_defs = layered || length(groups) > 0L)
  defs <- NULL
  if (!is.null(gates$defs)) {
    defs <- c(gates$defs, unlist(lapply(groups, `[[`, "gates"), recursive = FALSE))
    if (length(defs) == 0L && layered) defs <- event_layer_placeholder()
  }
  if (length(gates$names) == 0L && length(defs) == 0L) mef_stream_give_up("no gate")
  made_events <- unlist(lapply(groups, `[[`, "events"), use.names = FALSE)
  own <- catalog$kind %in% c("gate", "basic", "house") & is.na(catalog$group)
  if (anyDuplicated(made_events) || any(made_events %in% catalog$id[own]) ||
      any(made_events %in% unlist(reader$undefined, use.names = FALSE))) {
    mef_stream_give_up("a name that a CCF group makes")
  }
  labels <- mef_stream_labels(tables, catalog)
  attributes <- mef_stream_attributes(tables, catalog)
  own_house <- mef_stream_house_events(tables, catalog)
  reader$mission_time <- mef_stream_mission_times(tables)
  lines <- local({
    found <- vector("list", length(files))
    function(file) {
      if (is.null(found[[file]])) found[[file]] <<- start_tag_lines(files[file])
      found[[file]]
    }
  })
  mef_model(reader, catalog, top, mission_time, house, list(
    parameters = parameters, events = events, groups = groups, members = members, defs = defs,
    built = function(top) mef_stream_structure(gates, top),
    tops = setdiff(gates$names, c(gates$resolved$id[gates$resolved$kind == "gate"], members)),
    layered = layered,
    house = function() own_house, labels = function() labels,
    attributes = function() attributes,
    substitutions = function() list(), alignments = function() list(),
    phi_error = function(group, message) mef_stream_give_up(message),
    tree_error = stop, data_error = stop,
    event_layer = function(tree, house_values) {
      layer <- mef_stream_event_layer(tables$items, made, tables)
      tree$event_layer <- list(
        definitions = defs, house = house_values, values = events$values,
        expressions = c(events$expressions,
                        unlist(lapply(groups, `[[`, "expressions"), recursive = FALSE)))
      with_event_trees(tree, layer, function(at, message) mef_stream_give_up(message),
                       max_walk_steps)
    },
    consequences = function(tree) {
      mef_stream_consequences(tree, tables, made, function(row) {
        mef_stream_place(tables$items, row, files, first, lines)
      })
    }))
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

# The first block of a file, its byte-order mark and XML declaration made
# white space. Only UTF-8 is streamed.
mef_stream_prolog <- function(bytes) {
  skip <- if (length(bytes) >= 3L && identical(bytes[1:3], utf8_bom)) 3L else 0L
  if (length(bytes) >= skip + 2L &&
      (bytes[skip + 1L] == as.raw(0L) || bytes[skip + 2L] == as.raw(0L) ||
       bytes[skip + 1L] %in% as.raw(c(0xfe, 0xff)))) {
    mef_stream_give_up("not UTF-8")
  }
  head <- rawToChar(bytes[skip + seq_len(min(length(bytes) - skip, 512L))])
  if (startsWith(head, "<?xml")) {
    space <- "[ \t\r\n]"
    quoted <- function(x) sprintf("(?:\"%s\"|'%s')", x, x)
    declaration <- regmatches(head, regexpr(paste0(
      "^<\\?xml", space, "+version", space, "*=", space, "*", quoted("1\\.0"),
      "(?:", space, "+encoding", space, "*=", space, "*", quoted("([A-Za-z][A-Za-z0-9._-]*)"),
      ")?", "(?:", space, "+standalone", space, "*=", space, "*", quoted("(?:yes|no)"), ")?",
      space, "*\\?>"), head, perl = TRUE))
    if (length(declaration) == 0L) mef_stream_give_up("an XML declaration not understood")
    encoding <- sub("^.*encoding[ \t\r\n]*=[ \t\r\n]*[\"']([^\"']*)[\"'].*$", "\\1",
                    declaration)
    if (encoding != declaration && toupper(gsub("[-_]", "", encoding)) != "UTF8") {
      mef_stream_give_up("not UTF-8")
    }
    skip <- skip + nchar(declaration, type = "bytes")
  }
  # The mark and the declaration become white space, which the reader
  # passes over: cheaper than a copy of the block without them.
  if (skip > 0L) bytes[seq_len(skip)] <- as.raw(0x20)
  bytes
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
    # The document reader refuses a file that holds "<!ENTITY" anywhere.
    if (any(grepl("<!ENTITY", body, fixed = TRUE))) mef_stream_give_up("an entity declaration")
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
