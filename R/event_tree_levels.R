# Event trees that end states start: a consequence or a group of
# consequences with event_tree = T (a level-1 end state starting a level-2
# event tree). T is walked once per initiating event of the end state's
# pairs; its paths keep that initiating event, and their first factor is
# the frequency of the end state's pairs of that initiating event, a
# number the quantification computes from their own paths first (the
# consequence's frequency as the initiating frequency). Validation (the
# event tree exists, no end state reaches itself through such links) is
# the reader's (mef_consequences.R).

# The model with the paths of the event trees its end states start added.
# `fail(name, message)` reports a fault of the walk at end state `name`.
with_level_two_paths <- function(model, fail) {
  starters <- Filter(function(x) !is.na(x$event_tree),
                     c(model$consequences, model$consequence_groups))
  if (!length(starters)) return(model)
  starts <- list()
  for (name in names(starters)) {
    for (ie in unique(consequence_pairs(model, name, "read_mef")$initiating_event)) {
      starts[[length(starts) + 1L]] <- list(
        initiating_event = ie, event_tree = starters[[name]]$event_tree,
        frequency = call("end_state_frequency", name, ie), at = name)
    }
  }
  layer <- list(event_trees = model$event_trees, initiating_events = model$initiating_events,
                sequences = model$sequence_instructions, rules = model$rules)
  test_value <- function(e) {
    evaluate_expression(e, new_evaluation(model$parameters, model_mission_time(model), 1L))
  }
  model$event_paths <- c(model$event_paths, walk_starts(layer, starts, test_value, fail))
  model
}

# Whether `e`, a factor a path collects, is the frequency of an end state
# (as with_level_two_paths() writes it).
is_level_factor <- function(e) is.call(e) && identical(e[[1L]], as.name("end_state_frequency"))

# The frequency of each end state's pairs of one initiating event that the
# factors of `paths` name, for the cases of an analysis: a matrix with one
# row per case and one column per path, 1 for paths that collect none.
# The end states' own paths are quantified with the same cases.
level_factor_rows <- function(model, paths, p, time, house, method, limits, what, rows) {
  out <- matrix(1, nrow = rows, ncol = length(paths))
  seen <- list()
  for (i in seq_along(paths)) {
    for (e in paths[[i]]$factors) {
      if (!is_level_factor(e)) next
      key <- paste(e[[2L]], e[[3L]], sep = "\r")
      if (is.null(seen[[key]])) {
        state <- end_state(model, consequence = e[[2L]], what = what)
        own <- Filter(function(x) identical(x$initiating_event, e[[3L]]), state$paths)
        seen[[key]] <- rep_len(end_state_frequency(model, own, p, time, house, NULL, method,
                                                   limits, what)$freq, rows)
      }
      out[, i] <- out[, i] * seen[[key]]
    }
  }
  out
}
