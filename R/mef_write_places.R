# Where each definition of a model stands: the fault tree or component that
# holds it and whether it is private there. read_mef() keeps this for every
# definition it reads, so that write_mef() writes each one back in its
# container, under its own name.

# The places of the definitions of an MEF catalog (mef_components.R), in
# the catalog's order: a data frame of id (the name the model knows it by),
# kind ("gate", "basic", "house", "parameter", "ccf"), name (as written),
# scope (the path of its fault tree and components, "" for model data) and
# private. Members of CCF groups are defined by their group and not listed.
mef_definition_places <- function(catalog) {
  own <- is.na(catalog$group)
  data.frame(id = catalog$id[own], kind = catalog$kind[own], name = catalog$name[own],
             scope = catalog$scope[own], private = catalog$role[own] == "private",
             stringsAsFactors = FALSE)
}

# The places of everything write_mef() writes of `model`, in the order it is
# written: the places read_mef() kept where it kept them; a definition
# without one (every definition of a tree built in R) is public, under its
# own id, its gates in the fault tree named after the top gate (made an
# identifier) and the rest in the model data.
mef_write_places <- function(model) {
  members <- unlist(lapply(model$ccf_groups, `[[`, "members"), use.names = FALSE)
  ccf_events <- unlist(lapply(model$ccf_groups, `[[`, "events"), use.names = FALSE)
  wanted <- data.frame(
    id = c(setdiff(model$gates, members), setdiff(model$events, ccf_events), names(model$house),
           setdiff(names(model$parameters), ccf_parameter_ids(model)), names(model$ccf_groups)),
    stringsAsFactors = FALSE)
  wanted$kind <- rep(c("gate", "basic", "house", "parameter", "ccf"),
                     c(length(setdiff(model$gates, members)),
                       length(setdiff(model$events, ccf_events)), length(model$house),
                       length(setdiff(names(model$parameters), ccf_parameter_ids(model))),
                       length(model$ccf_groups)))
  kept <- model$definitions
  if (!is.data.frame(kept) || !all(c("id", "kind", "name", "scope", "private") %in% names(kept))) {
    kept <- data.frame(id = character(), kind = character(), name = character(),
                       scope = character(), private = logical(), stringsAsFactors = FALSE)
  }
  at <- match(paste(wanted$kind, wanted$id), paste(kept$kind, kept$id))
  wanted$name <- ifelse(is.na(at), wanted$id, kept$name[at])
  wanted$private <- !is.na(at) & kept$private[at] %in% TRUE
  default_tree <- kept$scope[kept$kind == "gate" & kept$id == model$top]
  default_tree <- if (length(default_tree)) sub("\\..*$", "", default_tree[1L]) else
    mef_tree_name(model$top)
  wanted$scope <- ifelse(!is.na(at), kept$scope[at],
                         ifelse(wanted$kind == "gate", default_tree, ""))
  # Gates stand in fault trees, not in the model data.
  wanted$scope[wanted$kind == "gate" & !nzchar(wanted$scope)] <- default_tree
  wanted[order(ifelse(is.na(at), Inf, at), seq_len(nrow(wanted))), , drop = FALSE]
}

# The name of the fault tree that holds the gates of a tree built in R: its
# top gate's name made an identifier (a "." would make it a path).
mef_tree_name <- function(top) {
  name <- gsub("[^[:alnum:]_-]+", "_", enc2utf8(top))
  name <- gsub("-{2,}", "-", gsub("^-+|-+$", "", name))
  if (!grepl("^[[:alpha:]_]", name)) name <- paste0("tree_", name)
  name
}

# The model as write_mef() writes it. A model with event trees keeps every
# gate definition of its files in its event layer (event_layer$definitions,
# with the house events and the basic events' values and expressions there),
# because its sequences ask about gates that the top does not reach: the
# tree written is then the one of all those gates, as one node table under
# a stand-in top that is not written.
mef_whole_model <- function(model) {
  layer <- model$event_layer
  if (!is.list(layer) || !is.list(layer$definitions) || length(layer$definitions) == 0L) {
    return(with_mentioned_events(model))
  }
  defs <- layer$definitions
  gates <- vapply(defs, `[[`, "", "name")
  root <- " all gates"
  while (root %in% gates) root <- paste0(root, "'")
  whole <- definition_from_formula(root, formula_op("or", lapply(gates, formula_leaf, "gate")),
                                   identity)
  house <- layer$house
  if (!is.logical(house)) house <- model$house
  structure <- tree_structure(c(defs, list(whole)), top = root, house_names = names(house))
  kept <- seq_len(length(structure$nodes$op) - 1L)
  model$nodes <- lapply(structure$nodes, `[`, kept)
  model$gates <- setdiff(structure$gates, root)
  model$events <- structure$events
  values <- layer$values
  model$probabilities <- stats::setNames(
    if (is.numeric(values)) unname(values[model$events]) else rep(NA_real_, length(model$events)),
    model$events)
  expressions <- if (is.list(layer$expressions)) layer$expressions else model$expressions
  model$expressions <- expressions[intersect(names(expressions), model$events)]
  model$house <- stats::setNames(house[structure$house_events] %in% TRUE, structure$house_events)
  # A model read from files that define no gate has one stand-in, not
  # written.
  if (identical(model$top_gates, character())) model$gates <- character()
  with_mentioned_events(model)
}

# `model` with the basic and house events that its event trees (collected
# formulas, house settings), substitutions and phases name but its gates do
# not use added to those it writes, with what the model knows of them (its
# event layer keeps every event of its files; the others are false house
# events and basic events without a probability), so that the file defines
# every name it uses.
with_mentioned_events <- function(model) {
  basic <- character()
  house <- character()
  for (s in model$substitutions) {
    basic <- c(basic, formula_leaf_names(s$hypothesis), s$source,
               if (is.character(s$target)) s$target)
  }
  for (a in model$alignments) for (p in a$phases) house <- c(house, names(p$house))
  for (ins in event_layer_instructions(model)) {
    if (ins$type == "set_house") house <- c(house, ins$name)
    if (ins$type == "collect_formula") {
      leaves <- formula_leaves(ins$formula)
      basic <- c(basic, leaves$name[leaves$kind %in% c("event", "any")])
      house <- c(house, leaves$name[leaves$kind == "house"])
    }
  }
  basic <- setdiff(unique(basic), model$events)
  house <- setdiff(unique(house), names(model$house))
  if (length(basic)) {
    layer <- model$event_layer
    more <- model$substitution_events
    values <- stats::setNames(rep(NA_real_, length(basic)), basic)
    expressions <- list()
    for (known in list(layer$values, more$values, model$probabilities)) {
      if (!is.numeric(known)) next
      found <- intersect(basic[is.na(values[basic])], names(known))
      values[found] <- known[found]
    }
    for (known in list(layer$expressions, more$expressions, model$expressions)) {
      if (!is.list(known)) next
      found <- setdiff(intersect(basic, names(known)), names(expressions))
      expressions[found] <- known[found]
    }
    if (is.null(model$probabilities)) {
      model$probabilities <- stats::setNames(rep(NA_real_, length(model$events)), model$events)
    }
    model$events <- c(model$events, basic)
    model$probabilities <- c(model$probabilities, values)
    model$expressions <- c(model$expressions, expressions)
  }
  if (length(house)) {
    known <- model$event_layer$house
    value <- if (is.logical(known)) known[house] %in% TRUE else rep(FALSE, length(house))
    model$house <- c(model$house, stats::setNames(value, house))
  }
  model
}

# Every instruction of the model's event trees (their branches, sequences
# and rules), those inside ifs and blocks too.
event_layer_instructions <- function(model) {
  if (!has_event_trees(model)) return(list())
  c(unlist(lapply(model$event_trees, function(tree) tree_parts(tree)$instructions),
           recursive = FALSE, use.names = FALSE),
    unlist(lapply(model$sequence_instructions, flat_instructions), recursive = FALSE,
           use.names = FALSE),
    unlist(lapply(model$rules, function(r) flat_instructions(r$instructions)), recursive = FALSE,
           use.names = FALSE))
}

# The references of a formula element (tree_dsl.R): list(name, kind).
formula_leaves <- function(f) {
  if (f$type == "leaf") return(list(name = f$name, kind = f$kind))
  out <- list(name = character(), kind = character())
  if (f$type == "op") {
    for (a in f$args) {
      inner <- formula_leaves(a)
      out$name <- c(out$name, inner$name)
      out$kind <- c(out$kind, inner$kind)
    }
  }
  out
}
