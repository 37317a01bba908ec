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
#' number of workers. Progress is reported through
#' [progressr][progressr::handlers] (enable it with
#' `progressr::handlers(global = TRUE)`).
#'
#' @param tree A `fault_tree`, from [fault_tree()] or [read_mef()].
#' @param n The number of samples. A count whose samples (about 24 bytes
#'   each while they are made) cannot fit in the memory left is refused.
#' @param seed A whole number that fixes the samples, or `NULL` to derive them
#'   from R's random state (so [set.seed()] before the call fixes them too).
#' @param method `"monte-carlo"` or `"lhs"`, see Sampling.
#' @param distributions A data frame of distributions, see Details.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param engine,max_splits,max_nodes The exact engine and its limits, as
#'   `method`, `max_splits` and `max_nodes` of [probability()].
#' @return An object of class `uncertainty`: a list with `samples` (the
#'   top-event probability of each sample), `n`, `method`, `seed`, `top` and
#'   `sampled` (the events given a distribution by `distributions`).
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
#' summary(u)
#' quantile(u, c(0.05, 0.95))
#'
#' # the two pumps are alike: one uncertain figure for both
#' d$parameter <- c("pump", "pump", NA)
#' summary(uncertainty(tree, n = 2000, seed = 1, distributions = d, method = "lhs"))
#' @export
uncertainty <- function(tree, n = 10000, seed = NULL, method = c("monte-carlo", "lhs"),
                        distributions = NULL, house = NULL, engine = c("auto", "split", "table"),
                        max_splits = 1e6, max_nodes = 1e7) {
  check_tree(tree, "uncertainty")
  method <- match.arg(method)
  engine <- match.arg(engine)
  n <- check_count("uncertainty", "n", n)
  check_memory_room("uncertainty", uncertainty_bytes(n), paste(
    "take fewer samples (the standard error of the mean falls only as 1 / sqrt(n))."))
  if (!is.null(seed)) seed <- as.integer(check_count("uncertainty", "seed", seed, min = 0))
  limits <- probability_limits("uncertainty", max_splits, max_nodes)
  tree <- analysis_tree(tree, house)
  draws <- check_distributions(distributions, tree$events)
  sampled <- unlist(lapply(draws, `[[`, "events"), use.names = FALSE)
  fixed <- event_probability_rows(tree)[1L, ]
  unknown <- setdiff(tree$events[is.na(fixed)], sampled)
  if (length(unknown)) {
    stop_bad_probabilities(sprintf(paste(
      "uncertainty(): no probability or distribution for %s; give them a row in",
      "distributions (or a probability in the model)."), name_list(unknown)))
  }
  expr <- as_expression(tree)$expr
  chunks <- map_row_chunks(n, sample_top_probability, tree = tree, draws = draws,
                           lhs = method == "lhs",
                           solver = probability_solver(expr, engine, limits, "uncertainty", trial = fixed),
                           size = chunk_rows(length(tree$events)),
                           seed = if (is.null(seed)) TRUE else seed)
  warn_outside(Reduce(`+`, lapply(chunks, `[[`, "outside")), n)
  structure(list(samples = unlist(lapply(chunks, `[[`, "top"), use.names = FALSE),
                 n = n, method = method, seed = seed, top = tree$top,
                 sampled = if (is.null(sampled)) character() else sampled),
            class = "uncertainty")
}

# One chunk: the model's own sampled rows for `rows`, the distributions of
# `draws` laid over them, and the top-event probability of each row.
sample_top_probability <- function(rows, tree, draws, lhs, solver) {
  probs <- event_probability_rows(tree, n = length(rows), lhs = lhs)
  outside <- NULL
  if (length(draws)) {
    drawn <- sample_distributions(draws, length(rows), lhs)
    probs[, colnames(drawn$values)] <- drawn$values
    outside <- drawn$outside
  }
  bad <- bad_probability(probs)
  if (any(bad)) {
    stop_bad_probabilities(sprintf(
      "uncertainty(): the model's sampled probability of %s is %s, outside [0, 1].",
      colnames(probs)[which(colSums(bad) > 0)[1L]], format(probs[bad][1L])))
  }
  list(top = solve_probability_rows(probs, solver),
       outside = outside)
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
as.data.frame.uncertainty <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(sample = seq_along(x$samples), probability = x$samples,
             row.names = row.names)
}
