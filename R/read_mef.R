#' Read a fault tree from Open-PSA Model Exchange Format
#'
#' Reads the gates of every `define-fault-tree` (and the components inside
#' it) and the basic-event probabilities given as `float` values, in the fault
#' tree or in `model-data`, from one or more files: the tree and its
#' probabilities may come from separate files. Gates may use `and`, `or`,
#' `atleast`, `not` and `xor`, nested, over references written as `gate`,
#' `basic-event`, `house-event` or the untyped `event`, and `constant`
#' values. House events take the value of their `define-house-event`
#' (false when none is given). Any other element is an error that names the
#' element and where it occurs.
#'
#' @param file Path of an MEF file, or a character vector of paths.
#' @param ... Further paths, for example a file holding the probabilities.
#' @param top Name of the top gate; needed only when several gates are used
#'   by no other gate.
#' @return A `"fault_tree"` (see [fault_tree()]) whose `probabilities` hold
#'   the `float` values read (`NA` for a basic event without one), or `NULL`
#'   when the files give none.
#' @examples
#' file <- tempfile(fileext = ".xml")
#' writeLines(c(
#'   '<opsa-mef><define-fault-tree name="demo">',
#'   '  <define-gate name="top"><or>',
#'   '    <basic-event name="a"/><atleast min="2">',
#'   '      <basic-event name="b"/><basic-event name="c"/><basic-event name="d"/>',
#'   '    </atleast>',
#'   '  </or></define-gate>',
#'   '  <define-basic-event name="a"><float value="0.01"/></define-basic-event>',
#'   '</define-fault-tree></opsa-mef>'), file)
#' read_mef(file)
#' @export
read_mef <- function(file, ..., top = NULL) {
  files <- c(file, unlist(list(...)))
  if (!is.character(files) || length(files) == 0L) {
    stop_mef("read_mef() needs the path of an MEF file.")
  }
  found <- new_mef_contents()
  for (f in files) read_mef_file(f, found)
  gates <- as.list(found$gates, all.names = TRUE)[found$gate_order]
  if (length(gates) == 0L) {
    stop_mef(paste0("no gate is defined in ", paste(files, collapse = ", "), "."))
  }
  both <- intersect(names(found$basic_defined), found$gate_order)
  if (length(both)) {
    stop_tree(paste0("the name ", both[1L], " is used both as a gate and as a basic event."))
  }
  probs <- unlist(as.list(found$probabilities, all.names = TRUE))
  house <- unlist(as.list(found$house, all.names = TRUE))
  if (is.null(house)) house <- logical()
  new_fault_tree(unname(gates), top = top, probabilities = if (length(probs)) probs else NULL,
                 house = house, strict = FALSE)
}

new_mef_contents <- function() {
  found <- new.env(parent = emptyenv())
  found$gates <- new.env(hash = TRUE, parent = emptyenv())
  found$gate_order <- character()
  found$probabilities <- new.env(hash = TRUE, parent = emptyenv())
  found$house <- new.env(hash = TRUE, parent = emptyenv())
  found$basic_defined <- new.env(hash = TRUE, parent = emptyenv())
  found
}

read_mef_file <- function(path, found) {
  if (!file.exists(path)) stop_mef(paste0("the file ", path, " does not exist."))
  doc <- tryCatch(xml2::read_xml(path), error = function(e) {
    stop_mef(paste0("cannot read ", path, " as XML: ", conditionMessage(e)))
  })
  xml2::xml_ns_strip(doc)
  root <- xml2::xml_root(doc)
  if (xml2::xml_name(root) != "opsa-mef") {
    stop_mef(paste0(path, " is not an MEF file: its root element is <",
                     xml2::xml_name(root), ">, not <opsa-mef>."))
  }
  for (child in xml2::xml_children(root)) {
    switch(xml2::xml_name(child),
      `define-fault-tree` = read_mef_container(child, found, "fault tree"),
      `model-data` = read_mef_container(child, found, "model-data"),
      label = , attributes = NULL,
      unsupported_element(child, paste0("the file ", path)))
  }
}

unsupported_element <- function(node, where) {
  stop_mef(paste0("unsupported element <", xml2::xml_name(node), "> in ", where,
                   "; only fault trees of and, or, atleast, not and xor gates",
                   " with float probabilities are read."))
}

mef_name <- function(node, what, where) {
  name <- xml2::xml_attr(node, "name")
  if (is.na(name) || !nzchar(name)) {
    stop_mef(paste0("a <", xml2::xml_name(node), "> in ", where, " has no name."))
  }
  name
}

read_mef_container <- function(node, found, kind) {
  where <- if (kind == "model-data") "model-data" else {
    paste0(kind, " ", xml2::xml_attr(node, "name"))
  }
  children <- xml2::xml_children(node)
  kinds <- xml2::xml_name(children)
  basic <- kinds == "define-basic-event"
  gate <- kinds == "define-gate"
  if (any(gate)) read_mef_gates(children[gate], found, where)
  if (any(basic)) read_mef_basic_events(children[basic], found, where)
  for (child in children[!basic & !gate]) {
    switch(xml2::xml_name(child),
      `define-house-event` = read_mef_house_event(child, found, where),
      `define-component` = read_mef_container(child, found, "component"),
      `define-parameter` = , label = , attributes = NULL,
      unsupported_element(child, where))
  }
}

# Gates come by the hundred: their names, formulas and the references of the
# formulas are fetched with one query each for all gates of a container.
read_mef_gates <- function(nodes, found, where) {
  names <- xml2::xml_attr(nodes, "name")
  if (any(is.na(names) | !nzchar(names))) {
    stop_mef(paste0("a <define-gate> in ", where, " has no name."))
  }
  twice <- c(names[names %in% found$gate_order], names[duplicated(names)])
  if (length(twice)) stop_tree(paste0("gate ", twice[1L], " is defined twice."))
  formula_path <- "./*[not(self::label or self::attributes)]"
  n_parts <- xml2::xml_find_num(nodes, paste0("count(", formula_path, ")"))
  if (any(n_parts != 1)) {
    i <- which(n_parts != 1)[1L]
    stop_mef(paste0("gate ", names[i], " must hold exactly one formula, not ", n_parts[i], "."))
  }
  formulas <- xml2::xml_find_all(nodes, formula_path)
  ops <- xml2::xml_name(formulas)
  mins <- xml2::xml_attr(formulas, "min")
  kids <- xml2::xml_find_all(formulas, "./*")
  kinds <- xml2::xml_name(kids)
  refs <- xml2::xml_attr(kids, "name")
  by_formula <- split(seq_along(kids), factor(rep(seq_along(formulas),
                                                  xml2::xml_find_num(formulas, "count(./*)")),
                                              levels = seq_along(formulas)))
  defs <- lapply(seq_along(nodes), function(i) {
    formula <- if (ops[i] %in% mef_operators) {
      idx <- by_formula[[i]]
      mef_operator(ops[i], mins[i], kinds[idx], refs[idx], function(j) kids[[idx[j]]], names[i])
    } else {
      mef_formula(formulas[[i]], names[i])
    }
    definition_from_formula(names[i], formula, identity, stop_mef)
  })
  list2env(stats::setNames(defs, names), envir = found$gates)
  found$gate_order <- c(found$gate_order, names)
}

mef_leaf_kinds <- c(gate = "gate", `basic-event` = "event", event = "any",
                    `house-event` = "house")

mef_operators <- c("and", "or", "atleast", "not", "xor")

# One formula element of gate `gate`.
mef_formula <- function(node, gate) {
  what <- xml2::xml_name(node)
  if (what %in% names(mef_leaf_kinds)) {
    return(formula_leaf(mef_name(node, what, paste0("gate ", gate)), mef_leaf_kinds[[what]]))
  }
  if (what == "constant") return(mef_constant(node, paste0("gate ", gate)))
  if (!what %in% mef_operators) unsupported_element(node, paste0("gate ", gate))
  kids <- xml2::xml_children(node)
  mef_operator(what, xml2::xml_attr(node, "min"), xml2::xml_name(kids),
               xml2::xml_attr(kids, "name"), function(j) kids[[j]], gate)
}

# An operator of gate `gate` whose inputs have the element names `kinds` and
# the name attributes `refs`; `input(j)` gives the j-th input element, read
# only for nested formulas. Arity and thresholds are checked when the gate's
# definition is made.
mef_operator <- function(what, min, kinds, refs, input, gate) {
  k <- NA_integer_
  if (what == "atleast") {
    k <- suppressWarnings(as.numeric(min))
    if (is.na(k)) {
      stop_mef(paste0("the <atleast> of gate ", gate, " has no numeric min attribute."))
    }
  }
  args <- vector("list", length(kinds))
  leaf <- kinds %in% names(mef_leaf_kinds)
  nameless <- leaf & (is.na(refs) | !nzchar(refs))
  if (any(nameless)) {
    stop_mef(paste0("a <", kinds[nameless][1L], "> in gate ", gate, " has no name."))
  }
  args[leaf] <- Map(formula_leaf, refs[leaf], mef_leaf_kinds[kinds[leaf]], USE.NAMES = FALSE)
  for (j in which(!leaf)) args[[j]] <- mef_formula(input(j), gate)
  formula_op(what, args, k)
}

mef_constant <- function(node, where) {
  value <- tolower(xml2::xml_attr(node, "value"))
  if (!value %in% c("true", "false")) {
    stop_mef(paste0("a <constant> in ", where, " must have the value true or false."))
  }
  formula_constant(value == "true")
}

# Basic events come by the hundred in model data, so they are read with one
# vectorised query per attribute rather than one call per event.
read_mef_basic_events <- function(nodes, found, where) {
  names <- xml2::xml_attr(nodes, "name")
  nameless <- is.na(names) | !nzchar(names)
  if (any(nameless)) stop_mef(paste0("a <define-basic-event> in ", where, " has no name."))
  twice <- c(names[names %in% names(found$basic_defined)], names[duplicated(names)])
  if (length(twice)) stop_mef(paste0("basic event ", twice[1L], " is defined twice."))
  list2env(stats::setNames(as.list(rep(TRUE, length(names))), names),
           envir = found$basic_defined)
  other <- xml2::xml_find_all(nodes, "./*[not(self::float or self::label or self::attributes)]")
  if (length(other)) {
    owner <- xml2::xml_attr(xml2::xml_parent(other[[1L]]), "name")
    unsupported_element(other[[1L]], paste0("basic event ", owner))
  }
  floats <- xml2::xml_find_all(nodes, "./float")
  if (length(floats) == 0L) return(invisible())
  owners <- xml2::xml_attr(xml2::xml_parent(floats), "name")
  if (anyDuplicated(owners)) {
    stop_mef(paste0("basic event ", owners[anyDuplicated(owners)], " has more than one float."))
  }
  text <- xml2::xml_attr(floats, "value")
  values <- suppressWarnings(as.numeric(text))
  bad <- is.na(values) | values < 0 | values > 1
  if (any(bad)) {
    stop_mef(paste0("basic event ", owners[bad][1L], " has the probability ", text[bad][1L],
                     "; probabilities lie in [0, 1]."))
  }
  list2env(stats::setNames(as.list(values), owners), envir = found$probabilities)
  invisible()
}

read_mef_house_event <- function(node, found, where) {
  name <- mef_name(node, "house event", where)
  parts <- xml2::xml_children(node)
  parts <- parts[!xml2::xml_name(parts) %in% c("label", "attributes")]
  value <- FALSE
  if (length(parts)) {
    if (length(parts) > 1L || xml2::xml_name(parts[[1L]]) != "constant") {
      unsupported_element(parts[[1L]], paste0("house event ", name))
    }
    value <- mef_constant(parts[[1L]], paste0("house event ", name))$value
  }
  assign(name, value, envir = found$house)
}
