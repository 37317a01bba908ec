# The event-tree layer of a model written back as MEF XML: initiating
# events, event trees (functional events, sequences, named branches, initial
# state) and rules, with their instructions, such that read_mef() of a file
# holding these lines and the model's fault trees gives the same event trees.

# The lines of MEF XML of the model's event-tree layer (character(0) for a
# model without event trees), to stand directly under <opsa-mef>.
mef_write_event_layer <- function(model) {
  if (!has_event_trees(model)) return(character())
  out <- character()
  for (name in names(model$initiating_events)) {
    ie <- model$initiating_events[[name]]
    tree <- if (is.na(ie$event_tree)) "" else sprintf(' event-tree="%s"', xml_escape(ie$event_tree))
    if (is.null(ie$frequency)) {
      out <- c(out, sprintf('<define-initiating-event name="%s"%s/>', xml_escape(name), tree))
    } else {
      out <- c(out, sprintf('<define-initiating-event name="%s"%s>', xml_escape(name), tree),
               paste0("  ", expression_xml(ie$frequency)), "</define-initiating-event>")
    }
  }
  for (name in names(model$rules)) {
    out <- c(out, sprintf('<define-rule name="%s">', xml_escape(name)),
             indent_xml(instructions_xml(model$rules[[name]]$instructions)), "</define-rule>")
  }
  sequences <- model$sequence_instructions
  # A sequence is written in the first event tree that ends in it, one that
  # no tree ends in in the first tree (sequences are global names).
  ends <- lapply(model$event_trees, tree_sequences)
  owner <- vapply(names(sequences), function(s) {
    which(vapply(ends, function(e) s %in% e, NA))[1L]
  }, 1L)
  owner[is.na(owner)] <- 1L
  for (i in seq_along(model$event_trees)) {
    tree <- model$event_trees[[i]]
    own <- names(sequences)[owner == i]
    out <- c(out, sprintf('<define-event-tree name="%s">', xml_escape(tree$name)),
             sprintf('  <define-functional-event name="%s"/>', xml_escape(tree$functional_events)),
             indent_xml(unlist(lapply(own, function(s) {
               sequence_xml(s, sequences[[s]], model$sequence_attributes[[s]])
             }))),
             indent_xml(unlist(lapply(names(tree$branches), function(b) {
               c(sprintf('<define-branch name="%s">', xml_escape(b)),
                 indent_xml(branch_xml(tree$branches[[b]])), "</define-branch>")
             }))),
             "  <initial-state>", indent_xml(branch_xml(tree$initial), 2L), "  </initial-state>",
             "</define-event-tree>")
  }
  out
}

# The names of the sequences an event tree's paths end in.
tree_sequences <- function(tree) {
  ends <- character()
  visit <- function(branch) {
    end <- branch$end
    if (end$type == "sequence") ends <<- c(ends, end$name)
    if (end$type == "fork") for (p in end$paths) visit(p$branch)
  }
  visit(tree$initial)
  for (b in tree$branches) visit(b)
  unique(ends)
}

sequence_xml <- function(name, instructions, attributes = NULL) {
  body <- c(mef_description_lines(NA_character_, attributes), instructions_xml(instructions))
  if (length(body) == 0L) return(sprintf('<define-sequence name="%s"/>', xml_escape(name)))
  c(sprintf('<define-sequence name="%s">', xml_escape(name)), indent_xml(body),
    "</define-sequence>")
}

branch_xml <- function(branch) {
  end <- branch$end
  c(instructions_xml(branch$instructions), switch(end$type,
    sequence = sprintf('<sequence name="%s"/>', xml_escape(end$name)),
    branch = sprintf('<branch name="%s"/>', xml_escape(end$name)),
    fork = c(sprintf('<fork functional-event="%s">', xml_escape(end$functional_event)),
             indent_xml(unlist(lapply(end$paths, function(p) {
               c(sprintf('<path state="%s">', xml_escape(p$state)),
                 indent_xml(branch_xml(p$branch)), "</path>")
             }))), "</fork>")))
}

instructions_xml <- function(instructions) {
  unlist(lapply(instructions, instruction_xml))
}

instruction_xml <- function(ins) {
  switch(ins$type,
    collect_formula = c("<collect-formula>", paste0("  ", formula_xml(ins$formula)),
                        "</collect-formula>"),
    collect_expression = c("<collect-expression>", paste0("  ", expression_xml(ins$expression)),
                           "</collect-expression>"),
    set_house = sprintf('<set-house-event name="%s"><constant value="%s"/></set-house-event>',
                        xml_escape(ins$name), tolower(ins$value)),
    `if` = c("<if>", paste0("  ", expression_xml(ins$test)),
             indent_xml(instruction_xml(ins$then)),
             if (!is.null(ins$otherwise)) indent_xml(instruction_xml(ins$otherwise)), "</if>"),
    block = c("<block>", indent_xml(instructions_xml(ins$items)), "</block>"),
    rule = sprintf('<rule name="%s"/>', xml_escape(ins$name)),
    link = sprintf('<event-tree name="%s"/>', xml_escape(ins$event_tree)))
}

# A formula element (tree_dsl.R) as one line of XML.
formula_xml <- function(e) {
  if (e$type == "constant") return(sprintf('<constant value="%s"/>', tolower(e$value)))
  if (e$type == "leaf") {
    tag <- c(gate = "gate", event = "basic-event", house = "house-event", any = "event")[[e$kind]]
    return(sprintf('<%s name="%s"/>', tag, xml_escape(e$name)))
  }
  attrs <- switch(e$op,
    atleast = sprintf(' min="%d"', as.integer(e$k)),
    cardinality = sprintf(' min="%d" max="%d"', as.integer(e$k), as.integer(e$k_max)),
    "")
  paste0("<", e$op, attrs, ">", paste(vapply(e$args, formula_xml, ""), collapse = ""),
         "</", e$op, ">")
}

# An expression (mef_expressions.R), or a test of the walk, as one line of XML.
expression_xml <- function(e) {
  if (is.logical(e)) return(sprintf('<bool value="%s"/>', tolower(e)))
  if (is.numeric(e)) return(sprintf('<float value="%s"/>', format(e, digits = 17)))
  fn <- as.character(e[[1L]])
  args <- as.list(e)[-1L]
  switch(fn,
    parameter = return(sprintf('<parameter name="%s"/>', xml_escape(args[[1L]]))),
    mission_time = return("<system-mission-time/>"),
    test_initiating_event = return(sprintf('<test-initiating-event name="%s"/>',
                                           xml_escape(args[[1L]]))),
    test_functional_event = return(sprintf('<test-functional-event name="%s" state="%s"/>',
                                           xml_escape(args[[1L]]), xml_escape(args[[2L]]))))
  element <- if (fn %in% c("test_and", "test_or", "test_not")) sub("test_", "", fn) else
    mef_functions$element[match(fn, mef_functions$fn)]
  paste0("<", element, ">", paste(vapply(args, expression_xml, ""), collapse = ""),
         "</", element, ">")
}

indent_xml <- function(lines, times = 1L) {
  if (length(lines) == 0L) return(character())
  paste0(strrep("  ", times), lines)
}

xml_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  gsub("\"", "&quot;", x, fixed = TRUE)
}
