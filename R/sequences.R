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
#' @param on_limit What to do when the exact engine cannot finish a path
#'   within `max_splits` or `max_nodes`: `"na"` (the default) gives its rows
#'   NA with the reason in the column `note` and computes the others (the
#'   print says how many are missing); `"error"` stops with the limit's
#'   error.
#' @return A data frame of class `sequences`, one row per event tree,
#'   initiating event and sequence (and per case or time: columns `time`,
#'   the id columns of `p`, or `case`), with the columns `event_tree`,
#'   `initiating_event`, `sequence` and `frequency` (and `note`, the reason,
#'   when a limit left some frequencies NA). `print()` lists the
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
                      phase = NULL, parameters = NULL, on_limit = c("na", "error")) {
  check_tree(model, "sequences", top = FALSE)
  method <- match_choice("sequences", method)
  on_limit <- match_choice("sequences", on_limit)
  check_some_cases("sequences", p)
  again <- function(m, phase = NULL) {
    sequences(m, p = p, time = time, house = house, method = method, max_splits = max_splits,
              max_nodes = max_nodes, phase = phase, on_limit = on_limit)
  }
  if (!is.null(parameters)) return(sequences_by_parameters(model, parameters, again, phase))
  if (!is.null(phase)) return(sequences_by_phase(model, phase, again))
  limits <- probability_limits("sequences", max_splits, max_nodes)
  if (!has_event_trees(model)) {
    stop_bad_argument("sequences(): the model has no event trees.")
  }
  if (!is.null(time)) time <- check_mission_time(time, "sequences(): time")
  paths <- model$event_paths
  values <- path_values(model, paths, p, time, house, method, limits, on_limit = on_limit)
  sequence_table(paths, values$freq, time, values$case_ids, p, values$unfinished)
}

# The value of each path: list(freq, case_ids, unfinished), freq a matrix
# with one row per case (row of `p`, time in `time`, or the one case) and one
# column per path, the product of its collected expressions times the exact
# probability of its collected formulas; case_ids the id columns of `p`;
# unfinished, for the paths that reached a limit (NA), their reasons.
path_values <- function(model, paths, p, time, house, method, limits, what = "sequences",
                        on_limit = "error") {
  if (length(paths) && length(cut_set_substitutions(model))) {
    return(substituted_path_values(model, paths, p, time, house, method, limits))
  }
  base <- path_base(model, paths, house)
  if (is.null(base$tree)) {
    # No path collects a formula: each is worth its collected expressions.
    rows <- if (!is.null(time)) length(time) else if (is.null(p)) 1L else
      NROW(if (is.null(dim(p))) t(p) else p)
    return(list(freq = case_factor_rows(model, paths, p, time, house, method, limits, what,
                                        rows)))
  }
  probs <- probability_rows(base$tree, p, what, times = time)
  prob <- path_probabilities(base, probs, vapply(paths, `[[`, "", "event_tree"), method, limits,
                             what, on_limit)
  k <- nrow(probs)
  factors <- case_factor_rows(model, paths, p, time, house, method, limits, what, k)
  list(freq = factors * prob, case_ids = attr(probs, "case_ids"),
       unfinished = attr(prob, "unfinished"))
}

# The product of the factors of each path for the `rows` cases of an
# analysis (a matrix, one column per path): its collected expressions at
# the cases' times, and the frequencies of the end states that start its
# event tree for the same cases.
case_factor_rows <- function(model, paths, p, time, house, method, limits, what, rows) {
  plain <- path_factor_rows(model, paths, times = time, rows = if (is.null(time)) rows,
                            levels = FALSE)
  matrix(plain, nrow = rows) * level_factor_rows(model, paths, p, time, house, method, limits,
                                                 what, rows)
}

# path_values() for a model with substitutions that act on cut sets: each
# path's value from its own substituted cut sets where a substitution can
# change one of them, else its exact probability (a success branch, whose
# only cut set is the empty one, keeps its value).
substituted_path_values <- function(model, paths, p, time, house, method, limits) {
  rows <- NULL
  case_ids <- NULL
  values <- lapply(paths, function(path) {
    tree <- analysis_tree(sequence_path_tree(model, list(path), "sequence"), house)
    probs <- probability_rows(tree, p, "sequences", times = time)
    if (is.null(case_ids)) case_ids <<- attr(probs, "case_ids")
    rows <<- nrow(probs)
    if (substitutions_change_sets(tree)) {
      return(as.vector(substituted_probability(tree, probs, "mcub", Inf, time)))
    }
    exact_probability(as_expression(tree)$expr, probs, method, limits, "sequences")
  })
  if (is.null(rows)) rows <- if (!is.null(time)) length(time) else if (is.null(p)) 1L else
    NROW(if (is.null(dim(p))) t(p) else p)
  freq <- case_factor_rows(model, paths, p, time, house, method, limits, "sequences", rows)
  for (i in seq_along(paths)) if (!is.null(values[[i]])) freq[, i] <- freq[, i] * values[[i]]
  list(freq = freq, case_ids = case_ids)
}

# The table of sequences from the paths' values `freq` (one row per case,
# one column per path): the paths of one event tree, initiating event and
# sequence summed, in the order the walk met them.
sequence_table <- function(paths, freq, time, case_ids, p, unfinished = NULL) {
  groups <- path_groups(paths)
  sums <- group_sums(freq, groups)
  base <- groups$table
  if (!is.null(unfinished)) {
    # A row is missing when one of its paths is; its note gives the reason.
    note <- rep(NA_character_, nrow(base))
    failed <- groups$group[unfinished$path]
    note[failed] <- unfinished$reason
    base$note <- note
  }
  blocks <- lapply(seq_len(nrow(sums)), function(r) {
    block <- base
    if (!is.null(time)) block$time <- time[r]
    if (!is.null(case_ids)) for (id in names(case_ids)) block[[id]] <- case_ids[[id]][r]
    if (is.null(time) && is.null(case_ids) && nrow(sums) > 1L) block$case <- r
    block$frequency <- unname(sums[r, ])
    if (!is.null(block$note)) block <- block[c(setdiff(names(block), "note"), "note")]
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
  one_block <- length(blocks) == 0L && ncol(df) == 4L + ("note" %in% names(df))
  cat(sprintf("<sequences> %d row%s: %d sequence%s of %d event tree%s%s\n",
              nrow(df), if (nrow(df) == 1L) "" else "s", length(unique(df$sequence)),
              if (length(unique(df$sequence)) == 1L) "" else "s",
              length(unique(df$event_tree)), if (length(unique(df$event_tree)) == 1L) "" else "s",
              if (one_block) paste0(", all together ", format(sum(df$frequency), digits = 4),
                                    " (success sequences included)")
              else ""))
  shown <- utils::head(df, n)
  shown$frequency <- format(shown$frequency, digits = 4)
  print.data.frame(shown, row.names = FALSE)
  if (nrow(df) > n) cat(sprintf("  ... and %d more rows\n", nrow(df) - n))
  missing <- sum(is.na(df$frequency))
  if (missing) {
    cat(sprintf(paste("  %d frequenc%s not computed (NA): the exact engine reached its limits;",
                      "the column note says why.\n"), missing, if (missing == 1L) "y" else "ies"))
  }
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
  cat(sprintf(paste("\nAll sequences together: %s. This sum includes the success sequences (it",
                    "is the initiating events' frequency where the event trees are complete);",
                    "consequences() gives the frequencies of end states such as core damage.\n"),
              format(x$total, digits = 4)))
  invisible(x)
}

# ---- Uncertainty of sequences -------------------------------------------------------

# uncertainty() on the sequences of a model (its frame `env`): one draw of
# every parameter and event per sample, shared by all sequences, so that
# sums over sequences carry a consistent uncertainty; the expressions the
# paths collect (frequencies) are drawn in the same samples. With
# `state` (end_state()), the uncertainty of that sequence or consequence
# alone: the sum of its paths' samples.
sequences_uncertainty <- function(env, state = NULL) {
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
  paths <- if (is.null(state)) model$event_paths else state$paths
  if (!is.null(state) && !length(paths)) {
    return(structure(list(samples = numeric(n), n = n, method = sampling, seed = seed,
                          top = state$name, sampled = character()), class = "uncertainty"))
  }
  check_memory_room("uncertainty", sequence_uncertainty_bytes(n, length(paths)),
                    "take fewer samples, or ask for one sequence with sequence = .")
  base <- path_base(model, paths, arg("house"))
  events <- if (is.null(base$tree)) character() else base$tree$events
  draws <- check_distributions(arg("distributions"), events)
  fixed <- if (length(events)) event_probability_rows(base$tree)[1L, ] else numeric()
  sampled <- unlist(lapply(draws, `[[`, "events"), use.names = FALSE)
  unknown <- setdiff(events[is.na(fixed)], sampled)
  if (length(unknown)) {
    stop_bad_probabilities(sprintf(paste(
      "uncertainty(): no probability or distribution for %s; give them a row in",
      "distributions (or a probability in the model)."), name_list(unknown)))
  }
  time <- single_time("uncertainty", arg("time"))
  if (is.null(time)) time <- model_mission_time(model)
  chunks <- map_row_chunks(n, sample_path_values, model = model, base = base, paths = paths,
                           time = time,
                           draws = draws, lhs = sampling == "lhs", engine = engine,
                           limits = limits, size = chunk_rows(length(events) + length(paths)),
                           seed = if (is.null(seed)) TRUE else seed)
  warn_outside(Reduce(`+`, lapply(chunks, `[[`, "outside")), n)
  groups <- path_groups(paths)
  samples <- group_sums(do.call(rbind, lapply(chunks, `[[`, "values")), groups)
  dimnames(samples) <- NULL
  groups <- groups$table
  if (!is.null(state)) {
    return(structure(list(samples = if (length(paths)) rowSums(samples) else numeric(n), n = n,
                          method = sampling, seed = seed, top = state$name,
                          sampled = if (is.null(sampled)) character() else sampled),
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
sample_path_values <- function(rows, model, base, paths, time, draws, lhs, engine, limits) {
  k <- length(rows)
  tree <- base$tree
  ev <- new_evaluation(model$parameters, time, k,
                       function(m) sample_uniforms(m, lhs))
  values <- matrix(path_factor_rows(model, paths, ev = ev), nrow = k)
  if (is.null(tree)) return(list(values = values, outside = 0))
  events <- tree$events
  p <- tree$probabilities
  probs <- matrix(rep(unname(p[events]), each = k), nrow = k, dimnames = list(NULL, events))
  for (event in intersect(names(tree$expressions), events)) {
    probs[, event] <- evaluate_expression(tree$expressions[[event]], ev)
  }
  drawn <- with_drawn_probabilities(probs, draws, k, lhs)
  prob <- path_probabilities(base, drawn$probs, vapply(paths, `[[`, "", "event_tree"), engine,
                             limits, "uncertainty", on_limit = "error")
  list(values = values * prob, outside = drawn$outside)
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

# Whether the substitutions on cut sets change some minimal cut set of
# `tree`: only then does its value come from its substituted sets.
substitutions_change_sets <- function(tree) {
  if (!length(cut_set_substitutions(tree))) return(FALSE)
  plain <- tree
  plain$substitutions <- Filter(function(s) isTRUE(s$declarative), tree$substitutions)
  !setequal(as.character(cut_sets(plain)), as.character(cut_sets(tree)))
}
