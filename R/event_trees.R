# Event trees in the model, and the frequencies of their sequences.
#
# A model with event trees (read_mef() of files that hold them, or
# event_tree()) holds, besides its fault tree:
#   event_trees        named list: each event tree (name, functional_events,
#                      branches, initial; mef_event_trees.R)
#   initiating_events  named list: list(event_tree, frequency) per initiating
#                      event (frequency an expression, or NULL)
#   sequence_instructions  named list: the instructions of each sequence
#   rules              named list: list(instructions) per rule
#   event_paths        the paths of the walk (event_tree_walk.R)
#   event_layer        what the paths' formulas are built from: every gate
#                      definition (definitions), the house events' values
#                      (house), and the basic events' plain values (values)
#                      and expressions (expressions)
# A model without event trees has event_trees NULL.

# Adds the event-tree layer read by `reader` to the model `tree`.
with_mef_event_layer <- function(tree, reader, catalog, members, defs, events, groups, house) {
  layer <- mef_event_layer(reader, catalog, members)
  tree$event_layer <- gate_layer(defs, events, groups, house)
  with_event_trees(tree, layer, function(at, message) stop_et_at(reader, at, message),
                   reader$max_walk_steps)
}

# Walks the event trees of `layer` and keeps them and their paths in the
# model; `fail(at, message)` reports faults.
with_event_trees <- function(tree, layer, fail, max_steps = default_max_walk_steps) {
  test_value <- function(e) {
    evaluate_expression(e, new_evaluation(tree$parameters, model_mission_time(tree), 1L))
  }
  tree$event_paths <- walk_event_layer(layer, test_value, fail, max_steps)
  tree$event_trees <- layer$event_trees
  tree$initiating_events <- layer$initiating_events
  tree$sequence_instructions <- layer$sequences
  tree$rules <- layer$rules
  attributes <- Filter(length, layer$sequence_attributes)
  if (length(attributes)) tree$sequence_attributes <- attributes
  tree
}

# The definitions of a model whose files define no gate: one constant gate,
# so that the model is a fault tree like any other.
event_layer_placeholder <- function() {
  list(definition_from_formula("no fault tree", formula_constant(FALSE), identity))
}

has_event_trees <- function(model) length(model$event_trees) > 0L

# ---- The formula of a path, as a fault tree ---------------------------------------

# The fault tree whose top gate `top` is the OR, over `paths`, of the AND of
# each path's collected formulas (TRUE for a path that collects none). A
# formula collected under house-event settings that differ from the model's
# is built over copies of the gates those house events reach, named after
# the settings ("G [h=true]"), so that each formula is evaluated under the
# settings in force when it was collected. The tree carries the model's
# probability data, as read_mef() gives it. Every formula of a sequence or
# path is made here.
sequence_path_tree <- function(model, paths, top, house_override = NULL) {
  data <- model$event_layer
  defs <- data$definitions
  house <- data$house
  if (is.null(house)) house <- stats::setNames(logical(), character())
  # Switches the caller gives replace the model's values; settings made along
  # a path still win over both.
  house <- override_house_values(house, house_override)
  copies <- list()
  made <- character()
  taken <- c(vapply(defs, `[[`, "", "name"), names(house), names(data$values))
  under_settings <- function(f) {
    settings <- f$house
    default <- house[names(settings)]
    default[is.na(default)] <- FALSE
    differing <- settings[settings != default]
    if (length(differing) == 0L) return(f$formula)
    differing <- differing[order(names(differing))]
    suffix <- paste0(" [", paste0(names(differing), "=", tolower(differing), collapse = ", "), "]")
    affected <- gates_reaching(defs, names(differing))
    # A file may name its own gates like the copies: such a suffix is marked.
    while (any(paste0(c(affected, names(differing)), suffix) %in% taken)) {
      suffix <- paste0(suffix, path_base_mark)
    }
    if (!suffix %in% made) {
      made <<- c(made, suffix)
      for (d in defs[vapply(defs, `[[`, "", "name") %in% affected]) {
        copies[[length(copies) + 1L]] <<- rename_definition(d, affected, differing, suffix)
      }
      house[paste0(names(differing), suffix)] <<- unname(differing)
    }
    settle_formula(f$formula, affected, differing, suffix)
  }
  elements <- lapply(paths, function(path) {
    parts <- lapply(path$formulas, under_settings)
    if (length(parts) == 0L) formula_constant(TRUE)
    else if (length(parts) == 1L) parts[[1L]] else formula_op("and", parts)
  })
  root <- if (length(elements) == 1L) elements[[1L]] else formula_op("or", elements)
  while (top %in% taken) top <- paste0(top, "'")
  top_def <- definition_from_formula(top, root, identity, stop_tree)
  tree <- new_fault_tree(reached_definitions(c(defs, copies), top_def), top = top, house = house,
                         labels = model$labels, strict = FALSE)
  # The model's declarative substitutions constrain every sequence as they
  # constrain its top; the others act on the sequence's cut sets.
  tree <- apply_substitution_constraints(tree, model$substitutions)
  tree <- with_model_data(tree, values = data$values, expressions = data$expressions,
                          parameters = model$parameters, mission_time = model$mission_time,
                          ccf_groups = model$ccf_groups, attributes = model$attributes)
  # A formula without events (paths that collect only expressions) is known
  # entirely.
  if (length(tree$events) == 0L) tree$probabilities <- stats::setNames(numeric(), character())
  if (length(model$substitutions)) {
    tree$substitutions <- model$substitutions
    tree$substitution_events <- model$substitution_events
  }
  tree
}

# The definitions that the definition `top` reaches, then `top`: a model's
# files define many fault trees, of which a path asks about a few.
reached_definitions <- function(defs, top) {
  names <- vapply(defs, `[[`, "", "name")
  refs <- lapply(defs, function(d) d$leaves$name[d$leaves$kind %in% c("gate", "any")])
  keep <- logical(length(defs))
  frontier <- top$leaves$name[top$leaves$kind %in% c("gate", "any")]
  while (length(frontier)) {
    hit <- which(names %in% frontier & !keep)
    keep[hit] <- TRUE
    frontier <- unique(unlist(refs[hit], use.names = FALSE))
  }
  c(defs[keep], list(top))
}

# The gates of `defs` that reach any of the house events `houses`.
gates_reaching <- function(defs, houses) {
  names <- vapply(defs, `[[`, "", "name")
  refs <- lapply(defs, function(d) d$leaves$name[d$leaves$kind %in% c("gate", "house", "any")])
  child <- unlist(refs, use.names = FALSE)
  parent <- rep(names, lengths(refs))
  reached <- character()
  frontier <- houses
  while (length(frontier)) {
    up <- setdiff(unique(parent[child %in% frontier]), reached)
    reached <- c(reached, up)
    frontier <- up
  }
  reached
}

# A copy of gate definition `d` for the house settings `differing`: the
# gate, the affected gates it uses and the house events set are renamed.
rename_definition <- function(d, affected, differing, suffix) {
  d$name <- paste0(d$name, suffix)
  leaf <- d$leaves
  renamed <- (leaf$kind %in% c("gate", "any") & leaf$name %in% affected) |
    (leaf$kind %in% c("house", "any") & leaf$name %in% names(differing))
  leaf$name[renamed] <- paste0(leaf$name[renamed], suffix)
  d$leaves <- leaf
  d
}

# A collected formula under the house settings `differing`: the house
# events set become constants, the affected gates their copies.
settle_formula <- function(e, affected, differing, suffix) {
  if (e$type == "leaf") {
    if (e$kind %in% c("house", "any") && e$name %in% names(differing)) {
      return(formula_constant(differing[[e$name]]))
    }
    if (e$kind %in% c("gate", "any") && e$name %in% affected) e$name <- paste0(e$name, suffix)
    return(e)
  }
  if (e$type == "op") e$args <- lapply(e$args, settle_formula, affected, differing, suffix)
  e
}

# ---- Sequences ----------------------------------------------------------------------

# The paths that end in sequence `sequence`, checked to be one.
sequence_paths <- function(model, sequence, what) {
  if (!has_event_trees(model)) {
    stop_bad_argument(sprintf("%s(): the model has no event trees, so no sequence %s.", what,
                              deparse_short(sequence)))
  }
  ends <- vapply(model$event_paths, `[[`, "", "sequence")
  if (!is.character(sequence) || length(sequence) != 1L || is.na(sequence) ||
      !sequence %in% ends) {
    stop_bad_argument(sprintf("%s(): %s is no sequence that the event trees reach; they reach %s.",
                              what, deparse_short(sequence), name_list(unique(ends))))
  }
  model$event_paths[ends == sequence]
}

# The values of the factors (collected expressions) of each path, one row
# per time in `times` (or `rows` rows at the mission time).
path_factor_rows <- function(model, paths, times = NULL, rows = NULL, ev = NULL, levels = TRUE) {
  if (is.null(times)) times <- model_mission_time(model)
  if (is.null(rows)) rows <- length(times)
  if (is.null(ev)) ev <- new_evaluation(model$parameters, times, rows)
  # An expression met on several paths (the initiating event's frequency, an
  # instruction before a fork) is one quantity: evaluated once, so that a
  # sampled one has one value per sample for all paths.
  factors <- lapply(paths, `[[`, "factors")
  flat <- unlist(factors, recursive = FALSE, use.names = FALSE)
  owner <- rep(seq_along(paths), lengths(factors))
  level <- vapply(flat, is_level_factor, NA, USE.NAMES = FALSE)
  flat <- flat[!level]
  owner <- owner[!level]
  out <- matrix(1, nrow = ev$rows, ncol = length(paths))
  # The frequencies of end states that start event trees, with the model's
  # own probabilities (path_values() takes them for its cases itself).
  if (levels && length(paths) > 0L && any(level)) {
    out <- level_factor_rows(model, paths, NULL, if (length(unique(ev$time)) > 1L) ev$time,
                             NULL, "auto", probability_limits("sequences", 1e6, 1e7),
                             "sequences", ev$rows)
  }
  if (!length(flat)) return(out)
  keys <- expression_keys(flat)
  distinct <- which(!duplicated(keys))
  values <- matrix(0, nrow = ev$rows, ncol = length(distinct))
  for (j in seq_along(distinct)) {
    value <- rep_len(evaluate_expression(flat[[distinct[j]]], ev), ev$rows)
    if (anyNA(value) || any(value < 0)) {
      stop_negative_factor(paths[[owner[distinct[j]]]], flat[[distinct[j]]], value, ev)
    }
    values[, j] <- value
  }
  column <- match(keys, keys[distinct])
  for (i in seq_along(flat)) out[, owner[i]] <- out[, owner[i]] * values[, column[i]]
  out
}

# expression_key() of each of the expressions `exprs`, the numbers (most
# factors: an initiating event's frequency) all at once. 17 significant
# digits tell every two doubles apart; adding 0 makes -0 the key of 0.
expression_keys <- function(exprs) {
  number <- vapply(exprs, is.numeric, NA, USE.NAMES = FALSE) & lengths(exprs) == 1L
  keys <- character(length(exprs))
  keys[number] <- sprintf("%.17g", as.double(unlist(exprs[number], use.names = FALSE)) + 0)
  keys[!number] <- vapply(exprs[!number], expression_key, "", USE.NAMES = FALSE)
  keys
}

# A text that two expressions share when they are the same: a number is
# its value, anything else its deparsed form.
expression_key <- function(e) {
  if (is.numeric(e) && length(e) == 1L) return(format(e, digits = 17L))
  paste(deparse(e, width.cutoff = 500L), collapse = " ")
}

# An expression that a path collects (its initiating event's frequency
# first) evaluated to a negative number or NA: frequencies and the factors
# of paths are at least 0.
stop_negative_factor <- function(path, e, value, ev) {
  i <- which(is.na(value) | value < 0)[1L]
  time <- rep_len(ev$time, length(value))[i]
  stop_brackmoor("bad_probabilities", sprintf(paste(
    "the paths of initiating event %s in event tree %s collect %s, which is %s at mission time",
    "%s h; an initiating event's frequency and the expressions a path collects are at least 0."),
    path$initiating_event, path$event_tree,
    if (is.numeric(e)) "a constant" else deparse_short(e), format(value[i]), format(time)),
    list(initiating_event = path$initiating_event, time = time))
}

# The model with the gate `top` of its event trees' fault trees as its top
# event, its event trees kept: for showing one fault tree of a model whose
# event trees ask about several.
model_for_top <- function(model, top, what) {
  data <- model$event_layer
  names <- vapply(data$definitions, `[[`, "", "name")
  if (is.null(data) || !is.character(top) || length(top) != 1L || !top %in% names) {
    stop_bad_argument(sprintf("%s(): top must name a gate of the model's fault trees%s.", what,
                              if (length(model$top_gates)) paste0(", e.g. ",
                                name_list(model$top_gates, 10L)) else ""))
  }
  i <- match(top, names)
  defs <- reached_definitions(data$definitions[-i], data$definitions[[i]])
  tree <- new_fault_tree(defs, top = top, house = data$house, labels = model$labels,
                         strict = FALSE)
  tree <- apply_substitution_constraints(tree, model$substitutions)
  tree <- with_model_data(tree, values = data$values, expressions = data$expressions,
                          parameters = model$parameters, mission_time = model$mission_time,
                          ccf_groups = model$ccf_groups, attributes = model$attributes)
  kept <- setdiff(names(model), c(names(tree), "top_gates", "prepared", "constraints"))
  tree[kept] <- model[kept]
  tree
}
