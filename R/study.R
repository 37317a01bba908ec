# The results of a study, gathered for report() and explore(): each part is
# the output of one of the package's analyses, called with the options the
# user chose; nothing here computes a figure of its own. A part that reaches
# an engine limit or cannot be computed for this model holds the reason
# instead, so that a report of a large model still renders and says what is
# missing and why.

# The parts of a study, in the order a report shows them.
study_sections <- c("model", "top_event", "cut_sets", "importance", "uncertainty", "sequences")

# Whether the model's probabilities are expressions that may depend on the
# mission time (rather than numbers alone).
model_depends_on_time <- function(model) {
  length(model$expressions) > 0L || length(model$parameters) > 0L
}

# A study needs the model's probabilities: refused here, once, rather than
# in every section.
check_study_model <- function(model, what, top = TRUE) {
  check_tree(model, what, top = top)
  if (is.null(model$probabilities) && length(model$expressions) == 0L) {
    stop_bad_probabilities(sprintf(paste(
      "%s(): the model carries no probabilities; give them to fault_tree(...,",
      "probabilities = ) or read them with read_mef()."), what))
  }
  invisible(model)
}

# A model from `model`: the model itself, or the MEF files it names, read
# with the messages of what the reader left out kept for the report.
study_model <- function(model, what) {
  if (inherits(model, "fault_tree")) return(list(model = model, files = NULL, left_out = character()))
  if (!is.character(model) || length(model) == 0L || anyNA(model)) {
    stop_bad_argument(sprintf(paste(
      "%s(): model must be a fault_tree (from fault_tree() or read_mef()) or the paths",
      "of MEF files to read, not %s."), what, deparse_short(model)))
  }
  left_out <- character()
  read <- withCallingHandlers(read_mef(model), brackmoor_left_out = function(m) {
    left_out <<- c(left_out, trimws(conditionMessage(m)))
    invokeRestart("muffleMessage")
  })
  list(model = read, files = model, left_out = left_out)
}

# Runs one analysis; an error of the package (a limit, a model the analysis
# does not take) becomes the part's `error`, and the package's warnings its
# `notes`, so that the study goes on.
study_part <- function(expr) {
  notes <- character()
  value <- withCallingHandlers(
    tryCatch(expr, brackmoor_error = function(e) list(error = conditionMessage(e))),
    brackmoor_warning = function(w) {
      notes <<- c(notes, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  if (length(notes) > 0L) value$notes <- c(value$notes, notes)
  value
}

# The minimal cut sets, listed up to the order that keeps the listing within
# `max_sets` (counted first, without listing), sorted by probability.
study_cut_sets <- function(model, max_sets) {
  counts <- cut_set_counts(model)
  fits <- counts$order[cumsum(counts$n) <= max_sets]
  if (length(fits) == 0L) {
    return(list(counts = counts, sets = NULL, max_order = NA_integer_,
                notes = sprintf("Even the %s cut sets of the lowest order are more than max_sets = %s: none listed.",
                                format_count(counts$n[1L]), format_count(max_sets))))
  }
  max_order <- if (max(fits) == max(counts$order)) Inf else max(fits)
  sets <- sort(cut_sets(model, max_order = max_order, max_sets = max_sets))
  list(counts = counts, sets = sets, max_order = max_order,
       notes = if (is.finite(max_order)) sprintf(
         "Listed up to order %d (%s of %s sets) to stay within max_sets = %s.", max_order,
         format_count(sum(counts$n[counts$order <= max_order])), format_count(sum(counts$n)),
         format_count(max_sets)))
}

study_top_event <- function(model, max_order, time) {
  exact <- probability(model)
  approximate <- if (is_coherent(model) && !is.na(max_order)) {
    order <- max_order
    data.frame(method = c("exact", "rare-event", "mcub"),
               probability = c(exact, probability(model, method = "rare-event", max_order = order),
                               probability(model, method = "mcub", max_order = order)),
               max_order = c(NA, order, order))
  } else {
    data.frame(method = "exact", probability = exact, max_order = NA)
  }
  part <- list(probability = as.numeric(exact), method = attr(exact, "method"),
               approximations = approximate, curve = NULL, sil = NULL)
  if (model_depends_on_time(model)) {
    part$sil <- study_part(list(value = sil(model)))
    part$curve <- study_curve(model, time, part$sil$value)
  }
  part
}

# The time curve of a study: over the times asked for, else on the model's
# grid, where the SIL figures' own curve is it (so that its average is their
# PFD).
study_curve <- function(model, time, sil = NULL, house = NULL) {
  if (!is.null(time)) return(probability_curve(model, time, house = house))
  if (is.null(sil)) return(probability_curve(model, house = house))
  curve <- new_probability_curve(sil$curve$time, sil$curve$probability, sil$top, sil$pfd)
  attr(curve, "error") <- sil$error[["pfd"]]
  curve
}

study_importance <- function(model) {
  part <- list(table = importance(model))
  # Importance of CCF groups and parameters, where the model has them.
  by <- c(if (length(model$ccf_groups) > 0L) "ccf_group",
          if (length(model$parameters) > 0L) "parameter")
  part$by <- lapply(stats::setNames(by, by), function(b) study_part(list(
    value = importance(model, by = b))))
  part
}

study_uncertainty <- function(model, samples, seed, distributions) {
  u <- uncertainty(model, n = samples, seed = seed, distributions = distributions)
  summary <- summary(u)
  part <- list(result = u, summary = summary, inputs = NULL)
  if (!is.na(summary$sd) && summary$sd == 0) {
    part$notes <- paste("No input of the model is uncertain: every sample gives the point value.",
                        "Give report(..., distributions = ) to spread the events' probabilities.")
  }
  part$inputs <- uncertainty_input_importance(u)
  part
}

# The rank-correlation importance of the sampled inputs (NULL when no
# input was sampled).
uncertainty_input_importance <- function(u) {
  if (is.null(u$inputs) || ncol(u$inputs) == 0L) return(NULL)
  study_part(list(value = rank_correlations(u)))
}

# The sequences of the model's event trees, and the cut sets and importance
# of the `worst` most frequent ones.
study_sequences <- function(model, n, worst = 3L) {
  table <- sequences(model)
  ranked <- table[order(-table$frequency), , drop = FALSE]
  # The worst sequences are those of failures: a sequence of successes only
  # has the empty set as its one cut set.
  parts <- list()
  for (s in unique(ranked$sequence[ranked$frequency > 0])) {
    if (length(parts) == worst) break
    part <- study_part(list(sets = cut_sets(model, sequence = s)))
    if (is.null(part$error) && all(lengths(as.list(part$sets)) == 0L)) next
    if (is.null(part$error)) {
      part$sets <- utils::head(as.data.frame(sort(part$sets)), n)
      part$importance <- utils::head(as.data.frame(importance(model, sequence = s)), n)
    }
    parts[[s]] <- part
  }
  list(table = table, worst = parts)
}

# Every part of the study that `sections` asks for, with progress reported
# to `progress` (a progressr progressor), one step per part.
study_results <- function(model, sections, n, samples, time, seed, distributions, max_sets,
                          files = NULL, left_out = character(), progress = function(...) NULL) {
  out <- list(sections = sections, n = n, created = format(Sys.time(), "%Y-%m-%d %H:%M"),
              version = as.character(utils::packageVersion("brackmoor")))
  cut <- NULL
  if ("model" %in% sections) {
    progress("the model")
    out$model <- list(summary = summary(model), files = files, left_out = left_out,
                      labels = length(model$labels), top = model$top)
  }
  if (any(c("cut_sets", "top_event") %in% sections)) {
    cut <- study_part(study_cut_sets(model, max_sets))
  }
  if ("top_event" %in% sections) {
    progress("the top event")
    out$top_event <- study_part(study_top_event(model, if (is.null(cut$error)) cut$max_order else NA,
                                                time))
  }
  if ("cut_sets" %in% sections) {
    progress("the cut sets")
    out$cut_sets <- cut
  }
  if ("importance" %in% sections) {
    progress("importance")
    out$importance <- study_part(study_importance(model))
  }
  if ("uncertainty" %in% sections) {
    progress("uncertainty")
    out$uncertainty <- study_part(study_uncertainty(model, samples, seed, distributions))
  }
  if ("sequences" %in% sections) {
    progress("sequences")
    if (has_event_trees(model)) out$sequences <- study_part(study_sequences(model, n))
  }
  out
}
