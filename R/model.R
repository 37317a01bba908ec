# The model behind every analysis: a fault tree (its node table and house
# events) with what is known of its basic events' probabilities. It is a
# list of class "fault_tree":
#   top, events, gates, nodes  the tree (tree_nodes.R)
#   house                      named logical: the house events and their values
#   probabilities              named numeric, one per event (NA where unknown),
#                              or NULL when nothing is known: the values at the
#                              mission time (for an event with an expression,
#                              its point value there, deviates at their mean)
#   labels                     named character: descriptions of gates and
#                              events (from MEF files), or NULL
# Models read from MEF files (read_mef()) also hold:
#   expressions                named list: for each basic event whose
#                              probability is an expression rather than a
#                              number, that expression (mef_expressions.R: an
#                              R call over parameter("id"), mission_time(),
#                              arithmetic, the time-dependent forms and the
#                              random deviates)
#   parameters                 named list: the expression of each parameter
#                              (also the distribution and factors of each CCF
#                              group, named "<group> distribution",
#                              "<group> factor <k>" and "<group> level <k>")
#   mission_time               hours: the model's own, else the one given to
#                              read_mef(), else 8760; NULL for trees built by
#                              fault_tree() (evaluated as 8760)
#   ccf_groups                 named list, one per CCF group: its model, its
#                              members (now OR gates) and the events made for it
#   attributes                 named list: the attributes (name = value) of
#                              gates and events that have them
#   components                 named list: the basic events defined in each
#                              component (by its path), or NULL
#   definitions                data frame: where each definition read stands
#                              (mef_write_places.R), for write_mef()
#   substitutions              list, when the files have substitutions: each as
#                              read (mef_substitutions.R); the declarative ones
#                              are already constraints on the top, the others
#                              act on cut sets (substitution_events: the data
#                              of the target events the tree lacks)
#   alignments                 named list, when the files have alignments: the
#                              phases of each, with their house events
#                              (mef_phases.R)
#   top_gates                  the top gates of a model read without top =
#                              from files of several fault trees (or whose
#                              event trees ask about several), or none
#                              (character(0)) from files that define no gate:
#                              the model has no top of its own; its
#                              sequences are analysed, or one fault tree
#                              read with top = (or model_for_top()). Such a
#                              model keeps every gate in event_layer.
# Analyses never read these fields for probabilities: they ask
# probability_rows() for a matrix of cases and hand it to a routine wrapper;
# what the model itself knows is evaluated by event_probability_rows().

# The mission time used when a model sets none (hours: a year).
default_mission_time <- 8760

# Builds the model from gate definitions. `house` gives house events and
# their values; `probabilities` are matched to the events (with `strict`, for
# definitions the user wrote as one tree: a name that is no basic event of
# the definitions, or a house event that no gate uses, is an error, and the
# gates left out by the choice of `top` are named in a warning; a model file
# holds many trees and CCF members, of which a top leaves most out).
# `declared` names the events the front end knows of (NULL: it declares
# none); an event outside it that only one input uses is taken with a warning.
# A front end that has the tree_structure() of its definitions passes it as
# `built` (and no `defs`).
new_fault_tree <- function(defs, top = NULL, probabilities = NULL, house = NULL,
                           labels = NULL, strict = TRUE, declared = NULL, built = NULL) {
  if (is.null(house)) house <- stats::setNames(logical(), character())
  structure <- if (is.null(built)) tree_structure(defs, top = top, house_names = names(house)) else
    built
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
  if (strict) warn_dropped_gates(structure)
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

# Adds what an MEF model knows of its events to `tree`: plain `values` and
# `expressions` (named by event), `parameters`, the `mission_time` and the
# rest as fields; `probabilities` become the values at the mission time.
with_model_data <- function(tree, values, expressions, parameters, mission_time, ccf_groups,
                            attributes, evaluate = TRUE) {
  tree$expressions <- expressions[intersect(names(expressions), tree$events)]
  tree$parameters <- parameters
  tree$mission_time <- mission_time
  tree$ccf_groups <- ccf_groups
  tree$attributes <- attributes
  tree$probabilities <- stats::setNames(unname(values[tree$events]), tree$events)
  # A caller that evaluates the rows itself keeps the plain values only (NA
  # for events with an expression).
  if (!evaluate) return(tree)
  at_mission_time <- event_probability_rows(tree)
  tree$probabilities <- stats::setNames(as.vector(at_mission_time), tree$events)
  if (all(is.na(tree$probabilities))) tree$probabilities <- NULL
  tree
}

# What the model knows of its events' probabilities, as a matrix with one
# column per event (tree$events) and one row per time in `times` (hours;
# NULL: the model's mission time), or, with `n`, one row per sample drawn from
# the events' uncertainty distributions at one time (with R's current random
# stream; each parameter is drawn once per row, so every event using it sees
# the same value; with `lhs`, each deviate's draws are stratified, a Latin
# hypercube within the n rows). NA where the model knows nothing. A probability given as a
# plain number is the same in every row. A value outside [0, 1] is an error
# of class brackmoor_bad_probabilities naming the event and the time (fields
# `event`, `time`).
event_probability_rows <- function(tree, times = NULL, n = NULL, lhs = FALSE) {
  if (is.null(times)) times <- model_mission_time(tree)
  times <- check_mission_time(times, "the mission times")
  if (!is.null(n)) {
    if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0 || n != floor(n)) {
      stop_bad_argument("the number of samples n must be one whole number, at least 0.")
    }
    if (length(times) != 1L) {
      stop_bad_argument("samples are drawn at one mission time; give one time with n.")
    }
  }
  rows <- if (!is.null(n)) as.integer(n) else length(times)
  events <- tree$events
  p <- tree$probabilities
  if (is.null(p)) p <- stats::setNames(rep(NA_real_, length(events)), events)
  expressions <- tree$expressions[intersect(names(tree$expressions), events)]
  plain <- setdiff(events, names(expressions))
  check_event_probability(plain, p[plain], times[1L], NULL)
  out <- matrix(rep(unname(p[events]), each = rows), nrow = rows, ncol = length(events),
                dimnames = list(NULL, events))
  if (length(expressions) == 0L || rows == 0L) return(out)
  uniforms <- if (!is.null(n)) function(k) sample_uniforms(k, lhs)
  ev <- new_evaluation(tree$parameters, times, rows, uniforms)
  for (event in names(expressions)) {
    out[, event] <- tryCatch(evaluate_expression(expressions[[event]], ev),
                             brackmoor_mef_error = function(e) stop_brackmoor("mef", sprintf(
                               "basic event %s: %s", event, conditionMessage(e)),
                               list(event = event)))
  }
  # One check of all the values; the first bad one is reported with its
  # expression.
  values <- out[, names(expressions), drop = FALSE]
  bad <- is.na(values) | values < 0 | values > 1
  if (any(bad)) {
    event <- colnames(values)[which(colSums(bad) > 0)[1L]]
    check_event_probability(rep(event, rows), values[, event], ev$time, expressions[[event]],
                            sampled = !is.null(n))
  }
  out
}

# Values of events (`event` names them, one per value) at mission times
# `time`: NA is allowed where no expression made it, anything else outside
# [0, 1] is an error naming the event and the time.
check_event_probability <- function(event, value, time, expression, sampled = FALSE) {
  bad <- which((!is.null(expression) & is.na(value)) | (!is.na(value) & (value < 0 | value > 1)))
  if (length(bad) == 0L) return(invisible())
  i <- bad[1L]
  time <- rep_len(time, length(value))[i]
  stop_brackmoor("bad_probabilities", sprintf(paste(
    "the probability of basic event %s is %s at mission time %s h%s; probabilities lie in",
    "[0, 1].%s"), event[i], format(value[i]), format(time),
    if (sampled) sprintf(" (sample %d)", i) else "",
    if (is.null(expression)) "" else paste0(" Check its expression, ", deparse_short(expression),
                                            ".")),
    list(event = event[i], time = time))
}

# The parameters a model made for its CCF groups (distribution and factors).
ccf_parameter_ids <- function(tree) {
  groups <- names(tree$ccf_groups)
  ids <- names(tree$parameters)
  ids[sub(" (distribution|factor [0-9]+|level [0-9]+)$", "", ids) %in% groups &
        grepl(" (distribution|factor [0-9]+|level [0-9]+)$", ids)]
}

model_mission_time <- function(tree) {
  if (is.null(tree$mission_time)) default_mission_time else tree$mission_time
}

# The probability matrix of an analysis: one row per case, one column per
# event of `tree` (in the order of tree$events). `p` as the user gave it
# (a named vector, or a matrix or data frame with one column per event)
# replaces the model's own probabilities; without `p` they are used, one row
# per mission time in `times` (NULL: the model's mission time), and every
# event must have one. A `p` that names only some events overrides just those
# (override_rows()).
probability_rows <- function(tree, p = NULL, what = "probability", times = NULL) {
  events <- tree$events
  if (!is.null(p) && !is.null(times)) {
    stop_bad_argument(sprintf(paste(
      "%s(): time evaluates the model's own probabilities; with p given, give one row of p",
      "per case instead."), what))
  }
  if (is.null(p)) {
    # A tree without basic events is a constant, which needs no probabilities.
    if (is.null(tree$probabilities) && length(tree$expressions) == 0L && length(events) > 0L) {
      stop_bad_probabilities(sprintf(paste(
        "%s(): the tree carries no probabilities; give them as p, a vector",
        "named by event (or a matrix or data frame with one column per event)."), what))
    }
    p <- event_probability_rows(tree, times)
    unknown <- events[colSums(is.na(p)) > 0]
    if (length(unknown) > 0) {
      stop_bad_probabilities(sprintf(paste(
        "%s(): the tree gives no probability for %s; give p for every event,",
        "or add the missing values to the model."), what, name_list(unknown)))
    }
  } else {
    return(override_rows(tree, p, what))
  }
  probability_matrix(p, events, what)
}

# ---- Cases that override some events ----------------------------------------

# The rows of the cases `p` (a named vector, or a matrix or data frame of
# cases) laid over the model's own probabilities: the events that `p` names
# take its values, the others the model's. The non-numeric columns of a data
# frame that name no event identify the cases; they are kept in the
# attribute "case_ids" (a data frame) for the result. Every event must end up
# with a probability.
override_rows <- function(tree, p, what) {
  events <- tree$events
  ids <- NULL
  if (is.data.frame(p)) {
    is_id <- !vapply(p, is.numeric, TRUE) & !names(p) %in% events
    if (any(is_id)) {
      ids <- p[is_id]
      rownames(ids) <- NULL
      p <- p[!is_id]
    }
  }
  given <- if (is.null(dim(p))) names(p) else colnames(p)
  given <- intersect(given, events)
  cases <- probability_matrix(p, given, what)
  base <- event_probability_rows(tree)[1L, events]
  rows <- matrix(rep(unname(base), each = nrow(cases)), nrow = nrow(cases), ncol = length(events),
                 dimnames = list(rownames(cases), events))
  rows[, given] <- cases
  unknown <- events[colSums(is.na(rows)) > 0]
  if (length(unknown) > 0) {
    stop_bad_probabilities(sprintf(paste(
      "%s(): no probability for %s: the model gives none, so p must."),
      what, name_list(unknown)))
  }
  attr(rows, "case_ids") <- ids
  rows
}
