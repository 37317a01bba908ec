# What every fault_tree object holds (model.R, tree_nodes.R), checked before
# an analysis reads it. A tree edited by hand, or saved by an older version,
# must fail here with a message rather than deep inside a conversion (with
# "subscript out of bounds") or, worse, give a result for another tree. The
# checks are vectorised: they run on every analysis call.

# The first way in which `tree` (a list of class "fault_tree") is not a
# well-formed model, as a phrase, or NULL when it is well formed.
fault_tree_problem <- function(tree) {
  if (!is.list(tree)) return("it is not a list")
  is_names <- function(x) is.character(x) && !anyNA(x)
  if (!is_names(tree$events) || anyDuplicated(tree$events)) {
    return("its events are not a character vector of distinct names")
  }
  nodes <- tree$nodes
  problem <- node_table_problem(nodes, length(tree$events), isTRUE(tree$prepared))
  if (!is.null(problem)) return(problem)
  n <- length(nodes$op)
  if (!is_names(tree$top) || length(tree$top) != 1L || tree$top != nodes$name[n]) {
    return("its top is not the name of its last node")
  }
  # Simplification may fold a gate away, so only the tree as built lists
  # every gate among its nodes.
  if (!is_names(tree$gates) || !tree$top %in% tree$gates ||
      (!isTRUE(tree$prepared) && !all(tree$gates %in% nodes$name[nodes$named]))) {
    return("its gates are not the names of its gates' nodes")
  }
  if (anyDuplicated(nodes$name) || any(nodes$name %in% tree$events)) {
    return("its node names are not distinct from each other and from its events")
  }
  house <- tree$house
  house_nodes <- nodes$name[nodes$op == "house"]
  if (!is.logical(house) || anyNA(house) || !all(house_nodes %in% names(house))) {
    return("its house values are not a logical vector named by its house events")
  }
  p <- tree$probabilities
  if (!is.null(p) && (!is.numeric(p) || !identical(names(p), tree$events) ||
                      any(bad_probability(p[!is.na(p)])))) {
    return("its probabilities are not NULL or one number in [0, 1] (or NA) per event")
  }
  if (!is.null(tree$labels) && !is.character(tree$labels)) return("its labels are not text")
  NULL
}

# The node table's own invariants: parallel fields of one entry per node,
# known kinds with their arity and thresholds, and inputs that refer to
# earlier nodes or to events 1..n_events only (so that a loop over the table
# in order always finds an input already made, and no input names an event
# that is not there). A prepared table holds only the engines' kinds.
node_table_problem <- function(nodes, n_events, prepared) {
  fields <- c("name", "op", "k", "k_max", "args", "named")
  if (!is.list(nodes) || !all(fields %in% names(nodes))) {
    return(sprintf("its node table lacks one of the fields %s", paste(fields, collapse = ", ")))
  }
  n <- length(nodes$op)
  if (n == 0L || !all(lengths(nodes[fields]) == n)) {
    return("its node table is empty or its fields differ in length")
  }
  if (!is.character(nodes$name) || anyNA(nodes$name) || !is.character(nodes$op) ||
      !is.logical(nodes$named) || anyNA(nodes$named) || !is.numeric(nodes$k) ||
      !is.numeric(nodes$k_max) || !is.list(nodes$args)) {
    return("a field of its node table has the wrong type")
  }
  known <- if (prepared) c("and", "or", "atleast", "not", "xor", "true", "false") else
    c(gate_kinds$kind, "true", "false", "house")
  if (!all(nodes$op %in% known)) {
    return(sprintf("its nodes are of unknown kinds (%s)",
                   name_list(unique(setdiff(nodes$op, known)))))
  }
  args <- nodes$args
  if (!all(vapply(args, is.integer, NA))) return("the inputs of its nodes are not integers")
  n_inputs <- lengths(args)
  flat <- unlist(args, use.names = FALSE)
  owner <- rep.int(seq_len(n), n_inputs)
  if (anyNA(flat) || any(flat == 0L) || any(flat > 0L & flat >= owner) ||
      any(flat < 0L & -flat > n_events)) {
    return("an input of a node refers to no earlier node and to no event of the tree")
  }
  rule <- match(nodes$op, gate_kinds$kind)
  gate <- !is.na(rule)
  too_few <- gate & n_inputs < gate_kinds$min_inputs[rule]
  too_many <- gate & !is.na(gate_kinds$max_inputs[rule]) & n_inputs > gate_kinds$max_inputs[rule]
  if (any(too_few | too_many) || any(!gate & n_inputs > 0L)) {
    return(sprintf("node %s has a number of inputs its kind does not take",
                   nodes$name[which(too_few | too_many | (!gate & n_inputs > 0L))[1L]]))
  }
  k <- nodes$k
  k_max <- nodes$k_max
  bad_k <- (nodes$op == "atleast" & (is.na(k) | k < 1 | k > n_inputs)) |
    (nodes$op == "cardinality" & (is.na(k) | is.na(k_max) | k < 0 | k_max < k |
                                    k_max > n_inputs))
  if (any(bad_k)) {
    return(sprintf("node %s has a threshold outside the range its inputs allow",
                   nodes$name[which(bad_k)[1L]]))
  }
  NULL
}
