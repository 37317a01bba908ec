# The model behind every analysis: a fault tree (its node table and house
# events) with what is known of its basic events' probabilities. It is a
# list of class "fault_tree":
#   top, events, gates, nodes  the tree (tree_nodes.R)
#   house                      named logical: the house events and their values
#   probabilities              named numeric, one per event (NA where unknown),
#                              or NULL when nothing is known
#   labels                     named character: descriptions of gates and
#                              events (from MEF files), or NULL
#   mission_time               the time at which the model's probabilities are
#                              evaluated by default (hours), or NULL
# Analyses never read these fields for probabilities: they ask
# probability_rows() for a matrix of cases and hand it to a routine wrapper;
# what the model itself knows is evaluated by event_probability_rows().

# Builds the model from gate definitions. `house` gives house events and
# their values; `probabilities` are matched to the events (with `strict`, a
# name that is no basic event of the definitions, or a house event that no
# gate uses, is an error). `declared` names the events the front end knows
# of (NULL: it declares none); an event outside it that only one input uses
# is taken with a warning, as is every gate left out by the choice of `top`.
new_fault_tree <- function(defs, top = NULL, probabilities = NULL, house = NULL,
                           labels = NULL, strict = TRUE, declared = NULL) {
  if (is.null(house)) house <- stats::setNames(logical(), character())
  structure <- tree_structure(defs, top = top, house_names = names(house))
  if (strict) check_house_used(names(house), structure$all_house)
  values <- stats::setNames(house[structure$house_events], structure$house_events)
  values[is.na(values)] <- FALSE
  tree <- structure(list(
    top = structure$top,
    events = structure$events,
    probabilities = match_probabilities(probabilities, structure, strict),
    gates = structure$gates,
    nodes = structure$nodes,
    house = values,
    labels = labels
  ), class = "fault_tree")
  warn_dropped_gates(structure)
  if (!is.null(declared)) warn_undeclared_events(structure, declared)
  tree
}

# The probabilities of the tree's events, in the order of its events.
match_probabilities <- function(probabilities, structure, strict) {
  if (is.null(probabilities)) return(NULL)
  given <- names(probabilities)
  on_gate <- given %in% structure$all_gates
  if (any(on_gate)) {
    stop_tree(paste0("a probability is given for ", given[on_gate][1L],
                     ", which is a gate, not a basic event."))
  }
  unknown <- !given %in% structure$all_events
  if (strict && any(unknown)) {
    stop_tree(paste0("a probability is given for ", given[unknown][1L],
                     ", which is not a basic event of the tree."))
  }
  p <- unname(probabilities[match(structure$events, given)])
  stats::setNames(as.numeric(p), structure$events)
}

# What the model knows of its events' probabilities, as a matrix with one
# column per event (tree$events) and one row per time in `times` (hours;
# NULL: the model's mission time), or, with `n`, one row per sample drawn from
# the events' uncertainty distributions at one time (with R's current random
# stream). NA where the model knows nothing. A probability given as a plain
# number is the same in every row.
event_probability_rows <- function(tree, times = NULL, n = NULL) {
  rows <- if (!is.null(n)) n else max(1L, length(times))
  p <- tree$probabilities
  if (is.null(p)) p <- stats::setNames(rep(NA_real_, length(tree$events)), tree$events)
  matrix(p[tree$events], nrow = rows, ncol = length(tree$events), byrow = TRUE,
         dimnames = list(NULL, tree$events))
}

# The probability matrix of an analysis: one row per case, one column per
# event of `tree` (in the order of tree$events). `p` as the user gave it
# (a named vector, or a matrix or data frame with one column per event)
# replaces the model's own probabilities; without `p` they are used, and
# every event must have one.
probability_rows <- function(tree, p = NULL, what = "probability") {
  events <- tree$events
  if (is.null(p)) {
    p <- tree$probabilities
    if (is.null(p)) {
      stop_bad_probabilities(sprintf(paste(
        "%s(): the tree carries no probabilities; give them as p, a vector",
        "named by event (or a matrix or data frame with one column per event)."), what))
    }
    unknown <- events[is.na(p[events])]
    if (length(unknown) > 0) {
      stop_bad_probabilities(sprintf(paste(
        "%s(): the tree gives no probability for %s; give p for every event,",
        "or add the missing values to the model."), what, name_list(unknown)))
    }
    p <- p[events]
  }
  probability_matrix(p, events, what)
}
