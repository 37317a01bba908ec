# The study of a PSA model (event trees over fault trees), for report():
# the whole model described, the consequences' frequencies first, the
# dominant failure sequences with their plant-level cut sets, importance on
# the top end state, the uncertainty of the end states' frequencies and,
# for a model whose probabilities change in time, the frequency over the
# mission time and the SIL figures of its fault trees. As in study.R, every
# figure is the output of one of the package's analyses, and a part that
# cannot be computed holds the reason.

# How many sequences a report studies in detail (cut sets), and how many
# fault trees its SIL table lists at most.
psa_dominant_sequences <- 3L
psa_sil_trees <- 20L

# The parts of a PSA study that `sections` asks for, progress named after
# each (see study_results() for the fault-tree study):
#   "model"        the whole model and its event trees (drawn by the template);
#   "top_event"    consequences and their frequencies; time and SIL;
#   "sequences"    the sequences, failures ranked, and the dominant ones;
#   "cut_sets"     the plant-level cut sets of the dominant failure sequences;
#   "importance"   importance on the top end state;
#   "uncertainty"  the uncertainty of the end states' frequencies.
study_psa_results <- function(model, sections, n, samples, time, seed, distributions, max_sets,
                              cutoff, files = NULL, left_out = character(),
                              progress = function(...) NULL) {
  out <- list(sections = sections, n = n, created = format(Sys.time(), "%Y-%m-%d %H:%M"),
              version = as.character(utils::packageVersion("brackmoor")))
  progress("the sequences and their end states")
  table <- study_part(list(value = sequences(model)))
  outcomes <- sequence_outcomes(model)
  ends <- study_end_states(model, outcomes)
  model <- ends$model
  psa <- list(outcome_rule = attr(outcomes, "why"), derived = ends$derived, cutoff = cutoff)
  if ("model" %in% sections) {
    progress("the model")
    psa$model <- psa_model_description(model, table$value, outcomes, files, left_out)
  }
  if (length(consequence_names(model))) {
    progress("the consequences")
    psa$consequences <- study_part(list(value = consequences(model)))
    if (is.null(psa$consequences$error)) {
      psa$top <- top_end_state(model, psa$consequences$value)
    }
  }
  if ("top_event" %in% sections && model_probabilities_change_in_time(model)) {
    progress("time and SIL")
    psa$time <- study_part(psa_time(model, psa$top, time))
  }
  if (any(c("sequences", "cut_sets") %in% sections) && is.null(table$error)) {
    progress("the dominant failure sequences")
    psa$sequences <- study_part(psa_sequences(model, table$value, outcomes, n, cutoff, max_sets,
                                              "cut_sets" %in% sections))
  } else if (!is.null(table$error)) {
    psa$sequences <- table
  }
  if ("importance" %in% sections) {
    progress("importance")
    psa$importance <- if (is.null(psa$top)) list(error = paste(
      "No failure sequence: no end state to rank the events on.")) else
        study_part(list(value = importance(model, consequence = psa$top), on = psa$top))
  }
  if ("uncertainty" %in% sections) {
    progress("uncertainty")
    psa$uncertainty <- psa_uncertainty(model, psa$top, samples, seed, distributions)
  }
  out$psa <- psa
  out
}

# ---- The model -------------------------------------------------------------

# What the whole model holds: its fault trees, gates, events, CCF groups,
# initiating events (with their frequencies), event trees, sequences and
# consequences, as tables.
psa_model_description <- function(model, table, outcomes, files, left_out) {
  d <- model$definitions
  gates <- d$name[d$kind == "gate"]
  basic <- union(d$name[d$kind == "basic"],
                 unlist(lapply(model$ccf_groups, `[[`, "members"), use.names = FALSE))
  fault_trees <- unique(d$scope[d$kind == "gate" & nzchar(d$scope)])
  sequences <- unique(outcomes$sequence)
  counts <- data.frame(item = c(
    "fault trees", "gates", "basic events", "house events", "CCF groups", "parameters",
    "initiating events", "event trees", "sequences",
    "failure sequences (pairs of initiating event and sequence)",
    "consequences", "consequence groups", "mission time (h)"),
    value = c(
      sprintf("%d (%s), asked about through %d top gates", length(fault_trees),
              name_list(fault_trees, 10L), length(model$top_gates)),
      format_count(length(gates)), format_count(length(basic)),
      format_count(length(model$event_layer$house)), format_count(length(model$ccf_groups)),
      format_count(sum(d$kind == "parameter")), format_count(length(model$initiating_events)),
      format_count(length(model$event_trees)), format_count(length(sequences)),
      sprintf("%s of %s", format_count(sum(outcomes$failure)), format_count(nrow(outcomes))),
      format_count(length(model$consequences)), format_count(length(model$consequence_groups)),
      format(model_mission_time(model))),
    stringsAsFactors = FALSE)
  list(counts = counts, initiating_events = psa_initiating_events(model, table),
       event_trees = psa_event_trees(model), groups = psa_groups(model),
       consequences = length(model$consequences),
       files = files, left_out = left_out, labels = length(model$labels))
}

# Each initiating event: the event tree it starts, its frequency as
# declared (evaluated; NA when it has none) and the sum of its sequences'
# frequencies (its frequency again where its event trees are complete).
psa_initiating_events <- function(model, table) {
  names <- names(model$initiating_events)
  declared <- vapply(model$initiating_events, function(ie) {
    if (is.null(ie$frequency)) return(NA_real_)
    tryCatch(path_factor_rows(model, list(list(factors = list(ie$frequency))))[1L, 1L],
             brackmoor_error = function(e) NA_real_)
  }, 0)
  sums <- if (is.null(table)) rep(NA_real_, length(names)) else
    vapply(names, function(ie) sum(table$frequency[table$initiating_event == ie]), 0)
  data.frame(initiating_event = names,
             event_tree = vapply(model$initiating_events, function(ie) ie$event_tree, ""),
             frequency = unname(declared), sequences_together = unname(sums),
             stringsAsFactors = FALSE)
}

# Each event tree: its functional events, sequences and the initiating
# events whose paths end in it.
psa_event_trees <- function(model) {
  trees <- names(model$event_trees)
  ends <- vapply(model$event_paths, `[[`, "", "event_tree")
  data.frame(
    event_tree = trees,
    functional_events = vapply(model$event_trees, function(t) {
      paste(t$functional_events, collapse = ", ")
    }, "", USE.NAMES = FALSE),
    sequences = vapply(trees, function(t) {
      length(unique(vapply(model$event_paths[ends == t], `[[`, "", "sequence")))
    }, 0L, USE.NAMES = FALSE),
    initiating_events = vapply(trees, function(t) {
      started <- names(model$initiating_events)[vapply(model$initiating_events, function(ie) {
        identical(ie$event_tree, t)
      }, NA)]
      reaching <- vapply(model$event_paths[ends == t], function(p) p$initiating_event, "")
      name_list(unique(c(started, reaching)), 5L)
    }, "", USE.NAMES = FALSE),
    stringsAsFactors = FALSE)
}

# Each group of consequences: how many consequences and groups it holds.
psa_groups <- function(model) {
  groups <- model$consequence_groups
  if (!length(groups)) return(NULL)
  data.frame(group = names(groups),
             consequences = vapply(groups, function(g) length(g$consequences), 0L),
             groups = vapply(groups, function(g) name_list(g$groups, 5L), ""),
             stringsAsFactors = FALSE, row.names = NULL)
}

# ---- Time ------------------------------------------------------------------

# Whether some probability or frequency of the model changes with the
# mission time (an expression reaches it, directly or through parameters).
model_probabilities_change_in_time <- function(model) {
  memo <- new.env(parent = emptyenv())
  factors <- unlist(lapply(model$event_paths, `[[`, "factors"), recursive = FALSE)
  expressions <- c(model$expressions, model$event_layer$expressions, factors)
  any(vapply(expressions, uses_mission_time, NA, parameters = model$parameters, memo = memo))
}

# The frequency of the top end state over the mission time, and sil() of
# each fault tree (top gate) whose events change in time.
psa_time <- function(model, top, time) {
  mission <- model_mission_time(model)
  if (is.null(time)) time <- seq(0, mission, length.out = 51L)
  curve <- if (!is.null(top)) study_part(list(
    value = probability_curve(model, time, consequence = top)))
  trees <- lapply(model$top_gates, function(g) model_for_top(model, g, "report"))
  timed <- vapply(trees, function(t) length(timed_event_forms(t)) > 0L, NA)
  shown <- utils::head(which(timed), psa_sil_trees)
  figures <- lapply(shown, function(i) study_part(list(value = sil(trees[[i]]))))
  names(figures) <- model$top_gates[shown]
  list(curve = curve, sil = figures, timed_trees = sum(timed), top = top)
}

# ---- Sequences ---------------------------------------------------------------

# The sequence table with each row's outcome, failures by frequency first,
# and for the `psa_dominant_sequences` most frequent failure sequences
# their plant-level cut sets (with `cutoff`, as many as `n` shown) and
# frequency.
psa_sequences <- function(model, table, outcomes, n, cutoff, max_sets, with_sets) {
  d <- as.data.frame(unclass(table), stringsAsFactors = FALSE)
  pair <- paste(d$initiating_event, d$sequence, sep = "\r")
  failure <- outcomes$failure[match(pair, paste(outcomes$initiating_event, outcomes$sequence,
                                                sep = "\r"))]
  d$outcome <- ifelse(failure, "failure", "success")
  d <- d[order(!failure, -d$frequency), , drop = FALSE]
  rownames(d) <- NULL
  ranked <- d[d$outcome == "failure" & !is.na(d$frequency) & d$frequency > 0, , drop = FALSE]
  dominant <- utils::head(unique(ranked$sequence), psa_dominant_sequences)
  parts <- lapply(dominant, function(s) {
    frequency <- sum(d$frequency[d$sequence == s])
    part <- list(frequency = frequency)
    if (with_sets) {
      part <- c(part, study_part(psa_sequence_cut_sets(model, s, frequency, n, cutoff,
                                                       max_sets)))
    }
    part
  })
  names(parts) <- dominant
  list(table = d, dominant = parts, failures = sum(d$outcome == "failure"))
}

# The plant-level cut sets of sequence `s` down to `cutoff` (per year, or
# per demand): the `n` most frequent, how many were kept, and the share of
# the sequence's exact frequency that the kept sets cover (their sum over
# it; above 1 where the sets overlap).
psa_sequence_cut_sets <- function(model, s, frequency, n, cutoff, max_sets) {
  sets <- suppressMessages(cut_sets(model, sequence = s, cutoff = cutoff, max_sets = max_sets))
  d <- as.data.frame(sets)
  d <- d[order(-d$probability), , drop = FALSE]
  covered <- sum(d$probability)
  d$share <- if (frequency > 0) d$probability / frequency else NA_real_
  list(sets = utils::head(d, n), kept = nrow(d), covered = covered,
       coverage = if (frequency > 0) covered / frequency else NA_real_)
}

# ---- Uncertainty -------------------------------------------------------------

# Whether anything of the model is drawn at random: a deviate in one of its
# expressions, parameters or collected frequencies.
model_has_deviates <- function(model) {
  factors <- unlist(lapply(model$event_paths, `[[`, "factors"), recursive = FALSE)
  expressions <- c(model$expressions, model$parameters, model$event_layer$expressions, factors)
  any(vapply(expressions, function(e) any(all.names(e) %in% deviate_functions), NA))
}

# The uncertainty of the end states' frequencies (the top one and the
# groups), skipped with a sentence when nothing varies.
psa_uncertainty <- function(model, top, samples, seed, distributions) {
  if (is.null(distributions) && !model_has_deviates(model)) {
    return(list(skipped = paste(
      "Nothing of the model is uncertain (no random deviate in its expressions, and no",
      "distributions given): every sample would give the point value, so none is drawn.",
      "report(..., distributions = ) spreads the events' probabilities.")))
  }
  if (is.null(top)) return(list(error = "No failure sequence: no end state to sample."))
  states <- unique(c(top, names(model$consequence_groups)))
  results <- lapply(states, function(s) study_part(list(value = uncertainty(
    model, n = samples, seed = seed, distributions = distributions, consequence = s))))
  names(results) <- states
  list(results = results)
}
