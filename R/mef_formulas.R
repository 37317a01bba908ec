# Gates of MEF models: their formulas as nested formula elements
# (tree_dsl.R), made into gate definitions, and the references of the
# formulas resolved to the definitions they name (mef_components.R).

# Formula elements that refer to a definition, and the kind of leaf each
# makes: "any" for the untyped <event>, resolved by name.
mef_leaf_kinds <- c(gate = "gate", `basic-event` = "event", event = "any",
                    `house-event` = "house")

mef_operators <- c("and", "or", "atleast", "not", "xor", "nand", "nor", "iff", "imply",
                   "cardinality")

# The definitions of all gates of the catalog, their references resolved.
# `members` are the ids of CCF group members, which are gates once their
# groups are expanded.
mef_gate_definitions <- function(reader, catalog, members = character()) {
  gates <- which(catalog$kind == "gate")
  defs <- lapply(gates, function(entry) mef_gate(reader, catalog, entry))
  resolve_gate_references(reader, catalog, gates, defs, members)
}

# The definition of gate `entry` (a catalog entry), references as written.
mef_gate <- function(reader, catalog, entry) {
  node <- catalog$nodes[[entry]]
  file <- catalog$file[entry]
  kids <- xml2::xml_children(node)
  formula <- kids[!xml2::xml_name(kids) %in% c("label", "attributes")]
  if (length(formula) != 1L) {
    stop_mef_at(reader, file, node, sprintf("a gate holds exactly one formula, not %d.",
                                            length(formula)))
  }
  element <- mef_formula(reader, file, formula[[1L]])
  definition_from_formula(catalog$id[entry], element, identity,
                          function(message) stop_mef_at(reader, file, node, message))
}

# One formula element. The inputs of an operator are read with one query
# each for all of them: gates of real models list thousands of references.
mef_formula <- function(reader, file, node) {
  what <- xml2::xml_name(node)
  if (what %in% names(mef_leaf_kinds)) {
    return(formula_leaf(mef_required_name(reader, file, node), mef_leaf_kind(reader, file, node)))
  }
  if (what == "constant") return(mef_constant(reader, file, node))
  if (!what %in% mef_operators) {
    stop_mef_at(reader, file, node, sprintf(paste(
      "<%s> is not a formula; gates are written with %s, references (gate, basic-event,",
      "house-event, event) and constant."), what, paste(mef_operators, collapse = ", ")))
  }
  mef_check_stack(reader, file, node)
  flat <- flat_references(node)
  if (!is.null(flat)) {
    args <- Map(formula_leaf, flat$name, flat$kind, USE.NAMES = FALSE)
  } else {
    kids <- xml2::xml_children(node)
    kinds <- xml2::xml_name(kids)
    refs <- mef_name(mef_attr(kids, "name"))
    leaf <- kinds %in% names(mef_leaf_kinds)
    nameless <- leaf & (is.na(refs) | !nzchar(refs))
    if (any(nameless)) {
      stop_mef_at(reader, file, kids[[which(nameless)[1L]]], "the reference has no name.")
    }
    args <- vector("list", length(kids))
    leaf_kinds <- vapply(which(leaf), function(j) mef_leaf_kind(reader, file, kids[[j]]), "")
    args[leaf] <- Map(formula_leaf, refs[leaf], leaf_kinds, USE.NAMES = FALSE)
    for (j in which(!leaf)) args[[j]] <- mef_formula(reader, file, kids[[j]])
  }
  leaf_names <- if (!is.null(flat)) flat$name else
    vapply(args, function(a) if (a$type == "leaf") a$name else NA_character_, "")
  twice <- anyDuplicated(leaf_names, incomparables = NA)
  if (twice) {
    stop_mef_at(reader, file, node, sprintf(paste(
      "%s is an input of this <%s> twice; a formula takes each argument once, so remove",
      "the second."), leaf_names[twice], what))
  }
  threshold <- function(attribute) {
    value <- suppressWarnings(as.numeric(mef_attr(node, attribute)))
    if (is.na(value)) {
      stop_mef_at(reader, file, node, sprintf("<%s> needs a numeric %s attribute.", what,
                                              attribute))
    }
    value
  }
  k <- if (what %in% c("atleast", "cardinality")) threshold("min") else NA_integer_
  k_max <- if (what == "cardinality") threshold("max") else NA_integer_
  if (what == "atleast") {
    problem <- mef_threshold_problem(what, length(args), k, k_max)
    if (!is.null(problem)) stop_mef_at(reader, file, node, problem)
  }
  formula_op(what, args, k, k_max)
}

# The inputs of an operator that holds only references, each with a plain
# name: list(name, kind), read from the operator's text as libxml2 writes it
# (one call, and regular expressions over all inputs at once) rather than
# through an R object per input, which costs several times more on the
# thousands of inputs of a large gate. NULL for any other operator, and
# whenever the text does not show exactly the references the document holds;
# the caller then reads the inputs one by one.
flat_references <- function(node) {
  n <- mef_find_num(node, "count(./*)")
  n_refs <- mef_find_num(node, "count(./gate | ./basic-event | ./event | ./house-event)")
  if (n == 0 || n_refs != n) return(NULL)
  text <- as.character(node)
  tags <- regmatches(text, gregexpr("<(gate|basic-event|event|house-event)[\\s/>][^>]*>", text,
                                    perl = TRUE))[[1L]]
  if (length(tags) != n || !all(grepl("\\sname=\"[^\"&]+\"", tags, perl = TRUE)) ||
      any(grepl("\\stype=", tags, perl = TRUE))) {
    return(NULL)
  }
  list(name = mef_name(sub("^.*\\sname=\"([^\"]*)\".*$", "\\1", tags, perl = TRUE)),
       kind = unname(mef_leaf_kinds[sub("^<([-a-z]+).*$", "\\1", tags, perl = TRUE)]))
}

# The kind of leaf a reference makes: by its element, and for an untyped
# <event> by its optional type attribute.
mef_leaf_kind <- function(reader, file, node) {
  what <- xml2::xml_name(node)
  if (what != "event") return(mef_leaf_kinds[[what]])
  type <- mef_attr(node, "type")
  if (is.na(type)) return("any")
  kinds <- c(gate = "gate", `basic-event` = "event", `house-event` = "house")
  if (!type %in% names(kinds)) {
    stop_mef_at(reader, file, node, "type must be \"gate\", \"basic-event\" or \"house-event\".")
  }
  kinds[[type]]
}

mef_constant <- function(reader, file, node) {
  value <- tolower(mef_attr(node, "value"))
  if (!value %in% c("true", "false")) {
    stop_mef_at(reader, file, node, "a constant has the value true or false.")
  }
  formula_constant(value == "true")
}

# Resolves the references of the gates' definitions: each leaf gets the id
# of the definition it names and that definition's kind ("gate", "event",
# "house"). A reference to a gate defined nowhere, to a definition of the
# wrong kind, or ambiguous, is an error at the reference. Basic and house
# events defined nowhere stay as written, and are listed in
# reader$undefined.
resolve_gate_references <- function(reader, catalog, gates, defs, members) {
  n_leaves <- vapply(defs, function(d) length(d$leaves$name), 0L)
  owner <- rep(seq_along(gates), n_leaves)
  name <- unlist(lapply(defs, function(d) d$leaves$name), use.names = FALSE)
  kind <- unlist(lapply(defs, function(d) d$leaves$kind), use.names = FALSE)
  if (is.null(name)) return(defs)
  found <- mef_resolve(catalog, name, catalog$scope[gates][owner], "event")
  at_leaf <- function(i, message) {
    j <- i - sum(n_leaves[seq_len(owner[i] - 1L)])
    entry <- gates[owner[i]]
    refs <- mef_find_all(catalog$nodes[[entry]], paste0(
      ".//*[self::gate or self::event or self::basic-event or self::house-event]"))
    stop_mef_at(reader, catalog$file[entry], refs[[j]], message)
  }
  ambiguous <- which(found$count > 1L)
  if (length(ambiguous)) {
    i <- ambiguous[1L]
    at_leaf(i, ambiguous_text(name[i]))
  }
  target <- catalog$kind[found$entry]
  wanted <- c(gate = "gate", event = "basic", house = "house")[kind]
  mismatch <- which(!is.na(target) & kind != "any" & target != wanted)
  if (length(mismatch)) {
    i <- mismatch[1L]
    e <- found$entry[i]
    at_leaf(i, sprintf("%s is %s (defined at %s), not %s.", name[i], mef_kind_text(target[i]),
                       mef_place(reader, catalog$file[e], catalog$nodes[[e]]),
                       mef_kind_text(wanted[[i]])))
  }
  missing_gate <- which(is.na(target) & kind == "gate")
  if (length(missing_gate)) {
    i <- missing_gate[1L]
    at_leaf(i, sprintf("gate %s is defined nowhere in the files read.", name[i]))
  }
  resolved <- !is.na(target)
  if (!identical(reader$undefined_policy, "basic-event") && any(!resolved)) {
    i <- which(!resolved)[1L]
    at_leaf(i, undefined_reference_text(name[i], kind[i]))
  }
  id <- catalog$id[found$entry[resolved]]
  name[resolved] <- id
  kind[resolved] <- c(gate = "gate", basic = "event", house = "house")[target[resolved]]
  kind[resolved & name %in% members] <- "gate"
  kind[!resolved & kind == "any"] <- "event"
  reader$undefined <- list(events = unique(name[!resolved & kind == "event"]),
                           house = unique(name[!resolved & kind == "house"]))
  by_gate <- factor(owner, levels = seq_along(gates))
  names_by <- split(name, by_gate)
  kinds_by <- split(kind, by_gate)
  for (i in seq_along(defs)) {
    defs[[i]]$leaves$name <- unname(names_by[[i]])
    defs[[i]]$leaves$kind <- unname(kinds_by[[i]])
  }
  defs
}
