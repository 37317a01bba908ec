#' Frequencies of the sequences of event trees
#'
#' Walks every event tree of the model from each initiating event that
#' starts it, along every path to its sequence, and gives each sequence's
#' frequency, exactly: for each path, the product of the expressions it
#' collects (the initiating event's frequency first) times the exact
#' probability of the AND of the formulas it collects (success branches
#' collect the negation of their gate), each formula evaluated under the
#' house-event values in force when it was collected. A sequence reached by
#' several paths of one initiating event has the sum of their values.
#'
#' @param model A model with event trees, from [read_mef()] or
#'   [event_tree()].
#' @param p Probabilities that override the model's, as [probability()]
#'   takes them: a named vector (one case), or a matrix or data frame of
#'   cases (one row each, with optional id columns).
#' @param time Mission times in hours: one block of rows per time.
#' @param house A logical vector named by house event: switches those house
#'   events for this call (settings made along the paths still win).
#' @param method,max_splits,max_nodes The exact engine and its limits, as in
#'   [probability()].
#' @param phase For a model read with alignments ([phase_models()]): the
#'   name of a phase, for the frequencies under that phase's house events,
#'   or of an alignment, for the frequencies of each phase (columns
#'   `alignment`, `phase`, `time_fraction`) followed by their time-weighted
#'   total (phase `"total"`).
#' @param parameters Values for some of the model's parameters, as
#'   [probability()] takes them: numbers named by parameter id (one case)
#'   or a data frame of cases (one row each, with optional id columns); the
#'   frequencies are evaluated again through the model's expressions, one
#'   block of rows per case.
#' @return A data frame of class `sequences`, one row per event tree,
#'   initiating event and sequence (and per case or time: columns `time`,
#'   the id columns of `p`, or `case`), with the columns `event_tree`,
#'   `initiating_event`, `sequence` and `frequency`. `print()` lists the
#'   sequences, `summary()` totals them per sequence name and per event
#'   tree, `plot()` of the model draws the event tree.
#' @seealso [event_tree()] to build event trees in R; the analyses
#'   ([cut_sets()], [probability()], [importance()], [uncertainty()],
#'   [probability_curve()]) take `sequence = "name"` to study one sequence.
#'   Guides: `vignette("event-trees", package = "brackmoor")`.
#' @examples
#' model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
#' s <- sequences(model)
#' s
#' summary(s)
#' sequences(model, time = c(24, 8760))
#' @export
sequences <- function(model, p = NULL, time = NULL, house = NULL,
                      method = c("auto", "split", "table"), max_splits = 1e6, max_nodes = 1e7,
                      phase = NULL, parameters = NULL) {
  check_tree(model, "sequences", top = FALSE)
  method <- match.arg(method)
  again <- function(m, phase = NULL) {
    sequences(m, p = p, time = time, house = house, method = method, max_splits = max_splits,
              max_nodes = max_nodes, phase = phase)
  }
  if (!is.null(parameters)) return(sequences_by_parameters(model, parameters, again, phase))
  if (!is.null(phase)) return(sequences_by_phase(model, phase, again))
  limits <- probability_limits("sequences", max_splits, max_nodes)
  if (!has_event_trees(model)) {
    stop_bad_argument("sequences(): the model has no event trees.")
  }
  if (!is.null(time)) time <- check_mission_time(time, "sequences(): time")
  paths <- model$event_paths
  values <- path_values(model, paths, p, time, house, method, limits)
  freq <- values$freq
  case_ids <- values$case_ids
  sequence_table(paths, freq, time, case_ids, p)
}

# The value of each path: list(freq, case_ids), freq a matrix with one row
# per case (row of `p`, time in `time`, or the one case) and one column per
# path, the product of its collected expressions times the exact
# probability of its collected formulas; case_ids the id columns of `p`.
path_values <- function(model, paths, p, time, house, method, limits) {
  rows <- NULL
  case_ids <- NULL
  values <- lapply(paths, function(path) {
    if (length(path$formulas) == 0L) return(NULL)
    tree <- analysis_tree(sequence_path_tree(model, list(path), "sequence"), house)
    probs <- probability_rows(tree, p, "sequences", times = time)
    if (is.null(case_ids)) case_ids <<- attr(probs, "case_ids")
    rows <<- nrow(probs)
    if (length(cut_set_substitutions(tree))) {
      # Substitutions on cut sets: the path's value from its substituted sets.
      return(as.vector(substituted_probability(tree, probs, "mcub", Inf, time)))
    }
    exact_probability(as_expression(tree)$expr, probs, method, limits, "sequences")
  })
  if (is.null(rows)) rows <- if (!is.null(time)) length(time) else if (is.null(p)) 1L else
    NROW(if (is.null(dim(p))) t(p) else p)
  freq <- matrix(path_factor_rows(model, paths, times = time, rows = if (is.null(time)) rows),
                 nrow = rows)
  for (i in seq_along(paths)) if (!is.null(values[[i]])) freq[, i] <- freq[, i] * values[[i]]
  list(freq = freq, case_ids = case_ids)
}

# The table of sequences from the paths' values `freq` (one row per case,
# one column per path): the paths of one event tree, initiating event and
# sequence summed, in the order the walk met them.
sequence_table <- function(paths, freq, time, case_ids, p) {
  groups <- path_groups(paths)
  sums <- group_sums(freq, groups)
  base <- groups$table
  blocks <- lapply(seq_len(nrow(sums)), function(r) {
    block <- base
    if (!is.null(time)) block$time <- time[r]
    if (!is.null(case_ids)) for (id in names(case_ids)) block[[id]] <- case_ids[[id]][r]
    if (is.null(time) && is.null(case_ids) && nrow(sums) > 1L) block$case <- r
    block$frequency <- unname(sums[r, ])
    block
  })
  out <- do.call(rbind, blocks)
  rownames(out) <- NULL
  class(out) <- c("sequences", "data.frame")
  out
}

#' @export
print.sequences <- function(x, n = 20L, ...) {
  df <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  blocks <- intersect(c("time", "case"), names(df))
  one_block <- length(blocks) == 0L && ncol(df) == 4L
  cat(sprintf("<sequences> %d row%s: %d sequence%s of %d event tree%s%s\n",
              nrow(df), if (nrow(df) == 1L) "" else "s", length(unique(df$sequence)),
              if (length(unique(df$sequence)) == 1L) "" else "s",
              length(unique(df$event_tree)), if (length(unique(df$event_tree)) == 1L) "" else "s",
              if (one_block) paste0(", total frequency ", format(sum(df$frequency), digits = 4))
              else ""))
  shown <- utils::head(df, n)
  shown$frequency <- format(shown$frequency, digits = 4)
  print.data.frame(shown, row.names = FALSE)
  if (nrow(df) > n) cat(sprintf("  ... and %d more rows\n", nrow(df) - n))
  invisible(x)
}

#' @export
summary.sequences <- function(object, ...) {
  df <- as.data.frame(unclass(object), stringsAsFactors = FALSE)
  blocks <- intersect(c("time", "case"), names(df))
  by <- function(column) {
    keys <- df[c(blocks, column)]
    out <- stats::aggregate(df["frequency"], keys, sum)
    out[order(-out$frequency), , drop = FALSE]
  }
  structure(list(by_sequence = by("sequence"), by_event_tree = by("event_tree"),
                 by_initiating_event = by("initiating_event"),
                 total = sum(df$frequency)),
            class = "summary.sequences")
}

#' @export
print.summary.sequences <- function(x, ...) {
  cat("Frequency by sequence:\n")
  print.data.frame(x$by_sequence, row.names = FALSE, digits = 4)
  cat("\nFrequency by event tree:\n")
  print.data.frame(x$by_event_tree, row.names = FALSE, digits = 4)
  cat("\nFrequency by initiating event:\n")
  print.data.frame(x$by_initiating_event, row.names = FALSE, digits = 4)
  invisible(x)
}

# ---- Uncertainty of sequences -------------------------------------------------------

# uncertainty() on the sequences of a model (its frame `env`): one draw of
# every parameter and event per sample, shared by all sequences, so that
# sums over sequences carry a consistent uncertainty; the expressions the
# paths collect (frequencies) are drawn in the same samples. With
# `sequence`, the uncertainty of that sequence alone.
sequences_uncertainty <- function(env, sequence = NULL) {
  model <- get(names(formals(uncertainty))[1L], envir = env)
  arg <- function(name, default = NULL) {
    if (!exists(name, envir = env, inherits = FALSE)) return(default)
    if (eval(call("missing", as.name(name)), env)) return(default)
    get(name, envir = env)
  }
  if (!has_event_trees(model)) stop_bad_argument("uncertainty(): the model has no event trees.")
  n <- check_count("uncertainty", "n", arg("n", 10000))
  seed <- arg("seed")
  if (!is.null(seed)) seed <- as.integer(check_count("uncertainty", "seed", seed, min = 0))
  sampling <- arg("sampling", "monte-carlo")[1L]
  if (!sampling %in% c("monte-carlo", "lhs")) sampling <- "monte-carlo"
  engine <- arg("method", "auto")[1L]
  if (!engine %in% c("auto", "split", "table")) engine <- "auto"
  limits <- probability_limits("uncertainty", arg("max_splits", 1e6), arg("max_nodes", 1e7))
  paths <- if (is.null(sequence)) model$event_paths else sequence_paths(model, sequence,
                                                                         "uncertainty")
  house <- arg("house")
  trees <- lapply(paths, function(path) {
    if (length(path$formulas)) analysis_tree(sequence_path_tree(model, list(path), "sequence"),
                                             house)
  })
  all_paths <- analysis_tree(sequence_path_tree(model, paths, "sequences"), house)
  draws <- check_distributions(arg("distributions"), all_paths$events)
  fixed <- event_probability_rows(all_paths)[1L, ]
  sampled <- unlist(lapply(draws, `[[`, "events"), use.names = FALSE)
  unknown <- setdiff(all_paths$events[is.na(fixed)], sampled)
  if (length(unknown)) {
    stop_bad_probabilities(sprintf(paste(
      "uncertainty(): no probability or distribution for %s; give them a row in",
      "distributions (or a probability in the model)."), name_list(unknown)))
  }
  fixed[is.na(fixed)] <- 0.5
  solvers <- lapply(trees, function(tree) {
    if (!is.null(tree)) probability_solver(as_expression(tree)$expr, engine, limits,
                                           "uncertainty", trial = fixed[tree$events])
  })
  chunks <- map_row_chunks(n, sample_path_values, model = model, data = all_paths,
                           paths = paths, trees = trees, solvers = solvers, draws = draws,
                           lhs = sampling == "lhs", size = chunk_rows(length(all_paths$events)),
                           seed = if (is.null(seed)) TRUE else seed)
  warn_outside(Reduce(`+`, lapply(chunks, `[[`, "outside")), n)
  groups <- path_groups(paths)
  samples <- group_sums(do.call(rbind, lapply(chunks, `[[`, "values")), groups)
  dimnames(samples) <- NULL
  groups <- groups$table
  if (!is.null(sequence)) {
    return(structure(list(samples = rowSums(samples), n = n, method = sampling, seed = seed,
                          top = sequence, sampled = if (is.null(sampled)) character() else sampled),
                     class = "uncertainty"))
  }
  rownames(groups) <- NULL
  structure(list(samples = samples, sequences = groups, n = n, method = sampling, seed = seed,
                 sampled = if (is.null(sampled)) character() else sampled),
            class = "sequence_uncertainty")
}

# The groups of paths that make one row of the table of sequences: paths of
# one event tree, initiating event and sequence. list(group, table): the
# group of each path, and the groups' columns in the order met.
path_groups <- function(paths) {
  key <- vapply(paths, function(x) paste(x$event_tree, x$initiating_event, x$sequence,
                                         sep = "\r"), "")
  keys <- unique(key)
  first <- match(keys, key)
  list(group = match(key, keys), table = data.frame(
    event_tree = vapply(paths[first], `[[`, "", "event_tree"),
    initiating_event = vapply(paths[first], function(x) x$initiating_event, ""),
    sequence = vapply(paths[first], `[[`, "", "sequence"), stringsAsFactors = FALSE))
}

# The sums of the columns of `values` (one per path) by group.
group_sums <- function(values, groups) {
  t(rowsum(t(values), groups$group, reorder = TRUE))
}

# One chunk of samples: the events' probabilities and the paths' collected
# expressions drawn from one evaluation per sample, then each path's value.
sample_path_values <- function(rows, model, data, paths, trees, solvers, draws, lhs) {
  k <- length(rows)
  ev <- new_evaluation(data$parameters, model_mission_time(data), k,
                       function(m) sample_uniforms(m, lhs))
  events <- data$events
  p <- data$probabilities
  if (is.null(p)) p <- stats::setNames(rep(NA_real_, length(events)), events)
  probs <- matrix(rep(unname(p[events]), each = k), nrow = k, dimnames = list(NULL, events))
  for (event in intersect(names(data$expressions), events)) {
    probs[, event] <- evaluate_expression(data$expressions[[event]], ev)
  }
  drawn <- with_drawn_probabilities(probs, draws, k, lhs)
  probs <- drawn$probs
  outside <- drawn$outside
  values <- matrix(path_factor_rows(model, paths, ev = ev), nrow = k)
  for (i in seq_along(paths)) {
    if (is.null(trees[[i]])) next
    values[, i] <- values[, i] * solve_probability_rows(probs[, trees[[i]]$events, drop = FALSE],
                                                        solvers[[i]])
  }
  list(values = values, outside = outside)
}

#' @export
print.sequence_uncertainty <- function(x, ...) {
  cat(sprintf("<sequence_uncertainty> %s samples of %d sequences (%s%s)\n", format_count(x$n),
              nrow(x$sequences), x$method, if (is.null(x$seed)) "" else sprintf(", seed %d", x$seed)))
  print(summary(x), ...)
  invisible(x)
}

#' @export
summary.sequence_uncertainty <- function(object, ...) {
  s <- cbind(object$samples, rowSums(object$samples))
  stat <- function(f) apply(s, 2L, f)
  q <- apply(s, 2L, stats::quantile, c(0.05, 0.5, 0.95), names = FALSE)
  out <- rbind(object$sequences,
               data.frame(event_tree = "(all)", initiating_event = "(all)", sequence = "(total)"))
  out$mean <- stat(mean)
  out$sd <- if (nrow(s) > 1L) stat(stats::sd) else NA_real_
  out$q05 <- q[1L, ]
  out$q50 <- q[2L, ]
  out$q95 <- q[3L, ]
  structure(out, class = c("summary.uncertainty", "data.frame"))
}

#' @export
as.data.frame.sequence_uncertainty <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(sample = rep(seq_len(x$n), times = nrow(x$sequences)),
             x$sequences[rep(seq_len(nrow(x$sequences)), each = x$n), , drop = FALSE],
             frequency = as.vector(x$samples), row.names = row.names)
}

# Sequences under the phases that `phase` picks (phase_models()): each
# phase's house events are the walk's starting values. One phase: its
# table, with the attribute "phase"; an alignment: the tables of its phases
# with their time fractions, then their time-weighted total.
sequences_by_phase <- function(model, phase, frequencies) {
  parts <- phase_models(model, phase)
  tables <- lapply(parts, function(part) {
    m <- part$model
    settings <- model$alignments[[part$alignment]]$phases[[part$phase]]$house
    shared <- intersect(names(settings), names(m$event_layer$house))
    m$event_layer$house[shared] <- settings[shared]
    frequencies(m)
  })
  if (length(parts) == 1L) {
    out <- tables[[1L]]
    attr(out, "phase") <- parts[[1L]]$phase
    return(out)
  }
  rows <- lapply(seq_along(parts), function(i) {
    t <- as.data.frame(unclass(tables[[i]]), stringsAsFactors = FALSE)
    data.frame(alignment = parts[[i]]$alignment, phase = parts[[i]]$phase,
               time_fraction = parts[[i]]$time_fraction, t, stringsAsFactors = FALSE)
  })
  total <- rows[[1L]]
  total$phase <- "total"
  total$time_fraction <- 1
  total$frequency <- Reduce(`+`, lapply(rows, function(r) r$frequency * r$time_fraction[1L]))
  out <- do.call(rbind, c(rows, list(total)))
  rownames(out) <- NULL
  class(out) <- c("sequences", "data.frame")
  out
}

# Sequences under each case of parameter values (parameter_cases()): one
# block of rows per case, named by the cases' id columns (or `parameters_case`).
sequences_by_parameters <- function(model, parameters, frequencies, phase) {
  cases <- parameter_cases(model, parameters, "sequences")
  blocks <- lapply(seq_len(nrow(cases$values)), function(i) {
    t <- as.data.frame(unclass(frequencies(with_parameters(model, cases$values[i, ]), phase)),
                       stringsAsFactors = FALSE)
    ids <- if (!is.null(cases$ids)) cases$ids[rep(i, nrow(t)), , drop = FALSE] else
      if (nrow(cases$values) > 1L) data.frame(parameters_case = rep(i, nrow(t)))
    if (is.null(ids)) t else cbind(ids, t)
  })
  out <- do.call(rbind, blocks)
  rownames(out) <- NULL
  class(out) <- c("sequences", "data.frame")
  out
}
