# Streamed reading of MEF files (mef_stream.R), second step: the tags of a
# block placed in the elements open around them, each element checked
# against the part of the format streamed and its attributes, and kept in
# tables of columns, one table per class of element, references as two
# integers each.

# ---- Placing the elements of a block -----------------------------------------------

# Classes of elements: where each may stand and what it holds. The classes
# before "parameter" are the fault trees' own, kept in tables of their own;
# every element of a later class (parameters, CCF groups, expressions, the
# event-tree layer and consequences) is kept in one table of items.
mef_stream_classes <- c("root", "tree", "component", "data", "gate", "basic", "house", "label",
                        "attributes", "attribute", "operator", "reference", "constant", "float",
                        "house-value", "mission-time",
                        "parameter", "ccf", "ccf-members", "ccf-member", "ccf-distribution",
                        "ccf-factors", "ccf-factor", "expression",
                        "event-tree", "functional-event", "sequence", "branch", "initial-state",
                        "fork", "path", "end-sequence", "end-branch",
                        "collect-formula", "collect-expression", "set-house-event", "if", "block",
                        "rule", "link", "formula-operator", "formula-reference",
                        "formula-constant", "house-setting", "test", "test-leaf", "define-rule",
                        "initiating-event", "initiating-group", "group-member",
                        "consequence", "consequence-group", "consequence-part",
                        "consequence-member")

# The first class kept as an item.
mef_stream_first_item <- match("parameter", mef_stream_classes)

mef_stream_references <- c("gate", "basic-event", "event", "house-event")

# The kinds of leaf references make, numbered in this order.
mef_stream_leaf_kinds <- c("gate", "event", "any", "house")

# The elements of expressions, and the instructions of event trees with the
# class each makes.
mef_stream_expression_elements <- unique(c("float", "int", "bool", "parameter",
                                           "system-mission-time", mef_functions$element))
mef_stream_instructions <- c(`collect-formula` = "collect-formula",
                             `collect-expression` = "collect-expression",
                             `set-house-event` = "set-house-event", `if` = "if",
                             block = "block", rule = "rule", `event-tree` = "link")

# The class of a child by the class of its parent and its name: a matrix of
# class numbers (0: not taken here), one row per class, one column per
# element name.
mef_stream_grammar <- local({
  element_names <- unique(c(
    "opsa-mef", "define-fault-tree", "define-component", "model-data", "define-gate",
    "define-basic-event", "define-house-event", "label", "attributes", "attribute",
    mef_operators, mef_stream_references, "constant", "float", "bool", "system-mission-time",
    "define-parameter", "define-CCF-group", "members", "distribution", "factors", "factor",
    mef_stream_expression_elements, "define-event-tree", "define-functional-event",
    "define-sequence", "define-branch", "initial-state", "fork", "path", "sequence", "branch",
    names(mef_stream_instructions), "test-initiating-event", "test-functional-event",
    "define-rule", "define-initiating-event", "define-initiating-event-group",
    "initiating-event", "initiating-event-group", "define-consequence",
    "define-consequence-group", "consequence", "consequence-group"))
  grammar <- matrix(0L, length(mef_stream_classes), length(element_names),
                    dimnames = list(mef_stream_classes, element_names))
  class <- function(x) match(x, mef_stream_classes)
  set <- function(parents, children, child) grammar[parents, children] <<- class(child)
  described <- c("root", "tree", "component", "data", "gate", "basic", "house", "parameter",
                 "ccf", "event-tree", "functional-event", "sequence", "branch", "initial-state",
                 "define-rule", "initiating-event", "initiating-group", "consequence",
                 "consequence-group")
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
  set("house", c("constant", "bool"), "house-value")
  set("attributes", "attribute", "attribute")
  set(c("root", "tree", "component", "data"), "system-mission-time", "mission-time")
  # Parameters, CCF groups and expressions.
  set(c("tree", "component", "data"), "define-parameter", "parameter")
  set(c("root", "tree", "component", "data"), "define-CCF-group", "ccf")
  set("ccf", "members", "ccf-members")
  set("ccf-members", "basic-event", "ccf-member")
  set("ccf", "distribution", "ccf-distribution")
  set("ccf", "factors", "ccf-factors")
  set(c("ccf", "ccf-factors"), "factor", "ccf-factor")
  set(c("basic", "parameter", "ccf-distribution", "ccf-factor", "expression",
        "initiating-event", "collect-expression", "if", "test"),
      mef_stream_expression_elements, "expression")
  set("basic", "float", "float")
  # The event-tree layer.
  set("root", "define-event-tree", "event-tree")
  set("root", "define-initiating-event", "initiating-event")
  set("root", "define-initiating-event-group", "initiating-group")
  set("root", "define-rule", "define-rule")
  set(c("root", "event-tree"), "define-sequence", "sequence")
  set("event-tree", "define-functional-event", "functional-event")
  set("event-tree", "define-branch", "branch")
  set("event-tree", "initial-state", "initial-state")
  holders <- c("sequence", "define-rule", "block", "if", "branch", "initial-state", "path")
  for (i in names(mef_stream_instructions)) set(holders, i, mef_stream_instructions[[i]])
  set(c("branch", "initial-state", "path"), "fork", "fork")
  set(c("branch", "initial-state", "path"), "sequence", "end-sequence")
  set(c("branch", "initial-state", "path"), "branch", "end-branch")
  set("fork", "path", "path")
  set(c("collect-formula", "formula-operator"), mef_operators, "formula-operator")
  set(c("collect-formula", "formula-operator"), mef_stream_references, "formula-reference")
  set(c("collect-formula", "formula-operator"), "constant", "formula-constant")
  set("set-house-event", c("constant", "bool"), "house-setting")
  set(c("if", "test"), c("and", "or", "not"), "test")
  set(c("if", "test"), c("test-initiating-event", "test-functional-event"), "test-leaf")
  set("initiating-group", c("initiating-event", "initiating-event-group"), "group-member")
  # Consequences.
  set("root", "define-consequence", "consequence")
  set("root", "define-consequence-group", "consequence-group")
  set("consequence", c("initiating-event", "sequence"), "consequence-part")
  set("consequence-group", c("consequence", "consequence-group"), "consequence-member")
  grammar
})

# The attributes of the elements of the event-tree layer, which the
# document reader reads by name and does not check: the stream takes these
# and gives up on any other.
mef_stream_layer_attributes <- list(
  `define-event-tree` = "name", `define-functional-event` = "name", `define-sequence` = "name",
  `define-branch` = "name", `initial-state` = character(), fork = "functional-event",
  path = "state", sequence = "name", branch = "name", `collect-formula` = character(),
  `collect-expression` = character(), `if` = character(), block = character(), rule = "name",
  `event-tree` = "name", `define-rule` = "name", `define-initiating-event` = c("name", "event-tree"),
  `define-initiating-event-group` = c("name", "event-tree"), `initiating-event` = "name",
  `initiating-event-group` = "name", `test-initiating-event` = "name",
  `test-functional-event` = c("name", "state"))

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
  deepest <- max(c(depth, level))
  # The start tags of each depth, those that open an element, and the end
  # tags closing an element of each depth.
  at_depth <- mef_stream_split(seq_along(depth), depth, deepest + 1L)
  opened_at <- lapply(at_depth, function(x) x[opening[x]])
  ends_at <- mef_stream_split(which(closing), level[closing], deepest)
  for (d in seq_len(deepest)) {
    # Tags at this level: children of depth d (their parent is open at d)
    # and end tags closing an element of depth d.
    parents <- opened_at[[d]]
    children <- at_depth[[d + 1L]]
    if (length(children)) {
      before <- findInterval(starting[children], starting[parents])
      from_stack <- before == 0L
      if (any(from_stack) && length(stack_id) < d) mef_stream_give_up("misplaced element")
      parent[children] <- ifelse(from_stack, stack_id[d], id[parents[pmax(before, 1L)]])
      parent_class <- ifelse(from_stack, stack_class[d], class[parents[pmax(before, 1L)]])
      class[children] <- mef_stream_grammar[cbind(parent_class, column[children])]
    }
    ends <- ends_at[[d]]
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
      open_here <- opened_at[[d]]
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
  mef_stream_keep(state, id, parent, class, depth, name[starting], attrs[starting], texts)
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
# classes (numbers of mef_stream_classes), depths, names, attribute text and
# label text. References become codes into the table of names.
mef_stream_keep <- function(state, id, parent, class, depth, name, attrs, texts) {
  table <- mef_stream_attribute_table(attrs)
  root <- class[table$element] == 1L
  if (any(!root)) {
    # Pairs of element and attribute as numbers: most of a large model is
    # references that carry a name.
    element <- colnames(mef_stream_grammar)
    takes <- c(mef_element_attributes, mef_stream_layer_attributes)[element]
    attributes <- unique(unlist(takes, use.names = FALSE))
    allowed <- unlist(Map(function(e, a) e * 64L + match(a, attributes), seq_along(element),
                          takes), use.names = FALSE)
    given <- match(name[table$element[!root]], element) * 64L +
      match(table$name[!root], attributes)
    if (anyNA(given) || !all(given %in% allowed)) mef_stream_give_up("an attribute not taken")
    units <- table$value[table$name == "unit"]
    if (length(units) && !all(units %in% mef_units)) mef_stream_give_up("a unit")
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
  # The rows of the table by attribute name and the elements by class,
  # each found once rather than by a comparison over all at each look-up.
  attribute_names <- unique(table$name)
  rows_named <- mef_stream_split(seq_along(table$name), match(table$name, attribute_names),
                                 length(attribute_names))
  names(rows_named) <- attribute_names
  named <- function(what) {
    hit <- rows_named[[what]]
    if (is.null(hit)) integer() else hit
  }
  attribute <- function(which, what) {
    hit <- named(what)
    table$value[hit][match(which, table$element[hit])]
  }
  by_class <- mef_stream_split(seq_along(class), class, length(mef_stream_classes))
  of <- function(what) by_class[[match(what, mef_stream_classes)]]
  block <- list(file = state$file)
  containers <- c(of("tree"), of("component"), of("data"))
  containers <- containers[order(containers)]
  block$containers <- list(id = id[containers], parent = parent[containers],
                           class = class[containers], name = attribute(containers, "name"),
                           role = attribute(containers, "role"))
  defs <- which(class %in% match(c("gate", "basic", "house", "parameter", "ccf"),
                                 mef_stream_classes))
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
  kept <- which(class >= mef_stream_first_item)
  # The items' attributes looked up among their own rows of the table.
  own <- class[table$element] >= mef_stream_first_item
  of_items <- function(what) {
    hit <- named(what)
    hit <- hit[own[hit]]
    table$value[hit][match(kept, table$element[hit])]
  }
  block$items <- list(id = id[kept], parent = parent[kept], class = class[kept],
                      depth = depth[kept], tag = name[kept], name = of_items("name"),
                      value = of_items("value"), state = of_items("state"),
                      functional_event = of_items("functional-event"),
                      event_tree = of_items("event-tree"), direction = of_items("direction"),
                      model = of_items("model"), level = of_items("level"), min = of_items("min"),
                      max = of_items("max"), type = of_items("type"))
  state$blocks[[length(state$blocks) + 1L]] <- block
}

# ---- The tables of all files ---------------------------------------------------------

# The blocks' tables joined, one list of columns per table; each table also
# gets the file of its rows.
mef_stream_tables <- function(state) {
  tables <- c("containers", "defs", "operators", "references", "constants", "floats",
              "house_values", "labels", "attribute_sets", "attribute_items", "mission_times",
              "items")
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
