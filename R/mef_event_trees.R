# The event-tree layer of MEF models: initiating events, event trees (their
# functional events, sequences, named branches and initial state), rules,
# and the instructions they hold, read into plain R structures that
# event_tree_walk.R walks.
#
# An instruction is a list with a `type`:
#   collect_formula    formula: a formula element (tree_dsl.R), references resolved
#   collect_expression expression: an expression (mef_expressions.R)
#   set_house          name (a house event's id), value (logical)
#   if                 test (an R call, see below), then, otherwise (instructions or NULL)
#   block              items (a list of instructions)
#   rule               name
#   link               event_tree (the name of the event tree the walk continues in)
# A branch (the initial state, a named branch, a path of a fork) is
#   list(instructions, end), end being list(type = "fork", functional_event,
#   paths = list(list(state, branch))), list(type = "sequence", name) or
#   list(type = "branch", name).
# A test is an expression whose leaves may also be
# test_initiating_event("name") and test_functional_event("name", "state").
# Every element read from a file carries `at`, the number of its place in
# the reader's list of places, so that faults found by the walk name the
# file, line and element.

# The elements of the event-tree layer that may stand at the top of a file.
mef_event_layer_elements <- c("define-event-tree", "define-initiating-event",
                              "define-initiating-event-group", "define-rule", "define-sequence")

# Keeps element `node` of file number `file` for the event-tree layer when
# it belongs to it; returns whether it did.
collect_event_layer_element <- function(reader, file, node) {
  if (!xml2::xml_name(node) %in% mef_event_layer_elements) return(FALSE)
  reader$event_layer[[length(reader$event_layer) + 1L]] <- list(file = file, node = node)
  TRUE
}

# Whether the files hold any element of the event-tree layer.
has_event_layer <- function(reader) length(reader$event_layer) > 0L

# Records the place of `node` (file number `file`) and returns its number.
et_place <- function(reader, file, node) {
  # One binding per place: a list grown in the reader would be copied at
  # every element of a plant's event trees.
  if (is.null(reader$et_places)) {
    reader$et_places <- new.env(parent = emptyenv())
    reader$n_et_places <- 0L
  }
  n <- reader$n_et_places + 1L
  reader$n_et_places <- n
  assign(as.character(n), list(file = file, node = node), envir = reader$et_places)
  n
}

# Stops with an error at the place numbered `at`.
stop_et_at <- function(reader, at, message) {
  place <- get(as.character(at), envir = reader$et_places)
  stop_mef_at(reader, place$file, place$node, message)
}

et_name <- function(reader, file, node, attribute = "name") {
  name <- mef_attr(node, attribute)
  if (is.na(name) || !nzchar(name)) {
    stop_mef_at(reader, file, node, sprintf("the element has no %s attribute.", attribute))
  }
  name
}

et_children <- function(node) {
  kids <- xml2::xml_children(node)
  kids[!xml2::xml_name(kids) %in% c("label", "attributes")]
}

# The event-tree layer of the files: list(event_trees, initiating_events,
# sequences, rules), each named by its elements' names. `catalog` resolves
# the names that formulas, expressions and house settings use; `members`
# are the CCF members (gates once expanded).
mef_event_layer <- function(reader, catalog, members) {
  ctx <- list(reader = reader, catalog = catalog, members = members,
              resolved = new.env(parent = emptyenv()))
  layer <- list(event_trees = list(), initiating_events = list(), sequences = list(),
                rules = list())
  places <- list(event_trees = list(), initiating_events = list(), sequences = list(),
                 rules = list())
  add <- function(kind, name, value, file, node) {
    if (!is.null(places[[kind]][[name]])) {
      first <- places[[kind]][[name]]
      stop_mef_at(reader, file, node, sprintf("%s is defined twice (also at %s).", name,
                                              mef_place(reader, first$file, first$node)))
    }
    places[[kind]][[name]] <<- list(file = file, node = node)
    layer[[kind]][[name]] <<- value
  }
  groups <- list()
  for (item in reader$event_layer) {
    file <- item$file
    node <- item$node
    name <- et_name(reader, file, node)
    switch(xml2::xml_name(node),
      `define-event-tree` = {
        tree <- mef_event_tree(ctx, file, node, name)
        for (s in names(tree$sequence_defs)) {
          add("sequences", s, tree$sequence_defs[[s]]$instructions, tree$sequence_defs[[s]]$file,
              tree$sequence_defs[[s]]$node)
        }
        tree$sequence_defs <- NULL
        add("event_trees", name, tree, file, node)
      },
      `define-initiating-event` = add("initiating_events", name,
                                      mef_initiating_event(ctx, file, node), file, node),
      `define-initiating-event-group` = groups[[length(groups) + 1L]] <- item,
      `define-rule` = add("rules", name, list(
        at = et_place(reader, file, node),
        instructions = mef_instructions(ctx, file, et_children(node))), file, node),
      `define-sequence` = add("sequences", name, mef_instructions(ctx, file, et_children(node)),
                              file, node))
  }
  layer$initiating_events <- mef_initiating_groups(reader, groups, layer$initiating_events,
                                                   places$initiating_events)
  layer$initiating_groups <- vapply(groups, function(g) et_name(reader, g$file, g$node), "")
  # The attributes of sequences (an end state, say), by sequence.
  layer$sequence_attributes <- lapply(places$sequences, function(place) {
    items <- mef_find_all(place$node, "./attributes/attribute")
    stats::setNames(as.character(xml2::xml_attr(items, "value")), xml2::xml_attr(items, "name"))
  })
  undefined <- reader$undefined_in_event_trees
  if (length(undefined)) {
    warn_brackmoor("assumed", sprintf(paste(
      "read_mef(): %s, collected by the event trees, %s defined in no file read; read as %s",
      "without a probability (a house event as false)."), name_list(undefined),
      if (length(undefined) == 1L) "is" else "are",
      if (length(undefined) == 1L) "a basic event" else "basic events"), list(events = undefined))
  }
  layer$places <- places
  layer
}

# One <define-event-tree>: its functional events in order, its sequences
# (returned apart, in sequence_defs, since sequences are global names), its
# named branches and its initial state.
mef_event_tree <- function(ctx, file, node, name) {
  reader <- ctx$reader
  kids <- et_children(node)
  kinds <- xml2::xml_name(kids)
  known <- c("define-functional-event", "define-sequence", "define-branch", "initial-state")
  odd <- which(!kinds %in% known)
  if (length(odd)) {
    stop_mef_at(reader, file, kids[[odd[1L]]], sprintf(
      "<%s> is not part of an event tree, which holds %s.", kinds[odd[1L]],
      paste(known, collapse = ", ")))
  }
  functional <- vapply(kids[kinds == "define-functional-event"],
                       function(k) et_name(reader, file, k), "")
  twice <- anyDuplicated(functional)
  if (twice) {
    stop_mef_at(reader, file, kids[kinds == "define-functional-event"][[twice]],
                sprintf("functional event %s is declared twice.", functional[twice]))
  }
  sequence_defs <- list()
  for (k in kids[kinds == "define-sequence"]) {
    s <- et_name(reader, file, k)
    if (!is.null(sequence_defs[[s]])) {
      stop_mef_at(reader, file, k, sprintf("sequence %s is defined twice.", s))
    }
    sequence_defs[[s]] <- list(file = file, node = k,
                               instructions = mef_instructions(ctx, file, et_children(k)))
  }
  branches <- list()
  for (k in kids[kinds == "define-branch"]) {
    b <- et_name(reader, file, k)
    if (!is.null(branches[[b]])) stop_mef_at(reader, file, k, sprintf("branch %s is defined twice.", b))
    branches[[b]] <- mef_branch(ctx, file, k)
  }
  initial <- kids[kinds == "initial-state"]
  if (length(initial) != 1L) {
    stop_mef_at(reader, file, node, sprintf("an event tree has one <initial-state>, not %d.",
                                            length(initial)))
  }
  list(name = name, functional_events = unname(functional), branches = branches,
       initial = mef_branch(ctx, file, initial[[1L]]), sequence_defs = sequence_defs,
       at = et_place(reader, file, node))
}

# A branch: instructions, then a fork, a sequence or a reference to a named
# branch.
mef_branch <- function(ctx, file, node) {
  mef_check_stack(ctx$reader, file, node)
  reader <- ctx$reader
  kids <- et_children(node)
  n <- length(kids)
  last <- if (n) xml2::xml_name(kids[[n]]) else ""
  if (!last %in% c("fork", "sequence", "branch")) {
    stop_mef_at(reader, file, node, paste(
      "every path ends in a <fork>, a <sequence> or a <branch>; this one ends",
      if (n) sprintf("in <%s>.", last) else "without one."))
  }
  end_node <- kids[[n]]
  end <- switch(last,
    fork = mef_fork(ctx, file, end_node),
    list(type = last, name = et_name(reader, file, end_node), at = et_place(reader, file, end_node)))
  list(instructions = mef_instructions(ctx, file, kids[-n]), end = end)
}

# The instructions of the elements `kids`. Loops rather than lapply() here
# and below: each level of nesting then costs one R call of the C stack,
# not three, and files nested as deep as the parser takes are read.
mef_instructions <- function(ctx, file, kids) {
  out <- vector("list", length(kids))
  for (i in seq_along(kids)) out[[i]] <- mef_instruction(ctx, file, kids[[i]])
  out
}

mef_fork <- function(ctx, file, node) {
  reader <- ctx$reader
  fe <- et_name(reader, file, node, "functional-event")
  kids <- xml2::xml_children(node)
  if (length(kids) == 0L || any(xml2::xml_name(kids) != "path")) {
    stop_mef_at(reader, file, node, "a fork holds one or more <path state=\"...\"> elements only.")
  }
  states <- vapply(kids, function(k) et_name(reader, file, k, "state"), "")
  twice <- anyDuplicated(states)
  if (twice) {
    stop_mef_at(reader, file, kids[[twice]], sprintf(
      "the fork on %s has two paths of state %s.", fe, states[twice]))
  }
  # The fork's place is numbered before its paths', as the streamed reader
  # numbers them.
  at <- et_place(reader, file, node)
  paths <- vector("list", length(kids))
  for (i in seq_along(kids)) {
    paths[[i]] <- list(state = states[i], branch = mef_branch(ctx, file, kids[[i]]))
  }
  list(type = "fork", functional_event = fe, at = at, paths = paths)
}

# One instruction element.
mef_instruction <- function(ctx, file, node) {
  mef_check_stack(ctx$reader, file, node)
  reader <- ctx$reader
  what <- xml2::xml_name(node)
  at <- et_place(reader, file, node)
  kids <- et_children(node)
  one_child <- function() {
    if (length(kids) != 1L) {
      stop_mef_at(reader, file, node, sprintf("<%s> holds exactly one element, not %d.", what,
                                              length(kids)))
    }
    kids[[1L]]
  }
  switch(what,
    `collect-formula` = list(type = "collect_formula", at = at,
                             formula = mef_event_formula(ctx, file, one_child())),
    `collect-expression` = list(type = "collect_expression", at = at,
                                expression = mef_expression(reader, ctx$catalog, file,
                                                            one_child(), "")),
    `set-house-event` = mef_set_house(ctx, file, node, at, one_child()),
    `if` = {
      if (!length(kids) %in% 2:3) {
        stop_mef_at(reader, file, node, paste(
          "<if> holds a test, the instruction to run when it holds and optionally the one",
          "to run otherwise."))
      }
      list(type = "if", at = at, test = mef_test(ctx, file, kids[[1L]]),
           then = mef_instruction(ctx, file, kids[[2L]]),
           otherwise = if (length(kids) == 3L) mef_instruction(ctx, file, kids[[3L]]))
    },
    block = {
      # The loop of mef_instructions() written here: a block inside a block
      # then costs one call of the C stack, not two.
      items <- vector("list", length(kids))
      for (i in seq_along(kids)) items[[i]] <- mef_instruction(ctx, file, kids[[i]])
      list(type = "block", at = at, items = items)
    },
    rule = list(type = "rule", at = at, name = et_name(reader, file, node)),
    `event-tree` = list(type = "link", at = at, event_tree = et_name(reader, file, node)),
    `set-basic-event` = , `set-parameter` = , `set-gate` = stop_mef_at(reader, file, node, sprintf(
      paste("<%s> is not read: only house events are set along the paths of an event tree.",
            "Model the change with a house event in the fault tree."), what)),
    stop_mef_at(reader, file, node, sprintf(paste(
      "<%s> is not an instruction; instructions are collect-formula, collect-expression,",
      "set-house-event, if, block, rule and event-tree."), what)))
}

mef_set_house <- function(ctx, file, node, at, value_node) {
  reader <- ctx$reader
  direction <- mef_attr(node, "direction")
  if (!is.na(direction) && trimws(direction) != "forward") {
    stop_mef_at(reader, file, node, sprintf(paste(
      "direction \"%s\" is not read: a house event set along a path holds for the rest of",
      "the walk (forward)."), direction))
  }
  name <- et_name(reader, file, node)
  found <- event_layer_resolve(ctx, name)
  if (is.na(found$entry[1L]) || ctx$catalog$kind[found$entry[1L]] != "house") {
    stop_mef_at(reader, file, node, sprintf("%s is no house event defined in the files read.",
                                            name))
  }
  if (!xml2::xml_name(value_node) %in% c("constant", "bool")) {
    stop_mef_at(reader, file, node, "a house event is set to <constant value=\"true|false\"/>.")
  }
  list(type = "set_house", at = at, name = ctx$catalog$id[found$entry[1L]],
       value = mef_constant(reader, file, value_node)$value)
}

# The test of an <if>: Boolean expressions over the tests of the walk.
mef_test <- function(ctx, file, node) {
  mef_check_stack(ctx$reader, file, node)
  reader <- ctx$reader
  what <- xml2::xml_name(node)
  switch(what,
    `test-initiating-event` = call("test_initiating_event", et_name(reader, file, node)),
    `test-functional-event` = call("test_functional_event", et_name(reader, file, node),
                                   et_name(reader, file, node, "state")),
    and = , or = , not = {
      kids <- et_children(node)
      if (length(kids) == 0L || (what == "not" && length(kids) != 1L)) {
        stop_mef_at(reader, file, node, sprintf("<%s> has the wrong number of arguments.", what))
      }
      args <- vector("list", length(kids))
      for (i in seq_along(kids)) args[[i]] <- mef_test(ctx, file, kids[[i]])
      as.call(c(list(as.name(paste0("test_", what))), args))
    },
    mef_expression(reader, ctx$catalog, file, node, ""))
}

# A collected formula, its references resolved to the model's gates, basic
# and house events: kinds "gate", "event", "house". Checked as a gate's
# formula is (the number of each operator's arguments, thresholds, a
# reference of the wrong kind or to nothing), and-like operators over two
# arguments or more, each fault at its element;
# with read_mef(..., undefined = "basic-event"), events that no file
# defines are read as basic events without a probability.
mef_event_formula <- function(ctx, file, node) {
  reader <- ctx$reader
  element <- mef_formula(reader, file, node)
  if (element$type == "leaf") {
    leaves <- list(name = element$name, kind = element$kind)
  } else {
    # The standard writes these over two arguments or more; an operator of
    # one, which a gate's formula may hold, in a collected formula is as
    # likely a formula cut short.
    if (has_single_argument(element)) {
      single <- mef_find_all(node, paste(
        "descendant-or-self::*[self::and or self::or or self::nand or self::nor or self::xor]",
        "[count(*[not(self::label or self::attributes)]) < 2]"))[[1L]]
      stop_mef_at(reader, file, single, sprintf(
        "<%s> takes two or more arguments in a collected formula; collect the argument itself.",
        xml2::xml_name(single)))
    }
    leaves <- definition_from_formula("collect-formula", element, identity, function(message) {
      stop_mef_at(reader, file, node, sub("^gate collect-formula: ", "", message))
    })$leaves
  }
  if (length(leaves$name) == 0L) return(element)
  first <- !duplicated(paste(leaves$kind, leaves$name))
  names <- leaves$name[first]
  kinds <- leaves$kind[first]
  at_reference <- function(i, message) {
    refs <- mef_find_all(node, paste0("descendant-or-self::*[self::gate or self::event or ",
                                      "self::basic-event or self::house-event]"))
    hit <- which(mef_name(mef_attr(refs, "name")) == names[i])
    stop_mef_at(reader, file, if (length(hit)) refs[[hit[1L]]] else node, message)
  }
  found <- event_layer_resolve(ctx, names)
  if (any(found$count > 1L)) {
    i <- which(found$count > 1L)[1L]
    at_reference(i, ambiguous_text(names[i]))
  }
  target <- ctx$catalog$kind[found$entry]
  wanted <- c(gate = "gate", event = "basic", house = "house", any = NA)[kinds]
  bad <- which(!is.na(target) & !is.na(wanted) & target != wanted)
  if (length(bad)) {
    at_reference(bad[1L], sprintf("%s is %s, not %s.", names[bad[1L]],
                                  mef_kind_text(target[bad[1L]]),
                                  mef_kind_text(wanted[[bad[1L]]])))
  }
  missing <- which(is.na(target))
  gates_missing <- missing[kinds[missing] == "gate"]
  if (length(gates_missing)) {
    at_reference(gates_missing[1L], sprintf(
      "gate %s is defined nowhere in the files read; pass the file of its fault tree to read_mef().",
      names[gates_missing[1L]]))
  }
  if (length(missing) && !identical(reader$undefined_policy, "basic-event")) {
    at_reference(missing[1L], undefined_reference_text(names[missing[1L]],
                                                       if (kinds[missing[1L]] == "house") "house"
                                                       else "event"))
  }
  reader$undefined_in_event_trees <- unique(c(reader$undefined_in_event_trees, names[missing]))
  id <- ifelse(is.na(target), names, ctx$catalog$id[found$entry])
  kind <- ifelse(is.na(target), ifelse(kinds == "house", "house", "event"),
                 c(gate = "gate", basic = "event", house = "house")[target])
  kind[id %in% ctx$members] <- "gate"
  key <- paste(kinds, names)
  rename <- function(e) {
    if (e$type == "leaf") {
      j <- match(paste(e$kind, e$name), key)
      return(formula_leaf(id[j], kind[j]))
    }
    if (e$type == "op") for (i in seq_along(e$args)) e$args[[i]] <- rename(e$args[[i]])
    e
  }
  rename(element)
}

# mef_resolve() of the names of collected formulas (from the model's top,
# in the space of events), each name resolved once for the whole layer: the
# formulas of a plant's event trees ask about the same gates thousands of
# times.
event_layer_resolve <- function(ctx, names) {
  new <- unique(names[!vapply(names, exists, NA, envir = ctx$resolved, inherits = FALSE)])
  if (length(new)) {
    found <- mef_resolve(ctx$catalog, new, rep("", length(new)), "event")
    for (i in seq_along(new)) {
      assign(new[i], c(found$entry[i], found$count[i]), envir = ctx$resolved)
    }
  }
  known <- mget(names, envir = ctx$resolved)
  list(entry = vapply(known, `[`, 0, 1L, USE.NAMES = FALSE),
       count = vapply(known, `[`, 0, 2L, USE.NAMES = FALSE))
}

# Whether formula element `e` holds an and, or, nand, nor or xor of fewer
# than two arguments.
has_single_argument <- function(e) {
  if (e$type != "op") return(FALSE)
  if (e$op %in% c("and", "or", "nand", "nor", "xor") && length(e$args) < 2L) return(TRUE)
  for (a in e$args) if (has_single_argument(a)) return(TRUE)
  FALSE
}

# A <define-initiating-event>: the event tree it starts and, when it holds
# an expression, its frequency.
mef_initiating_event <- function(ctx, file, node) {
  reader <- ctx$reader
  tree <- mef_attr(node, "event-tree")
  kids <- et_children(node)
  if (length(kids) > 1L) {
    stop_mef_at(reader, file, node, "an initiating event holds at most one expression, its frequency.")
  }
  list(event_tree = if (is.na(tree) || !nzchar(tree)) NA_character_ else tree,
       frequency = if (length(kids)) mef_expression(reader, ctx$catalog, file, kids[[1L]], ""),
       at = et_place(reader, file, node))
}

# Groups of initiating events, which may hold groups: each initiating
# event without an event tree of its own starts the tree of the innermost
# group around it that names one. A group defined twice, a reference to
# nothing and groups that hold each other are errors at their element.
mef_initiating_groups <- function(reader, groups, events, places) {
  names <- vapply(groups, function(g) et_name(reader, g$file, g$node), "")
  twice <- anyDuplicated(names)
  if (twice) {
    stop_mef_at(reader, groups[[twice]]$file, groups[[twice]]$node, sprintf(
      "the group of initiating events %s is defined twice.", names[twice]))
  }
  refs <- lapply(groups, function(g) {
    kids <- xml2::xml_children(g$node)
    kids <- kids[xml2::xml_name(kids) %in% c("initiating-event", "initiating-event-group")]
    lapply(kids, function(r) {
      kind <- xml2::xml_name(r)
      name <- et_name(reader, g$file, r)
      if (if (kind == "initiating-event") is.null(events[[name]]) else !name %in% names) {
        stop_mef_at(reader, g$file, r, sprintf("%s %s is defined nowhere in the files read.",
                                               if (kind == "initiating-event") "initiating event"
                                               else "group of initiating events", name))
      }
      list(kind = kind, name = name)
    })
  })
  names(refs) <- names
  of_kind <- function(r, kind) unique(unlist(lapply(r, function(x) if (x$kind == kind) x$name)))
  inner <- lapply(refs, of_kind, "initiating-event-group")
  cycle <- find_cycle(inner)
  if (length(cycle)) {
    g <- groups[[match(cycle[1L], names)]]
    stop_mef_at(reader, g$file, g$node, sprintf("groups of initiating events hold each other (%s).",
                                                paste(cycle, collapse = " -> ")))
  }
  members <- gather_over(inner, lapply(refs, of_kind, "initiating-event"),
                         function(mine, within) unique(c(mine, unlist(within))))
  for (g in post_order(inner)) {
    tree <- mef_attr(groups[[match(g, names)]]$node, "event-tree")
    if (is.na(tree) || !nzchar(tree)) next
    for (ie in members[[g]]) if (is.na(events[[ie]]$event_tree)) events[[ie]]$event_tree <- tree
  }
  events
}
