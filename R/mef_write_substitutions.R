# Substitutions and alignments of a model written back as MEF elements
# directly under the root, and the tree as the files wrote it: a declarative
# substitution is ANDed to the top when the model is read, and that
# constraint is not written as part of the tree.

# `model` with its tree as written in its files. A model read with
# declarative substitutions has as top an AND of the tree's own top (renamed
# aside) and the constraints; the tree under the own top is taken back under
# the top's name. The basic events that substitutions name but the tree does
# not use are added to the events (after those of the tree's nodes), so that
# they are defined in the file.
mef_unsubstituted <- function(model) {
  subs <- model$substitutions
  if (!is.list(subs) || length(subs) == 0L) return(model)
  nodes <- model$nodes
  n <- length(nodes$op)
  constrained <- any(vapply(subs, function(s) isTRUE(s$declarative) && !isTRUE(s$target), NA))
  if (constrained && n > 1L && nodes$op[n] == "and" && nodes$name[n] == model$top) {
    own <- nodes$args[[n]][1L]
    aside <- nodes$name[own]
    position <- reachable(nodes$args, seq_len(n), own)
    kept <- renumber_nodes(nodes, position, model$events)
    model$events <- model$events[kept$event_kept]
    nodes <- kept$nodes
    nodes$name[length(nodes$name)] <- model$top
    model$nodes <- nodes
    model$gates <- setdiff(model$gates, aside)
  }
  named <- unique(unlist(lapply(subs, function(s) {
    c(formula_leaf_names(s$hypothesis), s$source, if (is.character(s$target)) s$target)
  }), use.names = FALSE))
  events <- c(model$events, setdiff(named, model$events))
  more <- model$substitution_events
  values <- stats::setNames(rep(NA_real_, length(events)), events)
  for (known in list(model$probabilities, if (is.numeric(more$values)) more$values)) {
    both <- intersect(events, names(known))
    values[both] <- known[both]
  }
  expressions <- c(model$expressions, if (is.list(more$expressions)) more$expressions)
  model$events <- events
  model$probabilities <- values
  model$expressions <- expressions[intersect(unique(names(expressions)), events)]
  model
}

# The names of the references of a formula element (tree_dsl.R).
formula_leaf_names <- function(f) {
  if (!is.list(f)) return(character())
  switch(f$type, leaf = f$name, op = unlist(lapply(f$args, formula_leaf_names)), character())
}

# A formula element written as MEF; its references are basic events.
mef_formula_element_lines <- function(f) {
  switch(f$type,
    leaf = sprintf("<basic-event name=\"%s\"/>",
                   xml_attribute_text(xml_checked_text(f$name, "name"))),
    constant = xml_tag("constant", c(value = if (isTRUE(f$value)) "true" else "false"), TRUE),
    op = xml_block(f$op, switch(f$op,
      atleast = c(min = as.character(f$k)),
      cardinality = c(min = as.character(f$k), max = as.character(f$k_max)),
      character()), unlist(lapply(f$args, mef_formula_element_lines), use.names = FALSE)))
}

# The lines of the model's substitutions.
mef_substitution_lines <- function(model) {
  unlist(lapply(model$substitutions, function(s) {
    target <- if (is.character(s$target)) {
      sprintf("<basic-event name=\"%s\"/>", xml_attribute_text(xml_checked_text(s$target, "name")))
    } else xml_tag("constant", c(value = if (isTRUE(s$target)) "true" else "false"), TRUE)
    type <- if (is.character(s$type) && length(s$type) == 1L) s$type else NA
    xml_block("define-substitution",
              c(name = xml_checked_text(s$name, "name"), type = type),
              c(xml_block("hypothesis", body = mef_formula_element_lines(s$hypothesis)),
                if (length(s$source)) {
                  xml_block("source", body = sprintf(
                    "<basic-event name=\"%s\"/>",
                    xml_attribute_text(xml_checked_text(s$source, "name"))))
                },
                xml_block("target", body = target)))
  }), use.names = FALSE)
}

# The lines of the model's alignments: each phase with its time fraction
# and the house events it sets.
mef_alignment_lines <- function(model) {
  unlist(lapply(model$alignments, function(a) {
    phases <- unlist(lapply(a$phases, function(p) {
      house <- p$house
      xml_block("define-phase", c(name = xml_checked_text(p$name, "name"),
                                  `time-fraction` = mef_number_text(p$time_fraction)),
                sprintf("<set-house-event name=\"%s\"><constant value=\"%s\"/></set-house-event>",
                        xml_attribute_text(xml_checked_text(names(house), "name")),
                        ifelse(house, "true", "false")))
    }), use.names = FALSE)
    xml_block("define-alignment", c(name = xml_checked_text(a$name, "name")), phases)
  }), use.names = FALSE)
}
