#' Uncertainty analysis of the top-event probability
#'
#' Samples the uncertainty distributions of the basic events' probabilities
#' and computes the exact top-event probability for every sample, giving the
#' distribution of the top-event probability (its mean, spread, quantiles).
#'
#' The distributions come from the model (the random deviates of an MEF
#' file, see [read_mef()]) and from `distributions`, which works for any tree
#' and wins for the events it names; events with neither keep their fixed
#' probability.
#'
#' `distributions` is a data frame with one row per event and the columns
#' `event`, `distribution` and the parameters, named as R names them, `NA`
#' where a column does not apply:
#' * `"lognormal"`: `mean` or `median`, and `ef`, the error factor (the
#'   ratio of the quantile at `level` to the median), with an optional
#'   `level` (default 0.95);
#' * `"normal"`: `mean`, `sd`;
#' * `"uniform"`: `min`, `max`;
#' * `"beta"`: `shape1`, `shape2`;
#' * `"gamma"`: `shape`, `scale`;
#' * `"fixed"`: `value`.
#'
#' A sampled value outside \[0, 1\] (possible with `normal`, `gamma` or a wide
#' `lognormal`) is set to the nearest bound, with a warning that counts them.
#'
#' **State-of-knowledge correlation.** Events that share a parameter share
#' its sampled value in each sample, as established PSA tools do: identical
#' components whose failure probability is known only as one uncertain
#' figure are all high or all low together, which raises the mean of the
#' probability of the cut sets that contain several of them. In an MEF model
#' this follows from events that use the same parameter; in `distributions`,
#' give such events the same name in an optional column `parameter` (their
#' distributions must then be the same).
#'
#' **Sampling.** `"monte-carlo"` draws every value independently.
#' `"lhs"` (Latin hypercube) stratifies every distribution, those of
#' `distributions` and the model's own deviates alike: within each chunk of
#' samples (up to 5,000 samples, fewer for trees of thousands of events),
#' each distribution takes one value in each of as many equally probable
#' intervals, which steadies the estimates of the mean and quantiles.
#'
#' **Scale-out and reproducibility.** The samples are computed in chunks
#' under the [future][future::plan] plan in force (sequential unless you set
#' another, e.g. `future::plan(future::multisession)` for the cores of this
#' machine, or a cluster plan), each chunk with its own parallel-safe random
#' stream, so the same `seed` gives the same samples under every plan and
#' number of workers. R's random-number kind and state are the same after
#' the call as before it, under every plan (without `seed`, the call takes
#' one draw from R's stream, as any random function does). Progress is
#' reported through
#' [progressr][progressr::handlers] (enable it with
#' `progressr::handlers(global = TRUE)`).
#'
#' @param model A `fault_tree`, from [fault_tree()] or [read_mef()].
#' @param n The number of samples. A count whose samples (about 24 bytes
#'   each while they are made) cannot fit in the memory left is refused.
#' @param seed A whole number that fixes the samples, or `NULL` to derive them
#'   from R's random state (so [set.seed()] before the call fixes them too).
#' @param sampling `"monte-carlo"` or `"lhs"`, see Sampling.
#' @param distributions A data frame of distributions, see Details.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param method,max_splits,max_nodes The exact engine and its limits, as in
#'   [probability()].
#' @param time One mission time (hours) at which the model's probabilities
#'   and deviates are taken; `NULL`: the model's mission time.
#' @param keep_inputs Whether to keep the sampled probability of every
#'   uncertain event (n values each, for [rank_correlations()] and
#'   `as.data.frame(u, inputs = TRUE)`): `TRUE`, `FALSE`, or `NA` (the
#'   default) to keep them when they take at most 400 MB, with a warning
#'   of class `brackmoor_assumption` when they are left out.
#' @param engine,tree Former names of `method` and `model`, still taken with
#'   a warning of class `brackmoor_deprecated` (as is `method = "lhs"` or
#'   `"monte-carlo"`, the former name of `sampling`).
#' @param sequences `TRUE` to sample every sequence of the model's event
#'   trees on the same samples (frequencies collected as expressions drawn
#'   with the events): an object of class `sequence_uncertainty`, whose
#'   summary gives each sequence's and the total's mean and quantiles.
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#' @param consequence The name of a consequence or group of consequences of
#'   the model (see [consequences()]): the distribution of its frequency (a
#'   parameter shared by several paths is drawn once per sample).
#'   The samples are then the sequence's frequency.
#' @return An object of class `uncertainty`: a list with `samples` (the
#'   top-event probability of each sample), `n`, `method` (the sampling),
#'   `seed`, `top`, `sampled` (the events given a distribution by
#'   `distributions`), `inputs` (the sampled probability of each uncertain
#'   event, one column per event, one row per sample), `time` and `point`
#'   (the top-event probability with every deviate at its mean).
#'   When nothing sampled varies, a warning of class `brackmoor_assumption`
#'   says so. [rank_correlations()] ranks the inputs by their influence on
#'   the spread.
#'   `summary()` gives the `mean`, `sd`, the quantiles `q05`, `q50` and `q95`,
#'   the `error_factor` (`q95 / q50`) and `se_mean`, the standard error of
#'   the mean; `quantile()`, `as.data.frame()` (one row per sample) and
#'   `plot()` (histogram and cumulative distribution, see
#'   [plot.uncertainty()]) work as usual.
#' @section Errors:
#' An error of class `brackmoor_bad_argument` names a mistake in
#' `distributions`; one of class `brackmoor_bad_probabilities` the events
#' that have neither a probability nor a distribution.
#' @seealso [probability()], [importance()].
#'   Guides: `vignette("study", package = "brackmoor")`;
#'   `vignette("scale-out", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2),
#'                    probabilities = c(pump_a = 0.01, pump_b = 0.01, grid = 0.1,
#'                                      diesel_1 = 0.05, diesel_2 = 0.05))
#' d <- data.frame(event = c("pump_a", "pump_b", "grid"),
#'                 distribution = c("lognormal", "lognormal", "beta"),
#'                 mean = c(0.01, 0.01, NA), ef = c(3, 3, NA),
#'                 shape1 = c(NA, NA, 2), shape2 = c(NA, NA, 18))
#' u <- uncertainty(tree, n = 2000, seed = 1, distributions = d)
#' u
#' rank_correlations(u)
#' summary(u)
#' quantile(u, c(0.05, 0.95))
#'
#' # the two pumps are alike: one uncertain figure for both
#' d$parameter <- c("pump", "pump", NA)
#' summary(uncertainty(tree, n = 2000, seed = 1, distributions = d, sampling = "lhs"))
#' @export
uncertainty <- function(model, n = 10000, seed = NULL, sampling = c("monte-carlo", "lhs"),
                        distributions = NULL, house = NULL, method = c("auto", "split", "table"),
                        max_splits = 1e6, max_nodes = 1e7, time = NULL, keep_inputs = NA,
                        engine, tree, sequences = FALSE, sequence = NULL,
                        consequence = NULL) {
  if (!missing(tree)) model <- renamed_argument("uncertainty", "tree", "model", tree, !missing(model))
  if (!missing(method) && is.character(method) && length(method) == 1L &&
      method %in% c("monte-carlo", "lhs")) {
    # `method` named the sampling before it named the exact engine.
    sampling <- renamed_argument("uncertainty", "method (of sampling)", "sampling", method,
                                 !missing(sampling))
    method <- "auto"
  }
  if (!missing(engine)) {
    method <- renamed_argument("uncertainty", "engine", "method", engine,
                               !missing(method) && !identical(method, "auto"))
  }
  sampling <- match_choice("uncertainty", sampling)
  method <- match_choice("uncertainty", method)
  n <- check_count("uncertainty", "n", n)
  if (!is.null(sequence) || !is.null(consequence)) {
    return(end_state_analysis(sys.function(), environment(), sequence, consequence))
  }
  if (check_flag("uncertainty", "sequences", sequences)) {
    return(sequences_uncertainty(environment()))
  }
  check_tree(model, "uncertainty")
  warn_cut_set_substitutions(model, "uncertainty")
  check_memory_room("uncertainty", uncertainty_bytes(n), paste(
    "take fewer samples (the standard error of the mean falls only as 1 / sqrt(n))."))
  if (!is.null(seed)) seed <- as.integer(check_count("uncertainty", "seed", seed, min = 0))
  limits <- probability_limits("uncertainty", max_splits, max_nodes)
  time <- single_time("uncertainty", time)
  if (!is.logical(keep_inputs) || length(keep_inputs) != 1L) {
    stop_bad_argument("uncertainty(): keep_inputs must be TRUE, FALSE or NA.")
  }
  tree <- analysis_tree(model, house)
  draws <- check_distributions(distributions, tree$events)
  sampled <- unlist(lapply(draws, `[[`, "events"), use.names = FALSE)
  fixed <- event_probability_rows(tree, times = time)[1L, ]
  unknown <- setdiff(tree$events[is.na(fixed)], sampled)
  if (length(unknown)) {
    stop_bad_probabilities(sprintf(paste(
      "uncertainty(): no probability or distribution for %s; give them a row in",
      "distributions (or a probability in the model)."), name_list(unknown)))
  }
  # The chunks' streams come from `seed`, or from one draw of the caller's
  # stream; either way the caller's random kind and state are put back.
  chunk_seed <- if (is.null(seed)) sample.int(.Machine$integer.max, 1L) else seed
  rng <- saved_rng_state()
  on.exit(restore_rng_state(rng), add = TRUE)
  candidates <- uncertain_candidates(tree, sampled)
  keep_inputs <- inputs_kept(keep_inputs, n, length(candidates))
  expr <- as_expression(tree)$expr
  chunks <- map_row_chunks(n, sample_top_probability, tree = tree, draws = draws,
                           lhs = sampling == "lhs", time = time,
                           keep = if (keep_inputs) candidates else character(),
                           solver = probability_solver(expr, method, limits, "uncertainty",
                                                       trial = fixed),
                           size = chunk_rows(length(tree$events)), seed = chunk_seed)
  warn_outside(Reduce(`+`, lapply(chunks, `[[`, "outside")), n)
  samples <- unlist(lapply(chunks, `[[`, "top"), use.names = FALSE)
  inputs <- NULL
  if (keep_inputs) {
    inputs <- varying_inputs(do.call(rbind, lapply(chunks, `[[`, "inputs")), candidates)
    if (ncol(inputs) == 0L) warn_nothing_uncertain(n)
  } else if (length(candidates) == 0L) {
    warn_nothing_uncertain(n)
  }
  structure(list(samples = samples,
                 n = n, method = sampling, seed = seed, top = tree$top,
                 sampled = if (is.null(sampled)) character() else sampled,
                 inputs = inputs, time = time,
                 sources = random_sources(tree, setdiff(colnames(inputs), sampled)),
                 point = point_probability(expr, fixed, method, limits)),
            class = "uncertainty")
}

# One chunk: the model's own sampled rows for `rows`, the distributions of
# `draws` laid over them, and the top-event probability of each row; with
# the sampled values of the events `keep`.
sample_top_probability <- function(rows, tree, draws, lhs, solver, time = NULL,
                                   keep = character()) {
  probs <- event_probability_rows(tree, times = time, n = length(rows), lhs = lhs)
  drawn <- with_drawn_probabilities(probs, draws, length(rows), lhs)
  probs <- drawn$probs
  outside <- drawn$outside
  list(top = solve_probability_rows(probs, solver),
       outside = outside, inputs = probs[, keep, drop = FALSE])
}

warn_outside <- function(outside, n) {
  outside <- outside[outside > 0]
  if (length(outside) == 0L) return(invisible())
  warn_brackmoor("assumed", sprintf(paste(
    "uncertainty(): sampled probabilities outside [0, 1] were set to the nearest bound:",
    "%s (of %s samples). A distribution bounded to [0, 1] (beta, uniform) avoids this."),
    name_list(sprintf("%s %s", names(outside), format_count_vector(outside))),
    format_count(n)))
}

# A count argument: one whole number of at least `min`.
check_count <- function(what, name, x, min = 1) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x < min || x != floor(x) ||
      x > .Machine$integer.max) {
    stop_bad_argument(sprintf("%s(): %s must be one whole number of at least %s.", what, name,
                              format_count(min)))
  }
  as.integer(x)
}

#' @export
print.uncertainty <- function(x, ...) {
  cat(sprintf("<uncertainty> %s sample%s of P(%s) (%s%s)\n", format_count(x$n),
              if (x$n == 1L) "" else "s", x$top,
              x$method, if (is.null(x$seed)) "" else sprintf(", seed %d", x$seed)))
  if (!is.null(x$point)) {
    cat(sprintf("point value %s%s\n", format(signif(x$point, 4)),
                if (is.null(x$time)) "" else sprintf(" at %s h", format(x$time))))
  }
  print(summary(x), ...)
  invisible(x)
}

#' @export
summary.uncertainty <- function(object, ...) {
  s <- object$samples
  q <- stats::quantile(s, c(0.05, 0.5, 0.95), names = FALSE)
  sd <- if (length(s) > 1L) stats::sd(s) else NA_real_
  structure(data.frame(mean = mean(s), sd = sd, q05 = q[1L], q50 = q[2L], q95 = q[3L],
                       error_factor = if (q[2L] > 0) q[3L] / q[2L] else NA_real_,
                       se_mean = sd / sqrt(length(s))),
            class = c("summary.uncertainty", "data.frame"))
}

#' @export
print.summary.uncertainty <- function(x, digits = 4, ...) {
  print.data.frame(x, digits = digits, row.names = FALSE)
  invisible(x)
}

#' @importFrom stats quantile
#' @export
quantile.uncertainty <- function(x, probs = c(0.05, 0.5, 0.95), ...) {
  stats::quantile(x$samples, probs = probs, ...)
}

#' @export
as.data.frame.uncertainty <- function(x, row.names = NULL, optional = FALSE, ...,
                                      inputs = FALSE) {
  out <- data.frame(sample = seq_along(x$samples), probability = x$samples,
                    row.names = row.names)
  if (isTRUE(inputs) && !is.null(x$inputs)) {
    out <- cbind(out, as.data.frame(x$inputs, optional = TRUE))
  }
  out
}

# The sampled probabilities `probs` (one row per sample) with the events
# given a distribution (`draws`) drawn for `k` samples; a sampled value
# outside [0, 1] is an error. Also the count of draws clamped per event
# (`outside`).
with_drawn_probabilities <- function(probs, draws, k, lhs) {
  outside <- NULL
  if (length(draws)) {
    drawn <- sample_distributions(draws, k, lhs)
    probs[, colnames(drawn$values)] <- drawn$values
    outside <- drawn$outside
  }
  bad <- bad_probability(probs)
  if (any(bad)) {
    stop_bad_probabilities(sprintf(
      "uncertainty(): the model's sampled probability of %s is %s, outside [0, 1].",
      colnames(probs)[which(colSums(bad) > 0)[1L]], format(probs[bad][1L])))
  }
  list(probs = probs, outside = outside)
}
