# From gate definitions (tree_dsl.R) to the node table of a tree:
#   list(name, op, k, k_max, args, named)
# one entry per node, in evaluation order: every node comes after the nodes
# it uses and the top gate is the last. Named gates, the operators nested in
# them, constants and house events are all nodes, so every later walk over
# the tree is a loop over this table, never a recursion along its depth.
#
# A node's `args` are signed integers: a positive value is the index of
# another node, a negative value -e names basic event e (its position in the
# tree's events). Node kinds (`op`) are those of gate_kinds, "true" and
# "false", and "house" for a house event (its value is chosen at analysis).
# `k` is the threshold of atleast and the minimum of cardinality, `k_max`
# the maximum of cardinality; `named` marks the gates a user defined.

# The structure of a tree from its definitions: list(top, events, gates,
# nodes, house_events), and the names of all gates, events and house events
# defined (all_gates, all_events, all_house), also those the top does not
# reach. `dropped` names the gates that no gate uses and that are not the
# top: with them goes what only they use. `house` names the references that
# are house events (besides those written as such); `top` picks the top gate.
tree_structure <- function(defs, top = NULL, house_names = character()) {
  gate_names <- vapply(defs, `[[`, "", "name")
  if (length(gate_names) == 0L) {
    stop_tree("a fault tree needs at least one gate, written as a formula such as TOP ~ a + b.")
  }
  if (any(is.na(gate_names) | !nzchar(gate_names))) stop_tree("a gate has an empty name.")
  dup <- anyDuplicated(gate_names)
  if (dup) stop_tree(paste0("gate ", gate_names[dup], " is defined twice."))

  structure_of_nodes(join_definitions(defs, gate_names, house_names), gate_names, top)
}

# The structure of a tree from the table of all its nodes, as
# join_definitions() makes it, and the names of its named gates.
structure_of_nodes <- function(joined, gate_names, top = NULL) {
  order <- topological_order(joined$args, joined$owner, gate_names)
  n_named <- length(gate_names)
  top_node <- choose_top(joined$args, gate_names, top)
  keep <- reachable(joined$args, order, top_node)
  kept <- renumber_nodes(joined, keep, joined$event_names)
  list(top = gate_names[top_node],
       events = joined$event_names[kept$event_kept],
       gates = gate_names[keep[seq_len(n_named)] > 0L],
       nodes = kept$nodes,
       house_events = kept$nodes$name[kept$nodes$op == "house"],
       all_gates = gate_names, all_events = joined$event_names,
       all_house = joined$name[joined$op == "house"],
       dropped = setdiff(gate_names[!gates_in_use(joined$args, gate_names)],
                         gate_names[top_node]))
}

# All definitions in one table of nodes. Node ids: the named gates first (in
# definition order), then the operators nested in them gate by gate, then one
# node per house event. References are resolved by name.
join_definitions <- function(defs, gate_names, house_names) {
  n_named <- length(defs)
  sizes <- vapply(defs, function(d) length(d$nodes$op), 0L)
  n_sub <- sum(sizes - 1L)
  sub_offset <- n_named + c(0L, cumsum(sizes - 1L))[seq_len(n_named)]
  def_of_node <- rep(seq_len(n_named), sizes)
  local <- sequence(sizes)
  global <- ifelse(local == 1L, def_of_node, sub_offset[def_of_node] + local - 1L)

  leaves <- resolve_leaves(defs, gate_names, house_names, first_house = n_named + n_sub + 1L)
  n_leaves <- vapply(defs, function(d) length(d$leaves$name), 0L)
  leaf_offset <- c(0L, cumsum(n_leaves))[seq_len(n_named)]

  local_args <- unlist(lapply(defs, function(d) d$nodes$args), recursive = FALSE)
  flat <- unlist(local_args, use.names = FALSE)
  entry_node <- rep(seq_along(local_args), lengths(local_args))
  entry_def <- def_of_node[entry_node]
  mapped <- integer(length(flat))
  to_node <- flat > 0L
  mapped[to_node] <- ifelse(flat[to_node] == 1L, entry_def[to_node],
                            sub_offset[entry_def[to_node]] + flat[to_node] - 1L)
  mapped[!to_node] <- leaves$target[leaf_offset[entry_def[!to_node]] - flat[!to_node]]

  n_house <- length(leaves$house_names)
  n_nodes <- n_named + n_sub + n_house
  args <- vector("list", n_nodes)
  args[global] <- split(mapped, factor(entry_node, levels = seq_along(local_args)))
  args[n_named + n_sub + seq_len(n_house)] <- list(integer())
  pick <- function(field, house_value) {
    out <- c(unlist(lapply(defs, function(d) d$nodes[[field]]), use.names = FALSE)[order(global)],
             rep(house_value, n_house))
    out
  }
  op <- pick("op", "house")
  owner <- c(seq_len(n_named), def_of_node[local > 1L][order(global[local > 1L])],
             integer(n_house))
  names_all <- c(gate_names, character(n_sub), leaves$house_names)
  sub <- n_named + seq_len(n_sub)
  names_all[sub] <- sub_node_names(op[sub], owner[sub], gate_names,
                                   c(gate_names, leaves$event_names, leaves$house_names))
  list(name = names_all, op = op, k = as.integer(pick("k", NA_integer_)),
       k_max = as.integer(pick("k_max", NA_integer_)), args = args,
       named = seq_len(n_nodes) <= n_named, owner = owner, event_names = leaves$event_names)
}

# What each leaf refers to: a gate (its node id), a house event (a house
# node id from `first_house` on) or a basic event (minus its number, events
# numbered in order of first appearance).
resolve_leaves <- function(defs, gate_names, house_names, first_house) {
  name <- unlist(lapply(defs, function(d) d$leaves$name), use.names = FALSE)
  kind <- unlist(lapply(defs, function(d) d$leaves$kind), use.names = FALSE)
  owner <- rep(gate_names, vapply(defs, function(d) length(d$leaves$name), 0L))
  if (is.null(name)) name <- kind <- owner <- character()
  gate <- match(name, gate_names)
  clash <- !is.na(gate) & kind %in% c("event", "house")
  if (any(clash)) {
    stop_tree(paste0("the name ", name[clash][1L], " is used both as a gate and as an event (in gate ",
                     owner[clash][1L], ")."))
  }
  undefined <- is.na(gate) & kind == "gate"
  if (any(undefined)) {
    stop_tree(paste0("gate ", owner[undefined][1L], " uses gate ", name[undefined][1L],
                     ", which is not defined."))
  }
  house <- is.na(gate) & (kind == "house" | (kind == "any" & name %in% house_names))
  event <- is.na(gate) & !house
  used_house <- unique(name[house])
  event_names <- unique(name[event])
  target <- integer(length(name))
  target[!is.na(gate)] <- gate[!is.na(gate)]
  target[house] <- first_house - 1L + match(name[house], used_house)
  target[event] <- -match(name[event], event_names)
  list(target = target, event_names = event_names, house_names = used_house)
}

# Names of nested operators: "G[1]", "G[2]", ... after their gate, in the
# order they are written; constants "TRUE" and "FALSE" ("FALSE'" for the
# second, ...). Primes keep them apart from each other and from every gate
# and event name.
sub_node_names <- function(op, owner, gate_names, taken) {
  label <- paste0(gate_names[owner], "[", stats::ave(seq_along(owner), owner, FUN = seq_along),
                  "]")
  constant <- op %in% c("true", "false")
  label[constant] <- toupper(op[constant])
  label <- paste0(label, strrep("'", stats::ave(seq_along(label), label, FUN = seq_along) - 1L))
  clash <- label %in% taken | duplicated(label)
  while (any(clash)) {
    label[clash] <- paste0(label[clash], "'")
    clash <- label %in% taken | duplicated(label)
  }
  label
}

# Whether each named gate (the first nodes) is an input of some node.
gates_in_use <- function(args, gate_names) {
  all_args <- unlist(args, use.names = FALSE)
  seq_along(gate_names) %in% all_args[all_args > 0L]
}

# The top gate: `top` when given, else the one named gate that no node uses.
choose_top <- function(args, gate_names, top) {
  used <- gates_in_use(args, gate_names)
  if (is.null(top)) {
    candidates <- gate_names[!used]
    if (length(candidates) != 1L) {
      stop_tree(paste0("the tree has ", length(candidates), " gates that no other gate uses (",
                       name_list(candidates, 10L), "); choose the top gate with the argument top."))
    }
    return(which(!used))
  }
  if (!is.character(top) || length(top) != 1L || is.na(top) || !top %in% gate_names) {
    stop_tree(paste0("the top gate ", deparse_short(top), " is not a gate of the tree."))
  }
  match(top, gate_names)
}

# The position of every node that the top reaches in the evaluation order
# restricted to those nodes, 0 for the others.
reachable <- function(args, order, top_node) {
  reach <- logical(length(args))
  reach[top_node] <- TRUE
  for (v in rev(order)) {
    if (reach[v]) {
      a <- args[[v]]
      reach[a[a > 0L]] <- TRUE
    }
  }
  kept_order <- order[reach[order]]
  position <- integer(length(args))
  position[kept_order] <- seq_along(kept_order)
  position
}

# The nodes restricted to the reached ones (`position` > 0), in evaluation
# order, with node numbers renumbered; with `events` (the event names the
# nodes refer to) the events too, keeping those still used.
renumber_nodes <- function(nodes, position, events = NULL) {
  keep <- order(position)[position[order(position)] > 0L]
  args <- nodes$args[keep]
  lens <- lengths(args)
  flat <- unlist(args, use.names = FALSE)
  if (is.null(flat)) flat <- integer()
  flat[flat > 0L] <- position[flat[flat > 0L]]
  event_kept <- NULL
  if (!is.null(events)) {
    event_kept <- seq_along(events) %in% -flat[flat < 0L]
    new_event <- cumsum(event_kept)
    flat[flat < 0L] <- -new_event[-flat[flat < 0L]]
  }
  list(nodes = list(name = nodes$name[keep], op = nodes$op[keep], k = nodes$k[keep],
                    k_max = nodes$k_max[keep],
                    args = unname(split(flat, factor(rep(seq_along(keep), lens),
                                                     levels = seq_along(keep)))),
                    named = nodes$named[keep]),
       event_kept = event_kept)
}

# Depth-first post-order of all nodes (every node after the nodes it uses),
# with an explicit stack; a node met again while still open closes a cycle,
# reported by the gates along it.
topological_order <- function(args, owner, gate_names) {
  n_nodes <- length(args)
  state <- integer(n_nodes) # 0 new, 1 open, 2 done
  order <- integer(n_nodes)
  n_done <- 0L
  stack_node <- integer(n_nodes)
  stack_pos <- integer(n_nodes)
  for (root in seq_len(n_nodes)) {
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
      if (state[w] == 1L) stop_cycle(c(stack_node[seq_len(depth)], w), w, owner, gate_names)
      depth <- depth + 1L
      stack_node[depth] <- w
      stack_pos[depth] <- 0L
      state[w] <- 1L
    }
  }
  order
}

# Reports the cycle closed by node `w` on the open path `path` by the gates
# along it; nested operators show as the gate they are written in.
stop_cycle <- function(path, w, owner, gate_names) {
  cycle <- path[match(w, path):length(path)]
  cycle_gates <- gate_names[owner[cycle]]
  keep <- c(TRUE, cycle_gates[-1L] != cycle_gates[-length(cycle_gates)])
  keep[length(keep)] <- TRUE
  cycle_gates <- cycle_gates[keep]
  stop_brackmoor("tree", paste0("gate ", cycle_gates[1L], " is its own input (",
                                paste(cycle_gates, collapse = " -> "), ")."),
                 list(gate = cycle_gates[1L]))
}
