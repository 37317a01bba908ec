# What an uncertainty result keeps of its inputs, and what it says about
# them: the sampled probability of each uncertain event, which of them drive
# the spread of the top-event probability (rank correlations), how the
# estimates settle as samples accumulate (convergence), and the random
# state of the caller, put back after the call.

# ---- The caller's random state -------------------------------------------------

# R's random-number kinds and its stream (NULL when none was started yet).
saved_rng_state <- function() {
  env <- globalenv()
  list(kind = RNGkind(),
       seed = if (exists(".Random.seed", envir = env, inherits = FALSE))
         get(".Random.seed", envir = env, inherits = FALSE))
}

restore_rng_state <- function(state) {
  env <- globalenv()
  # Setting the kinds reseeds; the stream saved (or its absence) then wins.
  suppressWarnings(RNGkind(state$kind[1L], state$kind[2L], state$kind[3L]))
  if (is.null(state$seed)) {
    if (exists(".Random.seed", envir = env, inherits = FALSE)) {
      rm(".Random.seed", envir = env)
    }
  } else {
    assign(".Random.seed", state$seed, envir = env)
  }
  invisible()
}

# ---- The inputs kept ------------------------------------------------------------

# Whether to keep the inputs: as asked, or (NA) when the n samples of
# `count` events take at most `max_bytes`.
inputs_kept <- function(keep, n, count, max_bytes = 4e8) {
  if (!is.na(keep)) return(keep)
  bytes <- 8 * as.double(n) * count
  if (bytes <= max_bytes) return(TRUE)
  warn_brackmoor("assumed", sprintf(paste(
    "uncertainty(): the sampled inputs (%s samples of %s events) would take %s MB and are not",
    "kept; give keep_inputs = TRUE to keep them anyway."), format_count(n), format_count(count),
    format_count(round(bytes / 1e6))))
  FALSE
}

# The events whose probability may vary from sample to sample: those given a
# distribution (`sampled`) and those whose expression reaches a random
# deviate, directly or through parameters.
uncertain_candidates <- function(tree, sampled) {
  expressions <- tree$expressions[intersect(names(tree$expressions), tree$events)]
  random <- new.env(parent = emptyenv())
  reaches_deviate <- function(e, open = character()) {
    if (!is.call(e)) return(FALSE)
    fn <- as.character(e[[1L]])
    if (fn %in% deviate_functions) return(TRUE)
    if (fn == "parameter") {
      id <- e[[2L]]
      if (!is.null(random[[id]])) return(random[[id]])
      if (id %in% open || is.null(tree$parameters[[id]])) return(FALSE)
      value <- reaches_deviate(tree$parameters[[id]], c(open, id))
      assign(id, value, envir = random)
      return(value)
    }
    any(vapply(as.list(e)[-1L], reaches_deviate, TRUE, open = open))
  }
  from_model <- names(expressions)[vapply(expressions, reaches_deviate, TRUE)]
  intersect(tree$events, c(sampled, from_model))
}

# For each event of `events` that a model expression makes uncertain, the
# ids of the random parameters it uses (parameters whose own expression
# draws a deviate), "" for a deviate in its own expression; a named list.
random_sources <- function(tree, events) {
  draws_itself <- function(e) {
    if (!is.call(e)) return(FALSE)
    fn <- as.character(e[[1L]])
    if (fn %in% deviate_functions) return(TRUE)
    if (fn == "parameter") return(FALSE)
    any(vapply(as.list(e)[-1L], draws_itself, TRUE))
  }
  sources <- function(e, seen = character()) {
    own <- if (draws_itself(e)) "" else character()
    ids <- setdiff(expression_parameters(e), seen)
    found <- own
    for (id in ids) {
      pe <- tree$parameters[[id]]
      if (is.null(pe)) next
      if (draws_itself(pe)) found <- c(found, id)
      found <- c(found, sources(pe, c(seen, ids))[nzchar(sources(pe, c(seen, ids)))])
    }
    unique(found)
  }
  expressions <- tree$expressions[intersect(events, names(tree$expressions))]
  lapply(expressions, sources)
}

deviate_functions <- c("uniform_deviate", "normal_deviate", "lognormal_deviate",
                       "gamma_deviate", "beta_deviate", "histogram")

# The columns of `inputs` (samples by event) whose values vary.
varying_inputs <- function(inputs, candidates) {
  if (is.null(inputs)) inputs <- matrix(numeric(), 0L, length(candidates),
                                        dimnames = list(NULL, candidates))
  varies <- vapply(seq_len(ncol(inputs)), function(j) {
    x <- inputs[, j]
    length(x) > 1L && any(x != x[1L])
  }, TRUE)
  inputs[, varies, drop = FALSE]
}

warn_nothing_uncertain <- function(n) {
  warn_brackmoor("assumed", sprintf(paste(
    "uncertainty(): no sampled probability varies over the %s samples: the model has no",
    "random deviates and distributions gives none that spread, so the result is the point",
    "value with sd 0. Give distributions, or deviates in the model."), format_count(n)))
}

# The top-event probability with every event at its point value (deviates
# at their mean).
point_probability <- function(expr, fixed, method, limits) {
  probs <- matrix(fixed, nrow = 1L, dimnames = list(NULL, names(fixed)))
  as.vector(exact_probability(expr, probs, method, limits, "uncertainty"))
}

# ---- Rank correlations --------------------------------------------------------

#' Which uncertain inputs drive the spread of the top-event probability
#'
#' Ranks the sampled inputs of an [uncertainty()] result by the rank
#' correlation of each with the top-event probability over the samples:
#' Spearman's coefficient, and the partial rank correlation coefficient
#' (PRCC: the correlation of the ranks of the input and of the output once
#' the linear effect of the ranks of every other input is removed from
#' both). Inputs whose samples have the same ranks (events that share one
#' uncertain parameter) are one input, named after that parameter when the
#' model's expressions make it the only random one they use, else after all
#' the events. A PRCC that
#' cannot be computed (more inputs than samples allow) is `NA`.
#'
#' @param x An `uncertainty` result.
#' @return A data frame of class `rank_correlations`, one row per input,
#'   with the columns `input`, `spearman` and `prcc`, largest absolute
#'   Spearman coefficient first; `plot()` draws it as a tornado chart.
#' @seealso Guides: `vignette("study", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
#' d <- data.frame(event = c("a", "b", "c"), distribution = "lognormal",
#'                 mean = c(0.1, 0.2, 0.01), ef = c(10, 1.5, 3))
#' r <- rank_correlations(uncertainty(tree, n = 2000, seed = 1, distributions = d))
#' r
#' plot(r)
#' @export
rank_correlations <- function(x) {
  if (!inherits(x, "uncertainty")) {
    stop_bad_argument("rank_correlations(): x must be a result of uncertainty().")
  }
  inputs <- x$inputs
  if (is.null(inputs)) {
    stop_bad_argument(paste("rank_correlations(): the result kept no inputs; run uncertainty()",
                            "with keep_inputs = TRUE."))
  }
  if (ncol(inputs) == 0L || nrow(inputs) < 3L) {
    out <- data.frame(input = character(), spearman = numeric(), prcc = numeric())
  } else {
    ranks <- apply(inputs, 2L, rank)
    if (!is.matrix(ranks)) ranks <- matrix(ranks, nrow = nrow(inputs))
    # Inputs with the same ranks are one input (a shared uncertain parameter).
    key <- apply(ranks, 2L, function(r) paste(r, collapse = " "))
    groups <- split(colnames(inputs), factor(key, levels = unique(key)))
    ranks <- ranks[, match(unique(key), key), drop = FALSE]
    y <- rank(x$samples)
    spearman <- suppressWarnings(as.vector(stats::cor(ranks, y)))
    out <- data.frame(input = vapply(groups, input_name, "", sources = x$sources),
                      spearman = spearman, prcc = partial_rank_correlations(ranks, y),
                      stringsAsFactors = FALSE, row.names = NULL)
    out <- out[order(-abs(out$spearman), na.last = TRUE), , drop = FALSE]
    rownames(out) <- NULL
  }
  structure(out, class = c("rank_correlations", "data.frame"), top = x$top,
            n = length(x$samples))
}

# The name of an input: the one random parameter that all its events use
# (and nothing else random), else its events' names.
input_name <- function(events, sources) {
  own <- sources[events]
  if (length(own) == length(events) && !any(vapply(own, is.null, TRUE))) {
    ids <- unique(unlist(own, use.names = FALSE))
    if (length(ids) == 1L && nzchar(ids) &&
        all(vapply(own, function(s) identical(s, ids), TRUE))) {
      return(ids)
    }
  }
  paste(events, collapse = ", ")
}

# PRCC of each column of `ranks` with `y`, from the inverse of the
# correlation matrix of the inputs and the output: -P[j, y] / sqrt(P[j, j]
# P[y, y]). NA when that matrix is singular.
partial_rank_correlations <- function(ranks, y) {
  k <- ncol(ranks)
  if (nrow(ranks) <= k + 2L) return(rep(NA_real_, k))
  c <- suppressWarnings(stats::cor(cbind(ranks, y)))
  if (anyNA(c)) return(rep(NA_real_, k))
  inverse <- tryCatch(solve(c), error = function(e) NULL)
  if (is.null(inverse)) return(rep(NA_real_, k))
  out <- -inverse[seq_len(k), k + 1L] / sqrt(diag(inverse)[seq_len(k)] * inverse[k + 1L, k + 1L])
  pmax(-1, pmin(1, unname(out)))
}

#' @export
print.rank_correlations <- function(x, n = 10L, ...) {
  n <- check_shown_rows("print", n)
  cat(sprintf("<rank_correlations> %s input%s against P(%s), %s samples\n",
              format_count(nrow(x)), if (nrow(x) == 1L) "" else "s", attr(x, "top"),
              format_count(attr(x, "n"))))
  table <- as.data.frame(x)
  if (nrow(table)) print(utils::head(table, n), digits = 3, row.names = FALSE)
  if (nrow(table) > n) cat(sprintf("... and %s more\n", format_count(nrow(table) - n)))
  invisible(x)
}

#' @export
as.data.frame.rank_correlations <- function(x, row.names = NULL, optional = FALSE, ...) {
  attributes(x) <- attributes(x)[c("names", "row.names")]
  class(x) <- "data.frame"
  x
}

# ---- Convergence --------------------------------------------------------------

# The running mean and 5, 50 and 95 % quantiles of the first k samples, at
# about `points` values of k spread evenly on a log scale.
convergence_table <- function(x, points = 60L) {
  s <- x$samples
  n <- length(s)
  k <- unique(round(exp(seq(log(min(n, 10L)), log(n), length.out = points))))
  k <- k[k >= 1L]
  q <- vapply(k, function(m) stats::quantile(s[seq_len(m)], c(0.05, 0.5, 0.95), names = FALSE),
              numeric(3))
  data.frame(samples = k, mean = cumsum(s)[k] / k, q05 = q[1L, ], q50 = q[2L, ],
             q95 = q[3L, ])
}
