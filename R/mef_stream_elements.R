# Streamed reading of MEF files (mef_stream.R), second step: the tags of a
# block placed in the elements open around them, each element checked
# against the part of the format streamed and its attributes, and kept in
# tables of columns, one table per class of element, references as two
# integers each.

# ---- Placing the elements of a block -----------------------------------------------

# Classes of elements: where each may stand and what it holds.
mef_stream_classes <- c("root", "tree", "component", "data", "gate", "basic", "house", "label",
                        "attributes", "attribute", "operator", "reference", "constant", "float",
                        "house-value", "mission-time")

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
                     "constant", "float", "bool", "system-mission-time")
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
  set(c("root", "tree", "component", "data"), "system-mission-time", "mission-time")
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
  # Values without surrounding white space, as the document reader reads
  # them (mef_attr()).
  padded <- grepl("^[ \t\r\n]|[ \t\r\n]$", table$value, perl = TRUE)
  table$value[padded] <- trimws(table$value[padded])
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
    # it declares; libxml2 refuses or warns of namespaces that are not
    # absolute URIs, which the document reader takes as an error.
    own <- table$name[root]
    value <- table$value[root]
    prefix <- ifelse(grepl(":", own, fixed = TRUE), sub(":.*$", "", own), NA)
    declared <- is.na(prefix) | prefix %in% c("xmlns", "xml") |
      paste0("xmlns:", prefix) %in% own
    if (!all(declared)) mef_stream_give_up("an undeclared prefix")
    namespace <- own == "xmlns" | prefix %in% "xmlns"
    absolute <- grepl("^[A-Za-z][A-Za-z0-9+.-]*:[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]*$", value)
    if (any(namespace & !absolute & !(own == "xmlns" & value == "")) ||
        any(own %in% c("xmlns:xml", "xmlns:xmlns")) ||
        anyDuplicated(sub("^.*:", "", own[!is.na(prefix) & !namespace]))) {
      mef_stream_give_up("a namespace")
    }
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
  times <- of("mission-time")
  block$mission_times <- list(value = attribute(times, "value"), unit = attribute(times, "unit"))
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
              "house_values", "labels", "attribute_sets", "attribute_items", "mission_times")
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
