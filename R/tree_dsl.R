# From what users write to gate definitions. A definition is one gate:
#   list(name, label, nodes = list(op, k, k_max, args), leaves = list(name, kind))
# Its nodes are the gate itself (node 1) and the operators nested inside it,
# in depth-first pre-order; `args` holds one integer vector per node, a
# positive entry naming another node of the gate and a negative entry -i the
# i-th leaf. A leaf is a reference by name, of kind "any" (a gate if one has
# that name, else a basic event), "gate", "event" or "house". Operators are
# the kinds of gate_kinds plus the constants "true" and "false".
#
# R formulas (fault_tree()) and nested formula elements (the MEF reader) go
# through the same flattening walk. It keeps an explicit stack, so how deeply
# a formula nests does not depend on R's own stack.

# The elements of a nested formula: an operator over inputs, a reference by
# name, a constant.
formula_op <- function(op, args, k = NA_integer_, k_max = NA_integer_) {
  list(type = "op", op = op, k = k, k_max = k_max, args = args)
}
formula_leaf <- function(name, kind = "any") list(type = "leaf", name = name, kind = kind)
formula_constant <- function(value) list(type = "constant", value = isTRUE(value))

# One gate's definition from its formula `root`. `expand(x)` turns an input
# as written into a formula element (whose args are again inputs as written);
# for elements that are already formula elements it is identity(). Arity and
# thresholds are checked here, for every front end alike, and raised with
# `stop_fn`. And/or inputs of an and/or are merged into it: (a + b) + c is
# the OR of a, b and c.
definition_from_formula <- function(name, root, expand, stop_fn = stop_tree,
                                    label = NA_character_) {
  first <- expand(root)
  # A gate that is just a reference is an OR of one input.
  if (first$type == "leaf") first <- formula_op("or", list(root))
  op <- character(); k <- integer(); k_max <- integer(); args <- list()
  leaf_name <- character(); leaf_kind <- character()

  op[1L] <- if (first$type == "constant") if (first$value) "true" else "false" else first$op
  k[1L] <- NA_integer_
  k_max[1L] <- NA_integer_
  args[1L] <- list(integer())
  # Frames are environments, changed in place: a frame stored back into a
  # list would be searched for cycles through all the calls it holds, once
  # per input, and the stack only grows (`depth` marks its end) because
  # taking an element out of a list copies the list. Both would make deep
  # formulas quadratic.
  stack <- list()
  depth <- 0L
  if (first$type == "op") {
    opened <- open_operator(first, name, expand, stop_fn)
    k[1L] <- opened$k
    k_max[1L] <- opened$k_max
    depth <- 1L
    stack[[1L]] <- formula_frame(1L, opened$items)
  }
  while (depth > 0L) {
    frame <- stack[[depth]]
    pos <- frame$pos
    if (pos > length(frame$items)) {
      args[[frame$node]] <- frame$args
      depth <- depth - 1L
      next
    }
    frame$pos <- pos + 1L
    item <- frame$items[[pos]]
    if (item$type == "leaf") {
      # A run of references is taken in one step: flat gates list thousands.
      run <- pos:(frame$leaf_run_end[pos])
      ids <- length(leaf_name) + seq_along(run)
      leaf_name[ids] <- vapply(frame$items[run], `[[`, "", "name")
      leaf_kind[ids] <- vapply(frame$items[run], `[[`, "", "kind")
      frame$args[run] <- -ids
      frame$pos <- pos + length(run)
      next
    }
    id <- length(op) + 1L
    frame$args[pos] <- id
    args[id] <- list(integer())
    k[id] <- NA_integer_
    k_max[id] <- NA_integer_
    if (item$type == "constant") {
      op[id] <- if (item$value) "true" else "false"
      next
    }
    op[id] <- item$op
    opened <- open_operator(item, name, expand, stop_fn)
    k[id] <- opened$k
    k_max[id] <- opened$k_max
    depth <- depth + 1L
    stack[[depth]] <- formula_frame(id, opened$items)
  }
  list(name = name, label = label,
       nodes = list(op = op, k = k, k_max = k_max, args = args),
       leaves = list(name = leaf_name, kind = leaf_kind))
}

# A frame of the flattening walk: node `node` of the definition, whose
# inputs are `items`; `pos` is the next input to place, `args` the places,
# and for each input that is a reference, `leaf_run_end` the last input of
# the run of references it starts.
formula_frame <- function(node, items) {
  frame <- new.env(parent = emptyenv())
  frame$node <- node
  frame$items <- items
  frame$pos <- 1L
  frame$args <- integer(length(items))
  leaf <- vapply(items, `[[`, "", "type") == "leaf"
  frame$leaf_run_end <- rev(cummin(rev(ifelse(leaf, length(items) + 1L, seq_along(items))))) - 1L
  frame
}

# The inputs of an operator element, expanded and merged, and its checked
# thresholds.
open_operator <- function(element, gate, expand, stop_fn) {
  items <- lapply(element$args, expand)
  if (element$op %in% c("and", "or")) {
    same <- same_operator(items, element$op)
    while (any(same)) {
      items <- unlist(lapply(seq_along(items), function(i) {
        if (same[i]) lapply(items[[i]]$args, expand) else items[i]
      }), recursive = FALSE)
      same <- same_operator(items, element$op)
    }
  }
  thresholds <- check_gate_inputs(element$op, length(items), element$k, element$k_max, gate,
                                  stop_fn)
  c(list(items = items), thresholds)
}

# Which of the formula elements `items` are operators of kind `op`.
same_operator <- function(items, op) {
  same <- vapply(items, `[[`, "", "type") == "op"
  same[same] <- vapply(items[same], `[[`, "", "op") == op
  same
}

# ---- Formulas -------------------------------------------------------------------

# Operators of the formula language and the gate kinds they make.
formula_operators <- c(
  `+` = "or", `|` = "or", or = "or",
  `*` = "and", `&` = "and", and = "and",
  vote = "atleast", atleast = "atleast", cardinality = "cardinality",
  not = "not", `!` = "not", xor = "xor",
  nand = "nand", nor = "nor", iff = "iff", imply = "imply"
)

definition_from_formula_object <- function(f) {
  if (!inherits(f, "formula") || length(f) != 3L) {
    stop_tree(paste0("each gate must be a two-sided formula such as G ~ a + b, not ",
                     deparse_short(f), "."))
  }
  lhs <- f[[2L]]
  if (is.character(lhs) && length(lhs) == 1L) lhs <- as.name(lhs)
  if (!is.name(lhs)) {
    stop_tree(paste0("the left side of ", deparse_short(f), " must be a single gate name."))
  }
  name <- as.character(lhs)
  definition_from_formula(name, f[[3L]], function(e) expand_call(e, name))
}

# One input of a formula as a formula element.
expand_call <- function(e, gate) {
  while (is.call(e) && identical(e[[1L]], as.name("(")) && length(e) == 2L) e <- e[[2L]]
  if (is.name(e)) return(formula_leaf(as.character(e)))
  if (is.character(e) && length(e) == 1L && !is.na(e)) return(formula_leaf(e))
  if ((is.numeric(e) || is.logical(e)) && length(e) == 1L && !is.na(e) && e %in% c(0, 1)) {
    return(formula_constant(e == 1))
  }
  bad <- function(why) stop_tree(paste0("gate ", gate, ": ", why, " in ", deparse_short(e), "."))
  if (!is.call(e)) bad("only names, 0/1 and operators may appear")
  head <- e[[1L]]
  op <- if (is.name(head)) formula_operators[as.character(head)] else NA
  if (is.na(op)) {
    bad(paste0("unknown operator ", deparse_short(head), "; use +, *, vote(k, ...), not(x), ",
               "xor(...), nand(...), nor(...), iff(a, b), imply(a, b) or cardinality(min, max, ...)"))
  }
  args <- as.list(e)[-1L]
  if (any(vapply(args, identical, NA, quote(expr = )))) bad("an input is missing")
  symbol <- as.character(head)
  if (symbol %in% c("+", "*", "|", "&")) {
    if (length(args) != 2L) bad(paste0(symbol, " needs two operands"))
    # Walk the left-nested chain a + b + c + ... in a loop: a long sum
    # nests one call per operand.
    operands <- list(args[[2L]])
    left <- args[[1L]]
    # x[i] <- list(.), not x[[i]] <- .: R searches a value stored by [[<-
    # for cycles, through every call below it, and `left` may be the whole
    # rest of a deep formula.
    while (is.call(left) && identical(left[[1L]], head) && length(left) == 3L) {
      operands[length(operands) + 1L] <- list(left[[3L]])
      left <- left[[2L]]
    }
    operands[length(operands) + 1L] <- list(left)
    args <- rev(operands)
  }
  k <- NA
  k_max <- NA
  n_thresholds <- switch(op, atleast = 1L, cardinality = 2L, 0L)
  if (length(args) < n_thresholds) bad(paste0(symbol, "() needs its thresholds and inputs"))
  if (n_thresholds >= 1L) k <- literal_number(args[[1L]])
  if (n_thresholds == 2L) k_max <- literal_number(args[[2L]])
  formula_op(op, args[seq_along(args) > n_thresholds], k, k_max)
}

# A threshold as written: a number, possibly negated; anything else is kept as
# the expression for the error message.
literal_number <- function(x) {
  if (is.call(x) && identical(x[[1L]], as.name("-")) && length(x) == 2L && is.numeric(x[[2L]])) {
    return(-x[[2L]])
  }
  x
}

# ---- Data frames ------------------------------------------------------------------

# One definition per row: name, type (or kind), k (or threshold), max (for
# cardinality) and inputs, a list of character vectors (one name per
# element) or strings of names separated by commas, semicolons or spaces.
definitions_from_data_frame <- function(df) {
  pick <- function(...) {
    present <- intersect(c(...), names(df))
    if (length(present) > 1L) {
      stop_tree(paste0("the gate data frame has both the columns ",
                       paste(present, collapse = " and "), "; keep one of them."))
    }
    if (length(present)) df[[present]] else NULL
  }
  name <- pick("name")
  type <- pick("type", "kind")
  inputs <- pick("inputs")
  if (is.null(name) || is.null(type) || is.null(inputs)) {
    missing <- c("name", "type", "inputs")[c(is.null(name), is.null(type), is.null(inputs))]
    stop_tree(paste0("the gate data frame lacks the column(s) ", paste(missing, collapse = ", "),
                     "; it needs name, type, k and inputs, one row per gate."))
  }
  name <- as.character(name)
  inputs <- if (is.list(inputs)) listed_input_names(inputs, name) else
    split_input_names(as.character(inputs))
  k <- pick("k", "threshold")
  if (is.null(k)) k <- rep(NA_integer_, nrow(df))
  k_max <- pick("max")
  if (is.null(k_max)) k_max <- rep(NA_integer_, nrow(df))
  label <- pick("label")
  if (is.null(label)) label <- rep(NA_character_, nrow(df))
  types <- tolower(as.character(type))
  types[types %in% "vote"] <- "atleast"
  lapply(seq_len(nrow(df)), function(i) {
    if (!types[i] %in% c(gate_kinds$kind, "true", "false")) {
      stop_tree(paste0("gate ", name[i], ": unknown type \"", type[i], "\"; use ",
                       paste(gate_kinds$kind, collapse = ", "), "."))
    }
    refs <- inputs[[i]]
    refs <- refs[!is.na(refs) & nzchar(refs)]
    element <- if (types[i] %in% c("true", "false")) formula_constant(types[i] == "true") else
      formula_op(types[i], lapply(refs, formula_leaf), k[i], k_max[i])
    definition_from_formula(name[i], element, identity, label = as.character(label[i]))
  })
}

# Input names written in one string: separated by commas, semicolons or white
# space.
split_input_names <- function(text) strsplit(trimws(text), "[,;[:space:]]+")

# Input names given one per element of a list column. An element is taken
# as one name as it stands (names may hold spaces), so an element that holds
# a separator, a missing or an empty name is refused: "G, tank" would
# otherwise be one event of that name, and gate G would be left out.
listed_input_names <- function(inputs, gate) {
  lapply(seq_along(inputs), function(i) {
    refs <- inputs[[i]]
    if (is.factor(refs)) refs <- as.character(refs)
    if (!is.null(refs) && !(is.atomic(refs) && is.null(dim(refs)))) {
      stop_tree(paste0("gate ", gate[i], ": its inputs must be a vector of names, not ",
                       deparse_short(refs), "."))
    }
    refs <- as.character(refs)
    if (anyNA(refs) || !all(nzchar(refs))) {
      stop_tree(paste0("gate ", gate[i], ": input ", which(is.na(refs) | !nzchar(refs))[1L],
                       " is missing (NA or empty); give every input a name."))
    }
    joined <- grepl("[,;]", refs)
    if (any(joined)) {
      stop_tree(paste0("gate ", gate[i], ": the input \"", refs[joined][1L], "\" holds a ",
                       "separator; in a list column give one name per element, e.g. ",
                       deparse_short(split_input_names(refs[joined][1L])[[1L]]), "."))
    }
    refs
  })
}
