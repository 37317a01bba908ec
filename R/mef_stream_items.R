# Streamed reading of MEF files (mef_stream.R): the values of the items,
# the elements of parameters, CCF groups, expressions, the event-tree layer
# and consequences (mef_stream_elements.R keeps them in one table). Each
# item gets the value the document reader makes of its element: a number or
# a call for an expression (mef_expressions.R), a formula element for a
# collected formula, a test, an instruction, a branch or a fork
# (mef_event_trees.R). Values are made level by level from the deepest, all
# items of one class and level at once, each from the values of its
# children; whatever the document reader refuses makes the stream give up.

# The values of `items` (the stream's table of them) and what was learnt on
# the way: list(values (one per item, NULL for items that have none of their
# own), at (the number the document reader gives each element of the
# event-tree layer that it records for its messages, NA for the others), up
# (each item's parent among the items), kids (each item's children, in
# document order), names (the name attributes, trimmed)). `catalog`
# resolves names, `members` are the CCF members (gates once expanded).
mef_stream_item_values <- function(items, catalog, members) {
  n <- length(items$id)
  if (n == 0L) {
    return(list(values = list(), at = integer(), up = integer(), kids = list(),
                names = character()))
  }
  class <- mef_stream_classes[items$class]
  up <- match(items$parent, items$id)
  kids <- mef_stream_split(seq_len(n), up, n)
  # The items of each depth, from the deepest.
  levels <- mef_stream_split(seq_len(n), items$depth, max(items$depth))
  levels <- rev(levels[lengths(levels) > 0L])
  at <- mef_stream_places(class, up, levels)
  names <- mef_stream_trim(items$name)
  ctx <- list(items = items, class = class, up = up, kids = kids, at = at, names = names,
              catalog = catalog, members = members)
  ctx$parameters <- mef_stream_parameter_ids(ctx)
  ctx$references <- mef_stream_formula_references(ctx)
  values <- vector("list", n)
  for (here in levels) {
    for (what in unique(class[here])) {
      rows <- here[class[here] == what]
      made <- mef_stream_make(what, rows, ctx, values)
      if (!is.null(made)) values[rows] <- made
    }
  }
  list(values = values, at = at, up = up, kids = kids, names = names)
}

# Names as mef_name() makes them, only those with white space at an end
# trimmed (most have none).
mef_stream_trim <- function(x) {
  padded <- grepl("^[ \t\r\n]|[ \t\r\n]$", x, perl = TRUE)
  x[padded] <- mef_name(x[padded])
  x
}

# split(x, codes) into n parts, codes in 1..n (NA: left out), without
# names: the factor is made of the codes rather than by factor(), which
# would sort its levels as text.
mef_stream_split <- function(x, codes, n) {
  unname(split(x, structure(as.integer(codes), levels = as.character(seq_len(n)),
                            class = "factor")))
}

# The children of items `rows`: list(child, owner), owner being the rank
# in `rows` of each child's parent, children in document order by parent.
mef_stream_children_of <- function(ctx, rows) {
  child <- unlist(ctx$kids[rows], use.names = FALSE)
  list(child = child, owner = rep(seq_along(rows), lengths(ctx$kids[rows])))
}

# The values of the children of items `rows`, one list per item.
mef_stream_child_values <- function(ctx, rows, values) {
  found <- mef_stream_children_of(ctx, rows)
  mef_stream_split(values[found$child], found$owner, length(rows))
}

# The names of items `rows` (trimmed), which each must have.
mef_stream_required <- function(x) {
  if (anyNA(x) || !all(nzchar(x))) mef_stream_give_up("an element without its name")
  x
}

# Items `rows` with no children (elements whose children the document
# reader would not read).
mef_stream_no_children <- function(ctx, rows) {
  if (any(lengths(ctx$kids[rows]) > 0L)) mef_stream_give_up("children where none are read")
}

# The values of the items `rows` of class `what` (NULL for classes whose
# items have no value of their own: their parents read them).
mef_stream_make <- function(what, rows, ctx, values) {
  switch(what,
    expression = mef_stream_expressions(rows, ctx, values),
    `formula-reference` = {
      mef_stream_no_children(ctx, rows)
      r <- ctx$references
      at <- match(rows, r$rows)
      .mapply(formula_leaf, list(r$id[at], r$kind[at]), NULL)
    },
    `formula-constant` = , `house-setting` = {
      mef_stream_no_children(ctx, rows)
      value <- tolower(ctx$items$value[rows])
      if (!all(value %in% c("true", "false"))) mef_stream_give_up("a constant")
      lapply(value == "true", formula_constant)
    },
    `formula-operator` = mef_stream_formula_operators(rows, ctx, values),
    `test-leaf` = {
      names <- mef_stream_required(ctx$names[rows])
      tested <- ctx$items$tag[rows] == "test-functional-event"
      states <- trimws(ctx$items$state[rows])
      if (any(tested)) mef_stream_required(states[tested])
      Map(function(name, state, fe) {
        if (fe) call("test_functional_event", name, state) else call("test_initiating_event", name)
      }, names, states, tested, USE.NAMES = FALSE)
    },
    test = {
      args <- mef_stream_child_values(ctx, rows, values)
      n <- lengths(args)
      tag <- ctx$items$tag[rows]
      if (any(n == 0L | (tag == "not" & n != 1L))) mef_stream_give_up("a test's arguments")
      Map(function(tag, args) as.call(c(list(as.name(paste0("test_", tag))), args)), tag, args,
          USE.NAMES = FALSE)
    },
    `collect-formula` = , `collect-expression` = , `set-house-event` = , `if` = , block = ,
    rule = , link = mef_stream_instructions_made(what, rows, ctx, values),
    `end-sequence` = , `end-branch` = {
      .mapply(list, list(type = sub("^end-", "", what), name = mef_stream_required(ctx$names[rows]),
                         at = ctx$at[rows]), NULL)
    },
    fork = mef_stream_forks(rows, ctx, values),
    path = , `initial-state` = , branch = mef_stream_branches(rows, ctx, values),
    NULL)
}

# ---- Expressions -----------------------------------------------------------------

# The parameter each <parameter> item of an expression names: its id,
# resolved in the container of the definition that holds the expression
# (the model's top for the event-tree layer), as mef_expression() resolves
# it. Returns list(rows, id).
mef_stream_parameter_ids <- function(ctx) {
  rows <- which(ctx$class == "expression" & ctx$items$tag == "parameter")
  if (length(rows) == 0L) return(list(rows = integer(), id = character()))
  names <- mef_stream_required(ctx$names[rows])
  # The definition that holds each: the nearest parameter or CCF group
  # around it, else the basic event its outermost expression stands in.
  holder <- rows
  repeat {
    climb <- !is.na(ctx$up[holder]) & !ctx$class[holder] %in% c("parameter", "ccf")
    if (!any(climb)) break
    holder[climb] <- ctx$up[holder[climb]]
  }
  element <- ifelse(ctx$class[holder] %in% c("parameter", "ccf"), ctx$items$id[holder],
                    ifelse(ctx$class[holder] == "expression", ctx$items$parent[holder], NA))
  scopes <- ifelse(is.na(element), "", ctx$catalog$scope[match(element, ctx$catalog$element)])
  found <- mef_resolve(ctx$catalog, names, scopes, "parameter")
  if (anyNA(found$entry) || any(found$count > 1L)) mef_stream_give_up("a parameter reference")
  list(rows = rows, id = ctx$catalog$id[found$entry])
}

# The values of expression items `rows`, as mef_expression() makes them.
mef_stream_expressions <- function(rows, ctx, values) {
  tag <- ctx$items$tag[rows]
  out <- vector("list", length(rows))
  leaf <- tag %in% c("float", "int", "bool", "parameter", "system-mission-time")
  if (any(leaf)) mef_stream_no_children(ctx, rows[leaf])
  number <- which(tag %in% c("float", "int"))
  if (length(number)) {
    value <- suppressWarnings(as.numeric(ctx$items$value[rows[number]]))
    if (anyNA(value)) mef_stream_give_up("a number")
    out[number] <- as.list(value)
  }
  truth <- which(tag == "bool")
  if (length(truth)) {
    value <- tolower(ctx$items$value[rows[truth]])
    if (!all(value %in% c("true", "false"))) mef_stream_give_up("a bool")
    out[truth] <- as.list(value == "true")
  }
  named <- which(tag == "parameter")
  if (length(named)) {
    ids <- ctx$parameters$id[match(rows[named], ctx$parameters$rows)]
    out[named] <- lapply(ids, function(id) call("parameter", id))
  }
  out[tag == "system-mission-time"] <- list(call("mission_time"))
  calls <- which(!leaf)
  if (length(calls)) {
    rows <- rows[calls]
    tag <- tag[calls]
    parent <- ctx$up[rows]
    within <- ifelse(!is.na(parent) & ctx$class[parent] == "expression",
                     ctx$items$tag[parent], "")
    if (any(tag %in% c("case", "bin") & !within %in% c("switch", "histogram"))) {
      mef_stream_give_up("a case or bin outside its expression")
    }
    args <- mef_stream_child_values(ctx, rows, values)
    found <- mef_stream_children_of(ctx, rows)
    child_tags <- mef_stream_split(ctx$items$tag[found$child], found$owner, length(rows))
    known <- match(tag, mef_functions$element)
    out[calls] <- Map(function(what, fn, arity, args, kinds) {
      n <- length(args)
      if (!arity_fits(arity, n) || (what == "periodic-test" && n == 11L)) {
        mef_stream_give_up("the arguments of a function")
      }
      check_parts(what, kinds, mef_stream_give_up)
      as.call(c(list(as.name(fn)), args))
    }, tag, mef_functions$fn[known], mef_functions$arity[known], args, child_tags,
    USE.NAMES = FALSE)
  }
  out
}

# ---- Collected formulas ------------------------------------------------------------

# The references of collected formulas resolved from the model's top, as
# mef_event_formula() resolves them: list(rows, id, kind).
mef_stream_formula_references <- function(ctx) {
  rows <- which(ctx$class == "formula-reference")
  if (length(rows) == 0L) return(list(rows = integer(), id = character(), kind = character()))
  names <- mef_stream_required(ctx$names[rows])
  tag <- ctx$items$tag[rows]
  kinds <- unname(mef_leaf_kinds[tag])
  typed <- tag == "event" & !is.na(ctx$items$type[rows])
  if (any(typed)) {
    types <- c(gate = "gate", `basic-event` = "event", `house-event` = "house")
    type <- ctx$items$type[rows[typed]]
    if (!all(type %in% names(types))) mef_stream_give_up("an event type")
    kinds[typed] <- unname(types[type])
  }
  catalog <- ctx$catalog
  found <- mef_resolve(catalog, names, rep("", length(names)), "event")
  target <- catalog$kind[found$entry]
  wanted <- c(gate = "gate", event = "basic", house = "house", any = NA)[kinds]
  # An undefined reference is the document reader's to report (or to take,
  # with a warning, as a basic event).
  if (any(!is.na(target) & !is.na(wanted) & target != wanted) || anyNA(target)) {
    mef_stream_give_up("a reference of a collected formula")
  }
  id <- ifelse(is.na(target), names, catalog$id[found$entry])
  kind <- ifelse(is.na(target), ifelse(kinds == "house", "house", "event"),
                 c(gate = "gate", basic = "event", house = "house")[target])
  kind[id %in% ctx$members] <- "gate"
  list(rows = rows, id = unname(id), kind = unname(kind))
}

# The operators of collected formulas, as mef_formula() makes them.
mef_stream_formula_operators <- function(rows, ctx, values) {
  args <- mef_stream_child_values(ctx, rows, values)
  found <- mef_stream_children_of(ctx, rows)
  # Each operator takes each reference once, by the name written.
  leaf <- ctx$class[found$child] == "formula-reference"
  if (anyDuplicated(paste(found$owner[leaf], ctx$names[found$child[leaf]], sep = "\r"))) {
    mef_stream_give_up("an input twice")
  }
  what <- ctx$items$tag[rows]
  # Arities as gates take them: anything else is the document reader's to
  # report.
  n <- lengths(args)
  if (any((what %in% c("and", "or", "nand", "nor", "xor") & n < 2L) |
          (what == "not" & n != 1L) | (what %in% c("iff", "imply") & n != 2L))) {
    mef_stream_give_up("an operator's number of inputs")
  }
  threshold <- function(x) {
    value <- suppressWarnings(as.numeric(x))
    if (anyNA(value)) mef_stream_give_up("a threshold")
    value
  }
  k <- as.list(rep(NA_integer_, length(rows)))
  k_max <- k
  counted <- which(what %in% c("atleast", "cardinality"))
  k[counted] <- as.list(threshold(ctx$items$min[rows[counted]]))
  bounded <- which(what == "cardinality")
  k_max[bounded] <- as.list(threshold(ctx$items$max[rows[bounded]]))
  for (i in which(what == "atleast")) {
    if (!is.null(mef_threshold_problem("atleast", length(args[[i]]), k[[i]], NA))) {
      mef_stream_give_up("a threshold")
    }
  }
  .mapply(formula_op, list(what, args, k, k_max), NULL)
}

# ---- Instructions, branches and forks ----------------------------------------------

# The instructions of classes `what` among items `rows`, as mef_instruction()
# makes them.
mef_stream_instructions_made <- function(what, rows, ctx, values) {
  at <- ctx$at[rows]
  one_child <- function() {
    if (any(lengths(ctx$kids[rows]) != 1L)) mef_stream_give_up("an instruction's element")
    values[vapply(ctx$kids[rows], `[`, 0L, 1L)]
  }
  switch(what,
    `collect-formula` = .mapply(list, list(type = "collect_formula", at = at,
                                           formula = one_child()), NULL),
    `collect-expression` = .mapply(list, list(type = "collect_expression", at = at,
                                              expression = one_child()), NULL),
    `set-house-event` = {
      direction <- ctx$items$direction[rows]
      if (any(!is.na(direction) & trimws(direction) != "forward")) {
        mef_stream_give_up("a direction")
      }
      names <- mef_stream_required(ctx$names[rows])
      found <- mef_resolve(ctx$catalog, names, rep("", length(names)), "event")
      if (anyNA(found$entry) || any(ctx$catalog$kind[found$entry] != "house")) {
        mef_stream_give_up("a house event set")
      }
      .mapply(list, list(type = "set_house", at = at, name = ctx$catalog$id[found$entry],
                         value = lapply(one_child(), `[[`, "value")), NULL)
    },
    `if` = {
      kids <- ctx$kids[rows]
      n <- lengths(kids)
      if (any(!n %in% 2:3)) mef_stream_give_up("an if's elements")
      first <- vapply(kids, `[`, 0L, 1L)
      rest <- unlist(lapply(kids, `[`, -1L), use.names = FALSE)
      if (!all(ctx$class[first] %in% c("test", "test-leaf", "expression")) ||
          !all(ctx$class[rest] %in% mef_stream_instructions)) {
        mef_stream_give_up("an if's elements")
      }
      otherwise <- vector("list", length(rows))
      three <- n == 3L
      otherwise[three] <- values[vapply(kids[three], `[`, 0L, 3L)]
      .mapply(list, list(type = "if", at = at, test = values[first],
                         then = values[vapply(kids, `[`, 0L, 2L)], otherwise = otherwise), NULL)
    },
    block = .mapply(list, list(type = "block", at = at,
                               items = mef_stream_child_values(ctx, rows, values)), NULL),
    rule = .mapply(list, list(type = "rule", at = at, name = mef_stream_required(ctx$names[rows])),
                   NULL),
    link = .mapply(list, list(type = "link", at = at,
                              event_tree = mef_stream_required(ctx$names[rows])), NULL))
}

# Branches (the initial state, named branches, the paths of forks), as
# mef_branch() makes them: instructions, then an end.
mef_stream_branches <- function(rows, ctx, values) {
  kids <- ctx$kids[rows]
  n <- lengths(kids)
  if (any(n == 0L)) mef_stream_give_up("a branch without its end")
  last <- vapply(seq_along(kids), function(i) kids[[i]][n[i]], 0L)
  ends <- c("fork", "end-sequence", "end-branch")
  found <- mef_stream_children_of(ctx, rows)
  before <- found$child[!found$child %in% last]
  if (!all(ctx$class[last] %in% ends) || !all(ctx$class[before] %in% mef_stream_instructions)) {
    mef_stream_give_up("a branch's elements")
  }
  instructions <- mef_stream_split(values[before], found$owner[!found$child %in% last],
                                   length(rows))
  .mapply(list, list(instructions = instructions, end = values[last]), NULL)
}

# Forks, as mef_fork() makes them.
mef_stream_forks <- function(rows, ctx, values) {
  fe <- mef_stream_required(trimws(ctx$items$functional_event[rows]))
  found <- mef_stream_children_of(ctx, rows)
  if (any(lengths(ctx$kids[rows]) == 0L)) mef_stream_give_up("a fork without paths")
  states <- mef_stream_required(trimws(ctx$items$state[found$child]))
  if (anyDuplicated(paste(found$owner, states, sep = "\r"))) mef_stream_give_up("a state twice")
  paths <- .mapply(list, list(state = states, branch = values[found$child]), NULL)
  paths <- mef_stream_split(paths, found$owner, length(rows))
  .mapply(list, list(type = "fork", functional_event = fe, at = ctx$at[rows], paths = paths),
          NULL)
}

# ---- Places ----------------------------------------------------------------------

# The number the document reader gives each element of the event-tree layer
# it records (et_place()), NA for the others: it records them one file and
# definition after another, each fork before its paths, the end of a
# branch before the branch's instructions, each instruction before those
# within it, and an event tree after its sequences' instructions, its named
# branches and its initial state, in that order.
mef_stream_places <- function(class, up, levels) {
  n <- length(class)
  placed <- class %in% c("fork", "end-sequence", "end-branch", mef_stream_instructions,
                         "define-rule", "initiating-event", "event-tree")
  after <- class == "event-tree"
  parent_class <- class[up]
  rank <- integer(n)
  in_tree <- which(parent_class %in% "event-tree")
  rank[in_tree] <- match(class[in_tree], c("sequence", "branch", "initial-state"), nomatch = 4L)
  in_branch <- which(parent_class %in% c("path", "initial-state", "branch"))
  rank[in_branch] <- ifelse(class[in_branch] %in% mef_stream_instructions, 1L, 0L)
  # The places within each item, from the deepest (`levels`: the items of
  # each depth).
  size <- as.integer(placed)
  inner <- lapply(levels, function(rows) rows[!is.na(up[rows])])
  for (rows in inner) {
    if (length(rows) == 0L) next
    sums <- rowsum(size[rows], up[rows], reorder = FALSE)
    parents <- as.integer(rownames(sums))
    size[parents] <- size[parents] + as.integer(sums[, 1L])
  }
  # The first place of each item, from the top.
  start <- integer(n)
  outer <- which(is.na(up))
  start[outer] <- cumsum(size[outer]) - size[outer] + 1L
  inside_first <- as.integer(placed & !after)
  for (rows in rev(inner)) {
    if (length(rows) == 0L) next
    rows <- rows[order(up[rows], rank[rows], rows)]
    s <- size[rows]
    total <- cumsum(s)
    first <- !duplicated(up[rows])
    base <- (total - s)[first][cumsum(first)]
    start[rows] <- start[up[rows]] + inside_first[up[rows]] + (total - s - base)
  }
  at <- rep(NA_integer_, n)
  at[placed] <- ifelse(after, start + size - 1L, start)[placed]
  at
}
