# The tree an analysis runs on: house events set to their values, the gate
# kinds that the engines do not know written with those they do (and, or,
# atleast, not, xor), and constants propagated, so that a constant is left
# only as the whole top gate. Evaluation order and node numbering follow the
# node table's rules (tree_nodes.R).

# The analysis form of `tree`, a fault tree of the same class with
# `prepared` set. `house` overrides the values of house events by name.
analysis_tree <- function(tree, house = NULL) {
  if (isTRUE(tree$prepared) && is.null(house)) return(tree)
  values <- house_values(tree, house)
  nodes <- tree$nodes
  is_house <- nodes$op == "house"
  nodes$op[is_house] <- ifelse(values[nodes$name[is_house]], "true", "false")
  tree$nodes <- distinct_node_names(simplify_nodes(nodes), tree$events)
  tree$prepared <- TRUE
  tree
}

# The value of every house event of the tree: its own, or the one in `house`.
house_values <- function(tree, house) {
  values <- tree$house
  if (is.null(values)) values <- stats::setNames(logical(), character())
  override_house_values(values, house)
}

# Rewrites the nodes into the engines' kinds and propagates constants, in one
# pass in evaluation order: every node is emitted after the nodes it uses,
# helpers of a rewritten gate just before it. Nodes the top does not reach
# are dropped.
simplify_nodes <- function(nodes) {
  simplify_nodes_from(nodes, length(nodes$op))$nodes
}

# The same for the nodes that any of `roots` reaches: list(nodes, roots (the
# roots' new ids)). A root that became a constant is a node of its own.
simplify_nodes_from <- function(nodes, roots) {
  n <- length(nodes$op)
  out <- new.env(parent = emptyenv())
  out$name <- character(); out$op <- character(); out$k <- integer(); out$k_max <- integer()
  out$args <- list(); out$named <- logical()
  new_id <- integer(n)
  for (v in seq_len(n)) {
    a <- nodes$args[[v]]
    a[a > 0L] <- new_id[a[a > 0L]]
    new_id[v] <- emit_lowered(out, nodes$op[v], a, nodes$k[v], nodes$k_max[v], nodes$name[v],
                              nodes$named[v])
  }
  emitted <- list(name = out$name, op = out$op, k = out$k, k_max = out$k_max, args = out$args,
                  named = out$named)
  position <- reachable(emitted$args, seq_along(emitted$op), new_id[roots])
  list(nodes = renumber_nodes(emitted, position)$nodes, roots = position[new_id[roots]])
}

# Emits node `name` of kind `op` over `a`, written with the engines' kinds.
# Returns its id.
emit_lowered <- function(out, op, a, k, k_max, name, named) {
  helper <- function(suffix) paste0(name, "[", suffix, "]")
  switch(op,
    nand = emit_node(out, "not", emit_node(out, "and", a, name = helper("and")), name = name,
                     named = named),
    nor = emit_node(out, "not", emit_node(out, "or", a, name = helper("or")), name = name,
                    named = named),
    iff = emit_node(out, "not", emit_node(out, "xor", a, name = helper("xor")), name = name,
                    named = named),
    imply = emit_node(out, "or", c(emit_node(out, "not", a[1L], name = helper("not")), a[2L]),
                      name = name, named = named),
    cardinality = {
      # Between k and k_max true: at least k, and not at least k_max + 1.
      parts <- integer()
      if (k >= 1L) parts <- emit_node(out, "atleast", a, k = k, name = helper("min"))
      if (k_max < length(a)) {
        over <- emit_node(out, "atleast", a, k = k_max + 1L, name = helper("over"))
        parts <- c(parts, emit_node(out, "not", over, name = helper("max")))
      }
      if (length(parts)) emit_node(out, "and", parts, name = name, named = named)
      else emit_node(out, "true", integer(), name = name, named = named)
    },
    emit_node(out, op, a, k = k, name = name, named = named))
}

# Appends one node of a basic kind, first propagating the constants among its
# inputs; a node that becomes constant is emitted as "true" or "false".
# Returns its id.
emit_node <- function(out, op, a, k = NA_integer_, name, named = FALSE) {
  if (op %in% c("and", "or", "atleast", "not", "xor")) {
    child_op <- rep("", length(a))
    child_op[a > 0L] <- out$op[a[a > 0L]]
    n_true <- sum(child_op == "true")
    n_false <- sum(child_op == "false")
    rest <- a[!child_op %in% c("true", "false")]
    if (n_true + n_false > 0L) {
      folded <- fold_constants(op, rest, k, n_true, n_false)
      op <- folded$op
      k <- folded$k
      a <- rest
      if (isTRUE(folded$negate_xor)) {
        a <- emit_node(out, "xor", rest, name = paste0(name, "[xor]"))
        op <- "not"
      }
    }
    if (op %in% c("true", "false")) a <- integer()
  }
  id <- length(out$op) + 1L
  set_entry(out, "name", id, name)
  set_entry(out, "op", id, op)
  set_entry(out, "k", id, if (op == "atleast") as.integer(k) else NA_integer_)
  set_entry(out, "k_max", id, NA_integer_)
  set_entry(out, "args", id, as.integer(a))
  set_entry(out, "named", id, named)
  id
}

# What a gate of kind `op` over the non-constant inputs `rest` becomes when
# n_true of its inputs are true and n_false false.
fold_constants <- function(op, rest, k, n_true, n_false) {
  n <- length(rest)
  constant <- function(value) list(op = if (value) "true" else "false", k = NA_integer_)
  switch(op,
    and = if (n_false > 0L) constant(FALSE) else if (n == 0L) constant(TRUE) else
      list(op = "and", k = NA_integer_),
    or = if (n_true > 0L) constant(TRUE) else if (n == 0L) constant(FALSE) else
      list(op = "or", k = NA_integer_),
    atleast = {
      need <- k - n_true
      if (need <= 0L) constant(TRUE) else if (need > n) constant(FALSE) else
        if (need == 1L) list(op = "or", k = NA_integer_) else
          if (need == n) list(op = "and", k = NA_integer_) else list(op = "atleast", k = need)
    },
    not = constant(n_true == 0L),
    xor = {
      odd <- n_true %% 2L == 1L
      if (n == 0L) constant(odd) else if (!odd) {
        list(op = if (n == 1L) "or" else "xor", k = NA_integer_)
      } else if (n == 1L) {
        list(op = "not", k = NA_integer_)
      } else {
        list(op = "xor", k = NA_integer_, negate_xor = TRUE)
      }
    })
}

# Names of nodes that no user wrote, kept apart from each other and from the
# names of gates and events by primes: they become names in expressions.
distinct_node_names <- function(nodes, events) {
  name <- nodes$name
  clash <- !nodes$named & (duplicated(name) | name %in% events | name %in% name[nodes$named])
  while (any(clash)) {
    name[clash] <- paste0(name[clash], "'")
    clash <- !nodes$named & (duplicated(name) | name %in% events | name %in% name[nodes$named])
  }
  nodes$name <- name
  nodes
}
