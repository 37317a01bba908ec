#' Build an event tree in R
#'
#' Makes the model of an event tree without an MEF file: an initiating event
#' and its frequency, the functional events (each asking whether the top
#' gate of a fault tree fails), and a table of paths. The result is the same
#' kind of model as [read_mef()] gives for files with event trees, so that
#' [sequences()], the analyses with `sequence =`, and `plot()` work alike.
#'
#' Each row of `paths` is one path through the tree: a column per
#' functional event holds its state on that path, and the column `sequence`
#' names the sequence the path ends in. A state `"success"` collects the
#' negation of the functional event's gate, `"failure"` the gate itself;
#' `NA` (or `""`) means the path does not fork there (a bypass); any other
#' state forks without collecting a formula. Paths that share their states
#' up to a functional event share the branch up to it; where one of them
#' forks, all of them must.
#'
#' @param fault_trees A `fault_tree` (from [fault_tree()]) or a list of
#'   them: the trees whose gates the functional events ask about. Their
#'   probabilities and house events are the model's.
#' @param initiating_event The initiating event's name.
#' @param frequency Its frequency (per year, say): one non-negative number.
#' @param functional_events A character vector naming, for each functional
#'   event in order, the gate it asks about; its names are the functional
#'   events' names (unnamed: named after the gates).
#' @param paths A data frame with one column per functional event and a
#'   column `sequence`, see Details.
#' @param name The event tree's name.
#' @param model A model made by `event_tree()` (or [read_mef()]) to add
#'   this event tree and initiating event to, instead of `fault_trees`.
#' @return A `fault_tree` model with event trees (fields `event_trees`,
#'   `initiating_events` and the paths of its sequences); its own top gate
#'   is the gate of the first functional event.
#' @seealso Guides: `vignette("event-trees", package = "brackmoor")`.
#' @examples
#' trees <- list(
#'   fault_tree(RPS ~ rod_a * rod_b + breaker,
#'              probabilities = c(rod_a = 0.01, rod_b = 0.01, breaker = 1e-3)),
#'   fault_tree(ECCS ~ pump_a * pump_b + valve,
#'              probabilities = c(pump_a = 0.05, pump_b = 0.05, valve = 1e-3)))
#' paths <- data.frame(RPS = c("success", "success", "failure"),
#'                     ECCS = c("success", "failure", NA),
#'                     sequence = c("OK", "CORE-DAMAGE", "ATWS"))
#' model <- event_tree(trees, "LOCA", 1e-3, c(RPS = "RPS", ECCS = "ECCS"), paths)
#' sequences(model)
#' cut_sets(model, sequence = "CORE-DAMAGE")
#' @export
event_tree <- function(fault_trees = NULL, initiating_event, frequency = 1, functional_events,
                       paths, name = paste0(initiating_event, "-tree"), model = NULL) {
  what <- "event_tree"
  check_name <- function(x, arg) {
    if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
      stop_bad_argument(sprintf("%s(): %s must be one name (a string).", what, arg))
    }
  }
  check_name(initiating_event, "initiating_event")
  check_name(name, "name")
  if (!is.numeric(frequency) || length(frequency) != 1L || is.na(frequency) || frequency < 0 ||
      !is.finite(frequency)) {
    stop_bad_argument("event_tree(): frequency must be one non-negative number.")
  }
  if (is.null(model)) {
    model <- model_from_fault_trees(fault_trees, functional_events)
  } else {
    check_tree(model, what)
    if (!is.null(fault_trees)) {
      stop_bad_argument("event_tree(): give fault_trees or model, not both.")
    }
    if (is.null(model$event_layer)) {
      stop_bad_argument("event_tree(): model must be a model with event trees.")
    }
  }
  if (!is.character(functional_events) || length(functional_events) == 0L ||
      anyNA(functional_events)) {
    stop_bad_argument("event_tree(): functional_events must name a gate per functional event.")
  }
  fe_names <- names(functional_events)
  if (is.null(fe_names)) fe_names <- unname(functional_events)
  fe_names[!nzchar(fe_names)] <- functional_events[!nzchar(fe_names)]
  if (anyDuplicated(fe_names)) stop_bad_argument("event_tree(): a functional event is named twice.")
  gates <- vapply(model$event_layer$definitions, `[[`, "", "name")
  unknown <- setdiff(functional_events, gates)
  if (length(unknown)) {
    stop_bad_argument(sprintf("event_tree(): %s is no gate of the fault trees.",
                              name_list(unknown)))
  }
  if (name %in% names(model$event_trees)) {
    stop_bad_argument(sprintf("event_tree(): the model has an event tree %s already.", name))
  }
  if (initiating_event %in% names(model$initiating_events)) {
    stop_bad_argument(sprintf("event_tree(): the model has an initiating event %s already.",
                              initiating_event))
  }
  gate_of <- stats::setNames(unname(functional_events), fe_names)
  initial <- paths_to_branch(check_paths(paths, fe_names), fe_names, gate_of)
  sequences <- unique(as.character(paths$sequence))
  layer <- list(
    event_trees = c(model$event_trees, stats::setNames(list(list(
      name = name, functional_events = fe_names, branches = list(), initial = initial)), name)),
    initiating_events = c(model$initiating_events, stats::setNames(list(list(
      event_tree = name, frequency = as.double(frequency))), initiating_event)),
    sequences = c(model$sequence_instructions,
                  stats::setNames(rep(list(list()), length(sequences)), sequences)),
    rules = model$rules)
  layer$sequences <- layer$sequences[!duplicated(names(layer$sequences))]
  with_event_trees(model, layer, function(at, message) {
    stop_bad_argument(paste("event_tree():", message))
  })
}

# The model of the fault trees (one or a list): their gates, probabilities
# and house events, with the first functional event's gate as its top.
model_from_fault_trees <- function(fault_trees, functional_events) {
  if (inherits(fault_trees, "fault_tree")) fault_trees <- list(fault_trees)
  if (!is.list(fault_trees) || length(fault_trees) == 0L ||
      !all(vapply(fault_trees, inherits, NA, "fault_tree"))) {
    stop_bad_argument("event_tree(): fault_trees must be a fault_tree or a list of them.")
  }
  defs <- list()
  values <- numeric()
  house <- stats::setNames(logical(), character())
  for (tree in fault_trees) {
    check_tree(tree, "event_tree")
    defs <- c(defs, tree_definitions(tree))
    if (!is.null(tree$probabilities)) values[tree$events] <- tree$probabilities[tree$events]
    house[names(tree$house)] <- tree$house
  }
  names <- vapply(defs, `[[`, "", "name")
  twice <- unique(names[duplicated(names)])
  for (g in twice) {
    same <- defs[names == g]
    if (!all(vapply(same[-1L], identical, NA, same[[1L]]))) {
      stop_bad_argument(sprintf("event_tree(): gate %s is defined differently in two fault trees.", g))
    }
  }
  defs <- defs[!duplicated(names)]
  top <- if (is.character(functional_events) && length(functional_events) &&
             functional_events[1L] %in% names) functional_events[1L] else names[1L]
  model <- new_fault_tree(defs, top = top, probabilities = if (length(values)) values,
                          house = house, strict = FALSE)
  model$event_layer <- list(definitions = defs, house = house, values = values,
                            expressions = list())
  model
}

# The gate definitions of a tree, from its node table.
tree_definitions <- function(tree) {
  nodes <- tree$nodes
  element <- function(v) {
    op <- nodes$op[v]
    if (op %in% c("true", "false")) return(formula_constant(op == "true"))
    args <- lapply(nodes$args[[v]], function(a) {
      if (a < 0L) return(formula_leaf(tree$events[-a], "event"))
      if (nodes$named[a]) return(formula_leaf(nodes$name[a], "gate"))
      if (nodes$op[a] == "house") return(formula_leaf(nodes$name[a], "house"))
      element(a)
    })
    formula_op(op, args, nodes$k[v], nodes$k_max[v])
  }
  lapply(which(nodes$named), function(v) {
    definition_from_formula(nodes$name[v], element(v), identity, stop_tree)
  })
}

check_paths <- function(paths, fe_names) {
  if (!is.data.frame(paths) || nrow(paths) == 0L || !"sequence" %in% names(paths)) {
    stop_bad_argument(
      "event_tree(): paths must be a data frame with a row per path and a column sequence.")
  }
  missing <- setdiff(fe_names, names(paths))
  if (length(missing)) {
    stop_bad_argument(sprintf("event_tree(): paths has no column for %s.", name_list(missing)))
  }
  seqs <- as.character(paths$sequence)
  if (anyNA(seqs) || any(!nzchar(seqs))) {
    stop_bad_argument("event_tree(): every path needs the name of its sequence.")
  }
  out <- lapply(paths[fe_names], function(x) {
    x <- as.character(x)
    x[!is.na(x) & !nzchar(x)] <- NA
    x
  })
  out <- as.data.frame(out, stringsAsFactors = FALSE, optional = TRUE)
  names(out) <- fe_names
  out$sequence <- seqs
  out
}

# The branch of the rows `rows` of `paths` from functional event `j` on.
paths_to_branch <- function(paths, fe_names, gate_of, rows = seq_len(nrow(paths)), j = 1L) {
  if (j > length(fe_names)) {
    if (length(rows) > 1L) {
      stop_bad_argument(sprintf(
        "event_tree(): paths %s take the same states everywhere; each path is one row.",
        paste(rows, collapse = ", ")))
    }
    return(list(instructions = list(), end = list(type = "sequence",
                                                  name = paths$sequence[rows])))
  }
  fe <- fe_names[j]
  states <- paths[[fe]][rows]
  if (all(is.na(states))) return(paths_to_branch(paths, fe_names, gate_of, rows, j + 1L))
  if (anyNA(states)) {
    stop_bad_argument(sprintf(paste(
      "event_tree(): paths %s share their states up to %s, where some fork and some do not;",
      "give each of them a state for %s."), paste(rows, collapse = ", "), fe, fe))
  }
  gate <- formula_leaf(gate_of[[fe]], "gate")
  list(instructions = list(), end = list(
    type = "fork", functional_event = fe,
    paths = lapply(unique(states), function(s) {
      branch <- paths_to_branch(paths, fe_names, gate_of, rows[states == s], j + 1L)
      collect <- switch(s,
        success = list(list(type = "collect_formula", formula = formula_op("not", list(gate)))),
        failure = list(list(type = "collect_formula", formula = gate)),
        list())
      branch$instructions <- c(collect, branch$instructions)
      list(state = s, branch = branch)
    })))
}
