# Which sequences of a PSA are failures, and the end states a study reports
# on. A report's "dominant sequences" and its importance must be about
# failures: a sequence of successes only (T-OK, ET13-S001) is usually the
# most frequent of all and has the empty set as its one cut set.
#
# The rule, first that applies:
# 1. the model defines consequences: a pair of initiating event and
#    sequence is a failure when some consequence holds it (the model says
#    which end states it counts);
# 2. its sequences carry an attribute `end-state`: a failure unless the
#    value is a success word (OK, SUCCESS, SAFE, NONE, any case) or empty;
# 3. otherwise, by its paths: a failure when some path to it ends in a
#    failure, that is when the last fork on the path takes the state
#    "failure" (for a last fork of another state, or none: when the last
#    formula the path collects is not a negation, a failure branch asking
#    about its gate and a success branch about the gate's negation). An
#    event tree stops forking once a path's end state is settled, so the
#    last branch taken settles it: T-FB-OK (feedwater fails, feed and bleed
#    and recirculation succeed) is a success, T-FB-FAILS a failure.

# The words of an end-state attribute that mean "no damage".
success_end_states <- c("ok", "success", "safe", "none")

# The pairs of initiating event and sequence that the model's paths reach,
# each with `failure` (logical) and `why` (the rule that decided, one string
# for the whole model).
sequence_outcomes <- function(model) {
  paths <- model$event_paths
  ie <- vapply(paths, function(p) p$initiating_event, "")
  ends <- vapply(paths, `[[`, "", "sequence")
  key <- paste(ie, ends, sep = "\r")
  first <- !duplicated(key)
  pairs <- data.frame(initiating_event = ie[first], sequence = ends[first],
                      stringsAsFactors = FALSE)
  if (length(consequence_names(model))) {
    # Groups hold consequences only (nested or not): the pairs held are those
    # of the consequences.
    held <- vapply(model$consequences, function(k) paste(k$initiating_event, k$sequence,
                                                         sep = "\r"), "")
    pairs$failure <- key[first] %in% held
    return(structure(pairs, why = paste(
      "the model's consequences: a sequence is a failure when a consequence holds it")))
  }
  states <- sequence_end_state_values(model, pairs$sequence)
  if (!all(is.na(states))) {
    pairs$failure <- !is.na(states) & nzchar(states) & !tolower(states) %in% success_end_states
    return(structure(pairs, why = paste(
      "the sequences' attribute end-state: a sequence is a failure unless its end state is",
      "OK, SUCCESS, SAFE or NONE")))
  }
  failed_path <- vapply(paths, path_ends_in_failure, NA)
  pairs$failure <- as.vector(tapply(failed_path, factor(key, levels = key[first]), any))
  structure(pairs, why = paste(
    "the paths: a sequence is a failure when the last fork of a path to it takes the state",
    "failure (or, where that state is neither success nor failure, when the last formula",
    "the path collects is not a negation)"))
}

# The value of each sequence's attribute `end-state` (NA where it has none).
sequence_end_state_values <- function(model, sequences) {
  vapply(sequences, function(s) {
    v <- model$sequence_attributes[[s]][["end-state"]]
    if (is.null(v) || length(v) != 1L) NA_character_ else as.character(v)
  }, "", USE.NAMES = FALSE)
}

# Whether a path ends in a failure: its last fork's state is "failure";
# where that state is another (or there is no fork), its last collected
# formula is not a negation.
path_ends_in_failure <- function(path) {
  last_state <- if (length(path$states)) tolower(path$states[[length(path$states)]]) else ""
  if (last_state %in% c("success", "failure")) return(last_state == "failure")
  if (!length(path$formulas)) return(FALSE)
  last <- path$formulas[[length(path$formulas)]]$formula
  !(identical(last$type, "op") && identical(last$op, "not"))
}

# The model with consequences to study: its own, or, for a model without
# any, one group of consequences per end state (the values of the
# attribute `end-state` that are failures), else one group "FAILURE" of
# every failure sequence; each derived consequence pairs an initiating
# event with a sequence and is named "IE / SEQUENCE". Returns
# list(model, derived (a sentence saying how, or NULL), top (the group or
# consequence a study ranks first: of the groups that no other group
# holds, the most frequent; see top_end_state())).
study_end_states <- function(model, outcomes = sequence_outcomes(model)) {
  if (length(consequence_names(model))) return(list(model = model, derived = NULL))
  failed <- outcomes[outcomes$failure, , drop = FALSE]
  if (!nrow(failed)) return(list(model = model, derived = NULL))
  states <- sequence_end_state_values(model, failed$sequence)
  by_attribute <- !all(is.na(states))
  if (!by_attribute) states <- rep("FAILURE", nrow(failed))
  names <- paste(failed$initiating_event, failed$sequence, sep = " / ")
  model$consequences <- stats::setNames(lapply(seq_len(nrow(failed)), function(i) list(
    initiating_event = failed$initiating_event[i], sequence = failed$sequence[i],
    label = NA_character_, attributes = stats::setNames(character(), character()),
    event_tree = NA_character_)), names)
  model$consequence_groups <- stats::setNames(lapply(unique(states), function(s) list(
    consequences = names[states == s], groups = character(), label = NA_character_,
    attributes = stats::setNames(character(), character()), event_tree = NA_character_)),
    unique(states))
  derived <- if (by_attribute) {
    sprintf(paste("The model defines no consequences: its failure sequences are grouped by their",
                  "attribute end-state into %s."), name_list(unique(states)))
  } else {
    paste("The model defines no consequences and its sequences no end state: its failure",
          "sequences are taken together as the end state FAILURE.")
  }
  list(model = model, derived = derived)
}

# The end state a study ranks first, from the table of consequences():
# the most frequent of the groups that no other group holds, else the
# most frequent consequence.
top_end_state <- function(model, table) {
  candidates <- outer_groups(model)
  if (!length(candidates)) candidates <- names(model$consequences)
  rows <- table[table$consequence %in% candidates & !is.na(table$frequency), , drop = FALSE]
  if (!nrow(rows)) return(candidates[1L])
  rows$consequence[which.max(rows$frequency)]
}

# The groups of consequences that no other group holds (CORE-DAMAGE over
# CD and LERF).
outer_groups <- function(model) {
  groups <- model$consequence_groups
  setdiff(names(groups), unlist(lapply(groups, `[[`, "groups"), use.names = FALSE))
}
