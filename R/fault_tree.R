# A fault tree is kept as a flat table of nodes in evaluation order: every
# node comes after the nodes it uses, and the top gate is the last node. Named
# gates and the anonymous sub-formulas nested inside them are both nodes, so
# every later walk over the tree is a loop over this table, never a recursion
# whose depth depends on the tree.
#
# A node's inputs (`args`) are signed integers: a positive value is the index
# of another node, a negative value -e names basic event e (its position in
# `events`). Node operators are "and", "or", "atleast" (with threshold `k`),
# "not", "xor", "true" and "false".

#' Build a fault tree
#'
#' Each gate is written as a two-sided formula: the gate's name on the left,
#' its inputs combined with operators on the right. `+` (or `|`) is OR, `*`
#' (or `&`) is AND, `vote(k, ...)` (or `atleast(k, ...)`) is true when at
#' least `k` of its inputs are, `not(x)` (or `!x`) negates, and `xor(a, b)` is
#' the exclusive or. Operators may be nested within one formula; `0`/`FALSE`
#' and `1`/`TRUE` are the constants. Every name on a left side is a gate, any
#' other name a basic event.
#'
#' Instead of formulas, a data frame with one row per gate may be given, with
#' columns `name`, `type` (`"and"`, `"or"`, `"atleast"`, `"not"`, `"xor"`),
#' `k` (the threshold of `atleast` gates) and `inputs` (a list of character
#' vectors, or strings of names separated by commas or spaces).
#'
#' @param ... Formulas, one per gate, or a single data frame.
#' @param top Name of the top gate. Needed only when more than one gate is
#'   used by no other gate; gates that the top does not use are dropped.
#' @param probabilities Optional named numeric vector of basic-event
#'   probabilities.
#' @return An object of class `"fault_tree"`: a list with the top gate name
#'   `top`, the basic-event names `events` (in order of first appearance),
#'   `probabilities` (named by event, `NA` where unknown, or `NULL`), the gate
#'   names `gates` and the internal node table.
#' @examples
#' tree <- fault_tree(
#'   TOP ~ PUMPS + VALVES,
#'   PUMPS ~ pump_a * pump_b,
#'   VALVES ~ vote(2, v1, v2, v3)
#' )
#' tree
#' summary(tree)
#' @export
fault_tree <- function(..., top = NULL, probabilities = NULL) {
  specs <- list(...)
  if (length(specs) == 1L && is.data.frame(specs[[1L]])) {
    defs <- defs_from_data_frame(specs[[1L]])
  } else {
    specs <- unlist(lapply(specs, function(s) if (inherits(s, "formula")) list(s) else s),
                    recursive = FALSE)
    if (length(specs) == 0L) {
      tree_error("a fault tree needs at least one gate, written as a formula such as TOP ~ a + b.")
    }
    defs <- lapply(specs, def_from_formula)
  }
  build_fault_tree(defs, top = top, probabilities = probabilities)
}

#' Whether a fault tree is coherent
#'
#' A tree is coherent when it uses only AND, OR and at-least gates (and
#' constants); only such trees have minimal cut sets.
#'
#' @param tree A `"fault_tree"` object.
#' @return `TRUE` or `FALSE`.
#' @examples
#' is_coherent(fault_tree(TOP ~ a * b + c))
#' is_coherent(fault_tree(TOP ~ xor(a, b)))
#' @export
is_coherent <- function(tree) {
  check_tree(tree)
  all(tree$nodes$op %in% c("and", "or", "atleast", "true", "false"))
}

#' @export
print.fault_tree <- function(x, ...) {
  print(summary(x), ...)
  invisible(x)
}

#' @export
summary.fault_tree <- function(object, ...) {
  check_tree(object)
  nodes <- object$nodes
  kinds <- c("and", "or", "atleast", "not", "xor", "true", "false")
  gate_ops <- nodes$op[nodes$named]
  by_kind <- table(factor(gate_ops, levels = kinds))
  by_kind <- stats::setNames(as.integer(by_kind), kinds)
  uses <- tabulate(unlist(nodes$args)[unlist(nodes$args) > 0L], nbins = length(nodes$op))
  probs <- object$probabilities
  structure(list(
    top = object$top,
    n_gates = length(gate_ops),
    gates_by_kind = by_kind[by_kind > 0L],
    n_events = length(object$events),
    coherent = is_coherent(object),
    shared_gates = nodes$name[nodes$named & uses > 1L],
    n_probabilities = if (is.null(probs)) 0L else sum(!is.na(probs))
  ), class = "summary.fault_tree")
}

#' @export
print.summary.fault_tree <- function(x, ...) {
  kinds <- if (length(x$gates_by_kind)) {
    paste0(" (", paste(names(x$gates_by_kind), x$gates_by_kind, collapse = ", "), ")")
  } else ""
  shared <- length(x$shared_gates)
  cat("Fault tree with top gate ", x$top, "\n",
      "  gates:        ", x$n_gates, kinds, "\n",
      "  basic events: ", x$n_events, "\n",
      "  coherent:     ", if (x$coherent) "yes (and, or, atleast only)" else "no", "\n",
      "  shared gates: ", if (shared) {
        paste0(shared, " (", paste(utils::head(x$shared_gates, 5L), collapse = ", "),
               if (shared > 5L) ", ..." else "", ")")
      } else "none", "\n",
      "  probabilities: ", if (x$n_probabilities == 0L) "none" else {
        paste0(x$n_probabilities, " of ", x$n_events, " basic events")
      }, "\n", sep = "")
  invisible(x)
}

# ---- Errors -------------------------------------------------------------

tree_error <- function(message, class = "brackmoor_tree_error") {
  stop(structure(class = c(class, "brackmoor_error", "error", "condition"),
                 list(message = message, call = NULL)))
}

check_tree <- function(tree) {
  if (!inherits(tree, "fault_tree")) {
    tree_error("expected a fault tree made by fault_tree() or read_mef().")
  }
}

# ---- Definitions ----------------------------------------------------------
#
# Both front ends (formulas, data frames) and read_mef() produce a list of
# gate definitions list(name, formula). A formula is list(op, k, args) with
# nested formulas as args; a leaf is list(op = "ref", name, kind), where kind
# is "any" (gate when such a gate exists, else basic event), "gate", "event"
# or "house"; constants are list(op = "true") and list(op = "false").

ref_leaf <- function(name, kind = "any") list(op = "ref", name = name, kind = kind)

def_from_formula <- function(f) {
  if (!inherits(f, "formula") || length(f) != 3L) {
    tree_error(paste0("each gate must be a two-sided formula such as G ~ a + b, not ",
                      deparse_short(f), "."))
  }
  lhs <- f[[2L]]
  if (is.character(lhs) && length(lhs) == 1L) lhs <- as.name(lhs)
  if (!is.name(lhs)) {
    tree_error(paste0("the left side of ", deparse_short(f), " must be a single gate name."))
  }
  name <- as.character(lhs)
  list(name = name, formula = formula_from_call(f[[3L]], name))
}

deparse_short <- function(x) {
  text <- paste(deparse(x, width.cutoff = 60L), collapse = " ")
  if (nchar(text) > 80L) paste0(substr(text, 1L, 77L), "...") else text
}

formula_operators <- list(
  `+` = "or", `|` = "or", or = "or",
  `*` = "and", `&` = "and", and = "and",
  vote = "atleast", atleast = "atleast",
  not = "not", `!` = "not", xor = "xor"
)

formula_from_call <- function(e, gate) {
  if (is.name(e)) return(ref_leaf(as.character(e)))
  if (is.character(e) && length(e) == 1L && !is.na(e)) return(ref_leaf(e))
  if ((is.numeric(e) || is.logical(e)) && length(e) == 1L && !is.na(e) && e %in% c(0, 1)) {
    return(list(op = if (e == 1) "true" else "false"))
  }
  bad <- function(why) {
    tree_error(paste0("gate ", gate, ": ", why, " in ", deparse_short(e), "."))
  }
  if (!is.call(e)) bad("only names, 0/1 and operators may appear")
  head <- e[[1L]]
  if (identical(head, as.name("("))) return(formula_from_call(e[[2L]], gate))
  op <- if (is.name(head)) formula_operators[[as.character(head)]] else NULL
  if (is.null(op)) {
    bad(paste0("unknown operator ", deparse_short(head),
               "; use +, *, vote(k, ...), not(x) or xor(a, b)"))
  }
  args <- as.list(e)[-1L]
  if (op %in% c("or", "and") && as.character(head) %in% c("+", "*", "|", "&")) {
    if (length(args) != 2L) bad(paste0(as.character(head), " needs two operands"))
    # Walk the left-nested chain a + b + c + ... in a loop: a long sum would
    # otherwise nest one call per operand.
    operands <- list(args[[2L]])
    left <- args[[1L]]
    while (is.call(left) && identical(left[[1L]], head) && length(left) == 3L) {
      operands[[length(operands) + 1L]] <- left[[3L]]
      left <- left[[2L]]
    }
    operands[[length(operands) + 1L]] <- left
    args <- rev(operands)
  }
  k <- NA_integer_
  if (op == "atleast") {
    if (length(args) < 1L) bad("vote() needs a threshold and inputs")
    k <- vote_threshold(args[[1L]], length(args) - 1L, gate)
    args <- args[-1L]
  } else if (op == "not" && length(args) != 1L) {
    bad("not() takes exactly one input")
  } else if (op == "xor" && length(args) != 2L) {
    bad("xor() takes exactly two inputs")
  } else if (length(args) == 0L) {
    bad(paste0(op, "() needs inputs"))
  }
  parsed <- lapply(args, formula_from_call, gate = gate)
  list(op = op, k = k, args = splice_same_op(parsed, op))
}

# Merges nested operands of the same associative operator: (a + b) + c and
# a + (b + c) are both the OR of a, b, c.
splice_same_op <- function(args, op) {
  if (!op %in% c("and", "or")) return(args)
  same <- vapply(args, function(a) identical(a$op, op), NA)
  if (!any(same)) return(args)
  unlist(lapply(seq_along(args), function(i) if (same[i]) args[[i]]$args else args[i]),
         recursive = FALSE)
}

vote_threshold <- function(k, n, gate) {
  if (is.call(k) && identical(k[[1L]], as.name("-")) && length(k) == 2L &&
      is.numeric(k[[2L]])) {
    k <- -k[[2L]]
  }
  if (!is.numeric(k) || length(k) != 1L || is.na(k) || k != floor(k)) {
    tree_error(paste0("gate ", gate, ": the vote threshold must be a whole number, not ",
                      deparse_short(k), "."))
  }
  if (k < 1 || k > n) {
    tree_error(paste0("gate ", gate, ": the vote threshold ", k, " is outside 1..", n,
                      " (the number of its inputs)."))
  }
  as.integer(k)
}

defs_from_data_frame <- function(df) {
  missing <- setdiff(c("name", "type", "inputs"), names(df))
  if (length(missing)) {
    tree_error(paste0("the gate data frame lacks the column(s) ",
                      paste(missing, collapse = ", "),
                      "; it needs name, type, k and inputs, one row per gate."))
  }
  inputs <- df$inputs
  if (!is.list(inputs)) {
    inputs <- strsplit(trimws(as.character(inputs)), "[,;[:space:]]+")
  }
  k <- if ("k" %in% names(df)) df$k else rep(NA_integer_, nrow(df))
  types <- tolower(as.character(df$type))
  types[types == "vote"] <- "atleast"
  lapply(seq_len(nrow(df)), function(i) {
    name <- as.character(df$name[i])
    type <- types[i]
    args <- as.character(inputs[[i]])
    args <- args[!is.na(args) & nzchar(args)]
    if (!type %in% c("and", "or", "atleast", "not", "xor")) {
      tree_error(paste0("gate ", name, ": unknown type \"", df$type[i],
                        "\"; use and, or, atleast, not or xor."))
    }
    n <- length(args)
    if (n == 0L) tree_error(paste0("gate ", name, " has no inputs."))
    if (type == "not" && n != 1L) {
      tree_error(paste0("gate ", name, ": not takes exactly one input."))
    }
    if (type == "xor" && n != 2L) {
      tree_error(paste0("gate ", name, ": xor takes exactly two inputs."))
    }
    gk <- if (type == "atleast") vote_threshold(k[i], n, name) else NA_integer_
    list(name = name, formula = list(op = type, k = gk, args = lapply(args, ref_leaf)))
  })
}

# ---- Construction and checks ---------------------------------------------------

# Turns gate definitions into a fault tree: resolves names, checks the
# structure, finds the top gate and keeps the part of the tree under it.
# `house` maps house-event names to TRUE/FALSE; `probabilities` is a named
# numeric vector; with `strict_probabilities` a name that is no basic event of
# the definitions is an error (read_mef passes model data for other trees too).
build_fault_tree <- function(defs, top = NULL, probabilities = NULL, house = logical(),
                             strict_probabilities = TRUE) {
  gate_names <- vapply(defs, `[[`, "", "name")
  dup <- anyDuplicated(gate_names)
  if (dup) tree_error(paste0("gate ", gate_names[dup], " is defined twice."))
  n_named <- length(gate_names)
  if (any(is.na(gate_names) | !nzchar(gate_names))) tree_error("a gate has an empty name.")
  gate_index <- list2env(stats::setNames(as.list(seq_len(n_named)), gate_names),
                         hash = TRUE, parent = emptyenv())

  # Node numbers: named gates first, in definition order, then the constants
  # true and false (dropped below unless used), then the sub-formulas nested
  # in the gates, gate by gate.
  true_node <- n_named + 1L
  false_node <- n_named + 2L
  state <- new.env(parent = emptyenv())
  state$n_nodes <- n_named + 2L
  state$n_events <- 0L
  event_index <- new.env(hash = TRUE, parent = emptyenv())

  resolve <- function(leaf, gate) {
    name <- leaf$name
    g <- get0(name, envir = gate_index, inherits = FALSE)
    if (!is.null(g)) {
      if (leaf$kind %in% c("event", "house")) {
        tree_error(paste0("the name ", name, " is used both as a gate and as an event (in gate ",
                          gate_names[gate], ")."))
      }
      return(g)
    }
    if (leaf$kind == "gate") {
      tree_error(paste0("gate ", gate_names[gate], " uses gate ", name, ", which is not defined."))
    }
    if (leaf$kind == "house" || (leaf$kind == "any" && name %in% names(house))) {
      value <- name %in% names(house) && house[[name]]
      return(if (value) true_node else false_node)
    }
    e <- get0(name, envir = event_index, inherits = FALSE)
    if (is.null(e)) {
      e <- state$n_events <- state$n_events + 1L
      assign(name, e, envir = event_index)
    }
    -e
  }
  # The nodes of one gate: the gate itself, then its sub-formulas in the order
  # they were numbered. Recursion follows only the nesting written inside the
  # gate, never references to other gates.
  flatten <- function(formula, gate) {
    base <- state$n_nodes
    ops <- character(1L)
    ks <- integer(1L)
    arg_list <- list(integer())
    visit <- function(f, slot) {
      if (f$op == "ref") {
        ops[slot] <<- "or"
        ks[slot] <<- NA_integer_
        arg_list[slot] <<- list(resolve(f, gate))
        return(invisible())
      }
      ops[slot] <<- f$op
      ks[slot] <<- if (is.null(f$k)) NA_integer_ else f$k
      a <- integer(length(f$args))
      for (i in seq_along(f$args)) {
        sub <- f$args[[i]]
        a[i] <- switch(sub$op,
          ref = resolve(sub, gate),
          true = true_node,
          false = false_node,
          {
            node <- state$n_nodes <- state$n_nodes + 1L
            child_slot <- node - base + 1L
            ops[child_slot] <<- sub$op
            visit(sub, child_slot)
            node
          })
      }
      arg_list[slot] <<- list(a)
      invisible()
    }
    visit(formula, 1L)
    list(op = ops, k = ks, args = arg_list)
  }
  per_gate <- lapply(seq_len(n_named), function(g) flatten(defs[[g]]$formula, g))

  first <- function(field) lapply(per_gate, function(p) p[[field]][[1L]])
  rest <- function(field) unlist(lapply(per_gate, function(p) as.list(p[[field]][-1L])),
                                 recursive = FALSE)
  op <- c(unlist(first("op")), "true", "false", as.character(unlist(rest("op"))))
  k <- as.integer(c(unlist(first("k")), NA, NA, unlist(rest("k"))))
  args <- c(first("args"), list(integer(), integer()), rest("args"))
  n_sub <- vapply(per_gate, function(p) length(p$op) - 1L, 0L)
  owner <- c(seq_len(n_named), 0L, 0L, rep(seq_len(n_named), n_sub))
  n_nodes <- length(op)
  event_numbers <- unlist(as.list(event_index, all.names = TRUE))
  event_names <- character(state$n_events)
  event_names[event_numbers] <- names(event_numbers)

  order <- topological_order(args, n_nodes, n_named, gate_names, owner)

  # The top gate is a named gate that no other node uses.
  used <- logical(n_nodes)
  all_args <- unlist(args)
  used[all_args[all_args > 0L]] <- TRUE
  if (is.null(top)) {
    candidates <- gate_names[!used[seq_len(n_named)]]
    if (length(candidates) != 1L) {
      tree_error(paste0("the tree has ", length(candidates), " gates that no other gate uses (",
                        paste(utils::head(candidates, 10L), collapse = ", "),
                        if (length(candidates) > 10L) ", ..." else "",
                        "); choose the top gate with the argument top."))
    }
    top <- candidates
  } else if (!is.character(top) || length(top) != 1L || is.na(top) ||
             !top %in% gate_names) {
    tree_error(paste0("the top gate ", deparse_short(top), " is not a gate of the tree."))
  }
  top_node <- match(top, gate_names)

  # Keep the nodes the top gate reaches, renumbered in evaluation order.
  reach <- logical(n_nodes)
  reach[top_node] <- TRUE
  for (v in rev(order)) {
    if (reach[v]) {
      a <- args[[v]]
      reach[a[a > 0L]] <- TRUE
    }
  }
  order <- order[reach[order]]
  new_id <- integer(n_nodes)
  new_id[order] <- seq_along(order)
  kept_events <- logical(length(event_names))
  kept_args <- lapply(args[order], function(a) {
    kept_events[-a[a < 0L]] <<- TRUE
    a
  })
  new_event <- integer(length(event_names))
  new_event[kept_events] <- seq_len(sum(kept_events))
  kept_args <- lapply(kept_args, function(a) {
    a[a > 0L] <- new_id[a[a > 0L]]
    a[a < 0L] <- -new_event[-a[a < 0L]]
    a
  })
  events <- event_names[kept_events]

  names_all <- node_names(gate_names, op, owner, n_nodes, c(gate_names, event_names))
  named <- seq_len(n_nodes) <= n_named
  nodes <- list(name = names_all[order], op = op[order], k = k[order], args = kept_args,
                named = named[order])
  gates <- gate_names[reach[seq_len(n_named)]]

  structure(list(
    top = top,
    events = events,
    probabilities = match_probabilities(probabilities, events, event_names, gate_names,
                                        strict_probabilities),
    gates = gates,
    nodes = nodes
  ), class = "fault_tree")
}

# Names for anonymous nodes ("G[1]", "G[2]", ... after their gate; constants
# "TRUE"/"FALSE"), kept apart from every gate and event name.
node_names <- function(gate_names, op, owner, n_nodes, taken) {
  names_all <- c(gate_names, character(n_nodes - length(gate_names)))
  anon <- seq_len(n_nodes) > length(gate_names)
  if (!any(anon)) return(names_all)
  idx <- which(anon)
  own <- owner[idx]
  label <- character(length(idx))
  is_const <- own == 0L
  label[is_const] <- toupper(op[idx][is_const])
  sub <- idx[!is_const]
  label[!is_const] <- paste0(gate_names[own[!is_const]], "[",
                             stats::ave(sub, own[!is_const], FUN = seq_along), "]")
  clash <- label %in% taken
  while (any(clash)) {
    label[clash] <- paste0(label[clash], "'")
    clash <- label %in% taken
  }
  names_all[idx] <- label
  names_all
}

# Depth-first post-order of all nodes (every node after the nodes it uses),
# with an explicit stack; a node met again while still open closes a cycle,
# reported by the gates along it.
topological_order <- function(args, n_nodes, n_named, gate_names, owner) {
  state <- integer(n_nodes) # 0 new, 1 open, 2 done
  order <- integer(n_nodes)
  n_done <- 0L
  stack_node <- integer(n_nodes)
  stack_pos <- integer(n_nodes)
  roots <- c(seq_len(n_named), if (n_nodes > n_named) (n_named + 1L):n_nodes)
  for (root in roots) {
    if (state[root] != 0L) next
    depth <- 1L
    stack_node[1L] <- root
    stack_pos[1L] <- 0L
    state[root] <- 1L
    while (depth > 0L) {
      v <- stack_node[depth]
      a <- args[[v]]
      pos <- stack_pos[depth] + 1L
      while (pos <= length(a) && (a[pos] < 0L || state[a[pos]] == 2L)) pos <- pos + 1L
      stack_pos[depth] <- pos
      if (pos > length(a)) {
        state[v] <- 2L
        n_done <- n_done + 1L
        order[n_done] <- v
        depth <- depth - 1L
        next
      }
      w <- a[pos]
      if (state[w] == 1L) {
        on_path <- stack_node[seq_len(depth)]
        cycle <- c(on_path[match(w, on_path):depth], w)
        cycle_gates <- gate_names[owner[cycle]]
        # Sub-formulas show as the gate they are written in.
        keep <- c(TRUE, cycle_gates[-1L] != cycle_gates[-length(cycle_gates)])
        keep[length(keep)] <- TRUE
        cycle_gates <- cycle_gates[keep]
        tree_error(paste0("gate ", cycle_gates[1L], " is its own input (",
                          paste(cycle_gates, collapse = " -> "), ")."))
      }
      depth <- depth + 1L
      stack_node[depth] <- w
      stack_pos[depth] <- 0L
      state[w] <- 1L
    }
  }
  order
}

match_probabilities <- function(probabilities, events, all_events, gate_names, strict) {
  if (is.null(probabilities)) return(NULL)
  if (!is.numeric(probabilities) || is.null(names(probabilities))) {
    tree_error("probabilities must be a numeric vector named by basic event.")
  }
  bad <- is.na(probabilities) | probabilities < 0 | probabilities > 1
  if (any(bad)) {
    tree_error(paste0("the probability of basic event ", names(probabilities)[bad][1L],
                      " is ", probabilities[bad][1L], "; probabilities lie in [0, 1]."))
  }
  on_gate <- names(probabilities) %in% gate_names
  if (any(on_gate)) {
    tree_error(paste0("a probability is given for ", names(probabilities)[on_gate][1L],
                      ", which is a gate, not a basic event."))
  }
  unknown <- !names(probabilities) %in% all_events
  if (strict && any(unknown)) {
    tree_error(paste0("a probability is given for ", names(probabilities)[unknown][1L],
                      ", which is not a basic event of the tree."))
  }
  p <- unname(probabilities[match(events, names(probabilities))])
  stats::setNames(as.numeric(p), events)
}
