# One structure for the formulas of all paths of a model's event trees.
#
# A path's formula is the AND of the formulas it collected, each under the
# house-event values in force when it was collected. Rather than a fault
# tree per path, every distinct collected formula (under its house values)
# becomes a root of one table of nodes over the model's gates, lowered once;
# a gate that a house setting along a path changes gets a copy for that
# setting. A path is then the set of its formulas' roots, and the
# expression the probability routine reads for any group of paths is put
# together from pieces made once (path_expression()).
#
# The base is a list:
#   tree       the lowered tree of every root, with the model's probability
#              data (its events are the columns of probability_rows())
#   roots      the node of each distinct collected formula
#   constraint the node of the model's declarative substitutions (ANDed into
#              every path), or NA
#   sets       per path, the sorted roots it ANDs (integer(0): nothing)
#   pieces     what path_expression() puts together (path_pieces())

# Names the base gives its own gates: no file or formula names a gate so.
path_base_mark <- "\u001f"

path_base <- function(model, paths, house = NULL) {
  data <- model$event_layer
  defs <- data$definitions
  house_values <- data$house
  if (is.null(house_values)) house_values <- stats::setNames(logical(), character())
  # Switches given by the caller replace the model's values; settings made
  # along a path still win over both.
  house_values <- override_house_values(house_values, house)
  collected <- collected_formulas(paths, house_values)
  constraint <- substitution_constraint(model$substitutions)
  if (!length(collected$formulas) && is.null(constraint)) {
    return(list(tree = NULL, sets = collected$sets, constraint = NA_integer_))
  }
  taken <- c(vapply(defs, `[[`, "", "name"), names(house_values), names(data$values))
  copies <- house_copies(defs, collected$contexts, taken)
  root_names <- distinct_from_taken(sprintf("%sformula %d", path_base_mark,
                                    seq_along(collected$formulas)), taken)
  root_defs <- lapply(seq_along(collected$formulas), function(j) {
    definition_from_formula(root_names[j], copies$settle(collected$formulas[[j]]), identity,
                            stop_tree)
  })
  extra <- list()
  if (!is.null(constraint)) {
    constraint_name <- distinct_from_taken(paste0(path_base_mark, "constraint"), c(taken, root_names))
    extra <- list(definition_from_formula(constraint_name, constraint, identity, stop_tree))
    root_names <- c(root_names, constraint_name)
  }
  top_name <- distinct_from_taken(paste0(path_base_mark, "all"), c(taken, root_names))
  top <- definition_from_formula(top_name, formula_op("or", lapply(root_names, formula_leaf,
                                                                    "gate")), identity, stop_tree)
  all_defs <- c(defs, copies$defs, root_defs, extra, list(top))
  tree <- new_fault_tree(reached_definitions(all_defs[-length(all_defs)], top), top = top_name,
                         house = c(house_values, copies$house), labels = model$labels,
                         strict = FALSE)
  lowered <- lower_roots(tree, root_names)
  tree <- with_model_data(lowered$tree, values = data$values, expressions = data$expressions,
                          parameters = model$parameters, mission_time = model$mission_time,
                          ccf_groups = model$ccf_groups, attributes = model$attributes,
                          evaluate = FALSE)
  n_formulas <- length(collected$formulas)
  list(tree = tree, roots = lowered$roots[seq_len(n_formulas)],
       constraint = if (is.null(constraint)) NA_integer_ else lowered$roots[n_formulas + 1L],
       sets = collected$sets, pieces = path_pieces(tree, lowered$roots))
}

# The distinct formulas the paths collect, each under the house settings
# along its path that differ from `house_values`: list(formulas (each
# list(formula, context)), contexts (the distinct settings, each a sorted
# named logical), sets (per path, the sorted indices of its formulas)).
collected_formulas <- function(paths, house_values) {
  per_path <- lapply(paths, `[[`, "formulas")
  flat <- unlist(per_path, recursive = FALSE, use.names = FALSE)
  owner <- rep(seq_along(paths), lengths(per_path))
  formulas <- lapply(flat, `[[`, "formula")
  settings <- lapply(flat, `[[`, "house")
  # Most formulas are collected under no setting of their own.
  differing <- settings
  set <- lengths(settings) > 0L
  differing[set] <- lapply(settings[set], differing_settings, house_values)
  context_keys <- character(length(flat))
  set <- lengths(differing) > 0L
  context_keys[set] <- vapply(differing[set], function(d) {
    paste0(names(d), "=", d, collapse = "\r")
  }, "")
  keys <- if (length(flat)) paste0(vapply(formulas, formula_key, ""), "\n", context_keys) else
    character()
  id <- match(keys, unique(keys))
  first <- match(unique(keys), keys)
  with_context <- first[nzchar(context_keys[first])]
  contexts <- differing[with_context[!duplicated(context_keys[with_context])]]
  # Each path's distinct indices, sorted: all paths at once.
  by_path <- order(owner, id)
  owner <- owner[by_path]
  id_sorted <- id[by_path]
  n <- length(id_sorted)
  repeated <- logical(n)
  if (n > 1L) repeated[-1L] <- owner[-1L] == owner[-n] & id_sorted[-1L] == id_sorted[-n]
  sets <- split(id_sorted[!repeated], factor(owner[!repeated], levels = seq_along(paths)))
  list(formulas = lapply(first, function(j) list(formula = formulas[[j]],
                                                 context = differing[[j]])),
       contexts = contexts, sets = unname(sets))
}

# The settings among `settings` whose value differs from `house_values`
# (house events without a value are false), sorted by name.
differing_settings <- function(settings, house_values) {
  if (!length(settings)) return(settings)
  current <- house_values[names(settings)]
  current[is.na(current)] <- FALSE
  out <- settings[settings != current]
  out[order(names(out))]
}

# A text that two formula elements share exactly when they are equal: the
# flattened element with the path of names to each entry, which fixes the
# nesting.
formula_key <- function(formula) {
  # The usual formulas, a gate and its negation, without flattening.
  if (formula$type == "leaf") return(paste0(formula$kind, ":", formula$name))
  if (formula$type == "op" && length(formula$args) == 1L && formula$args[[1L]]$type == "leaf" &&
      is.na(formula$k)) {
    return(paste0(formula$op, "(", formula$args[[1L]]$kind, ":", formula$args[[1L]]$name, ")"))
  }
  flat <- unlist(formula)
  paste0(names(flat), "=", flat, collapse = "\r")
}

# The copies of gates for each house context: list(defs, house (the copies'
# house events and values), settle(f) (a collected formula under its context,
# with the context's house events as constants and its gates as copies)).
house_copies <- function(defs, contexts, taken) {
  out_defs <- list()
  out_house <- stats::setNames(logical(), character())
  suffixes <- character()
  affected <- list()
  for (k in seq_along(contexts)) {
    differing <- contexts[[k]]
    suffix <- paste0(" ", path_base_mark, k)
    # The copies' names must clash with nothing a model may name.
    while (any(startsWith(taken, paste0(names(differing)[1L], suffix)))) {
      suffix <- paste0(suffix, path_base_mark)
    }
    gates <- gates_reaching(defs, names(differing))
    for (d in defs[vapply(defs, `[[`, "", "name") %in% gates]) {
      out_defs[[length(out_defs) + 1L]] <- rename_definition(d, gates, differing, suffix)
    }
    out_house[paste0(names(differing), suffix)] <- unname(differing)
    suffixes[k] <- suffix
    affected[[k]] <- gates
  }
  context_keys <- vapply(contexts, function(x) paste0(names(x), "=", x, collapse = "\r"), "")
  settle <- function(f) {
    if (!length(f$context)) return(f$formula)
    k <- match(paste0(names(f$context), "=", f$context, collapse = "\r"), context_keys)
    settle_formula(f$formula, affected[[k]], f$context, suffixes[k])
  }
  list(defs = out_defs, house = out_house, settle = settle)
}

# `names`, each made distinct from `taken` (and from the others) by marks.
distinct_from_taken <- function(names, taken) {
  clash <- names %in% taken | duplicated(names)
  while (any(clash)) {
    names[clash] <- paste0(names[clash], path_base_mark)
    clash <- names %in% taken | duplicated(names)
  }
  names
}

# The constraint of the declarative substitutions among `substitutions` as a
# formula element (the AND over each of not(H) or t), or NULL when there is
# none: every path's formula is ANDed with it, as a top event's is.
substitution_constraint <- function(substitutions) {
  declarative <- Filter(function(s) isTRUE(s$declarative) && !isTRUE(s$target), substitutions)
  if (!length(declarative)) return(NULL)
  parts <- lapply(declarative, function(s) {
    not_h <- formula_op("not", list(s$hypothesis))
    if (identical(s$target, FALSE)) not_h else
      formula_op("or", list(not_h, formula_leaf(s$target, "event")))
  })
  if (length(parts) == 1L) parts[[1L]] else formula_op("and", parts)
}

# The analysis form of `tree` (house events set, gates lowered, constants
# propagated) keeping every gate of `root_names` as a node even when another
# root becomes constant: list(tree, roots (their node ids)).
lower_roots <- function(tree, root_names) {
  nodes <- tree$nodes
  is_house <- nodes$op == "house"
  values <- tree$house
  nodes$op[is_house] <- ifelse(values[nodes$name[is_house]], "true", "false")
  roots <- match(root_names, nodes$name)
  lowered <- simplify_nodes_from(nodes, roots)
  tree$nodes <- lowered$nodes
  tree$prepared <- TRUE
  list(tree = tree, roots = lowered$roots)
}

# ---- Expressions of groups of paths ------------------------------------------------

# The pieces of every expression made of the base's nodes: each node that
# more than one node uses, each root, and each node that would nest deeper
# than `max_depth` when inlined, is bound once by a statement `name <- ...`;
# the others are written inline where they are used. list(statement (per
# bound node), symbol (per node; NULL unless bound), value (per node: its
# symbol, or 0 or 1 for a constant), uses (per bound node: the bound nodes
# its statement names), events (per node: the events its statement or
# inline form names directly)).
path_pieces <- function(tree, roots, max_depth = 64L) {
  nodes <- tree$nodes
  n <- length(nodes$op)
  all_args <- unlist(nodes$args, use.names = FALSE)
  uses_count <- tabulate(all_args[all_args > 0L], nbins = n)
  prefix <- paste0(path_base_mark, "g")
  while (any(startsWith(tree$events, prefix))) prefix <- paste0(path_base_mark, prefix)
  event_syms <- lapply(tree$events, as.name)
  bound <- uses_count > 1L
  bound[roots] <- TRUE
  constant <- nodes$op %in% c("true", "false")
  bound[constant] <- FALSE
  exprs <- vector("list", n)
  statement <- vector("list", n)
  symbol <- vector("list", n)
  uses <- vector("list", n)
  events <- vector("list", n)
  depth <- integer(n)
  for (v in seq_len(n)) {
    a <- nodes$args[[v]]
    operands <- vector("list", length(a))
    used <- integer()
    named <- integer()
    d <- 0L
    for (j in seq_along(a)) {
      w <- a[j]
      if (w < 0L) {
        operands[[j]] <- event_syms[[-w]]
        named <- c(named, -w)
      } else if (bound[w]) {
        operands[[j]] <- symbol[[w]]
        used <- c(used, w)
      } else {
        operands[[j]] <- exprs[[w]]
        used <- c(used, uses[[w]])
        named <- c(named, events[[w]])
        d <- max(d, depth[w])
      }
    }
    op <- nodes$op[v]
    exprs[[v]] <- switch(op,
      true = 1,
      false = 0,
      or = chain_call("+", operands, 0),
      and = chain_call("*", operands, 1),
      atleast = as.call(c(list(as.name("vote"), as.numeric(nodes$k[v])), operands)),
      not = as.call(c(list(as.name("not")), operands)),
      xor = balanced_xor(operands))
    depth[v] <- d + if (op == "xor") ceiling(log2(max(length(a), 1L))) else 1L
    uses[[v]] <- unique(used)
    events[[v]] <- unique(named)
    if (!constant[v] && depth[v] > max_depth) bound[v] <- TRUE
    if (bound[v]) {
      symbol[[v]] <- as.name(paste0(prefix, v))
      statement[[v]] <- call("<-", symbol[[v]], exprs[[v]])
      depth[v] <- 0L
    }
  }
  value <- lapply(seq_len(n), function(v) {
    if (constant[v]) return(if (nodes$op[v] == "true") 1 else 0)
    symbol[[v]]
  })
  list(statement = statement, value = value, uses = uses, events = events)
}

# The bound nodes that `from` (bound nodes) need, themselves included, in
# evaluation order, and the events they name: list(nodes, events).
path_reach <- function(pieces, from) {
  marked <- logical(length(pieces$uses))
  frontier <- unique(from)
  while (length(frontier)) {
    marked[frontier] <- TRUE
    following <- unique(unlist(pieces$uses[frontier], use.names = FALSE))
    frontier <- following[!marked[following]]
  }
  nodes <- which(marked)
  list(nodes = nodes, events = sort(unique(unlist(pieces$events[nodes], use.names = FALSE))))
}

# The expression of one path: the AND of its roots (1 when it has none).
path_conjunction <- function(pieces, roots) {
  chain_call("*", pieces$value[roots], 1)
}

# The expression of a group of paths for the probability routine, over the
# events of the base and the address events `bits`: with one path, its
# conjunction; with several, a multiplexer over them, so that the rows that
# set the bits to a path's address (path_address_rows()) give that path's
# probability and one diagram serves the whole group. `sets` are the
# paths' roots. Returns list(expr, events (base event ids)).
path_group_expression <- function(base, sets, bits) {
  pieces <- base$pieces
  node_of <- lapply(sets, function(s) {
    n <- base$roots[s]
    if (is.na(base$constraint)) n else c(n, base$constraint)
  })
  reach <- path_reach(pieces, unlist(node_of, use.names = FALSE))
  leaves <- lapply(node_of, function(n) path_conjunction(pieces, n))
  top <- if (length(leaves) == 1L) leaves[[1L]] else
    multiplexer(lapply(bits, as.name), 1L, seq_along(leaves), leaves)
  statements <- pieces$statement[reach$nodes]
  statements <- statements[!vapply(statements, is.null, NA)]
  expr <- if (length(statements)) as.call(c(list(as.name("{")), statements, list(top))) else top
  list(expr = expr, events = reach$events)
}

# b1 * (the first half) + not(b1) * (the second half), halving again below.
multiplexer <- function(bits, level, which, leaves) {
  if (length(which) == 1L) return(leaves[[which]])
  half <- ceiling(length(which) / 2)
  b <- bits[[level]]
  call("+", call("*", b, multiplexer(bits, level + 1L, which[seq_len(half)], leaves)),
       call("*", call("not", b), multiplexer(bits, level + 1L, which[-seq_len(half)], leaves)))
}

# The number of address events of a multiplexer over n paths.
address_width <- function(n) if (n <= 1L) 0L else as.integer(ceiling(log2(n)))

# The address of each of n paths as a matrix (one row per path, one column
# per address event, values 0 or 1), as multiplexer() reads them.
path_addresses <- function(n) {
  width <- address_width(n)
  out <- matrix(0, n, width)
  mark <- function(level, which) {
    if (length(which) <= 1L) return(invisible())
    half <- ceiling(length(which) / 2)
    out[which[seq_len(half)], level] <<- 1
    mark(level + 1L, which[seq_len(half)])
    mark(level + 1L, which[-seq_len(half)])
  }
  mark(1L, seq_len(n))
  out
}
