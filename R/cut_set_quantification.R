# Cut sets with their probabilities: the probability of a cut set is the
# product of the probabilities of its failed events (a set of a non-coherent
# tree may also name events that must work; they do not enter the product).
# A cut_sets object carries the probabilities the model knew when it was
# made, in the attribute "probabilities" (named by event, NA where unknown).

#' Cut sets as a table, sorted and truncated by probability
#'
#' When the probabilities of the basic events are known (from the model, or
#' given as `p`), each cut set has a probability: the product of the
#' probabilities of its events. `as.data.frame()` lists the cut sets with
#' their probabilities and their share of the rare-event sum (the sum of all
#' listed sets' probabilities); `sort()` puts the most probable first and
#' `head()` keeps the first ones, so `head(sort(sets))` shows the dominant
#' cut sets. `cut_sets(tree, cutoff = x)` keeps the sets whose probability
#' is at least `x`, the usual truncation, applied while the sets are listed.
#'
#' In `data.frame(cut_set = sets, ...)` a cut-set list is one column of
#' strings, like any vector; `as.data.frame()` and `tibble::as_tibble()` give
#' the whole table.
#'
#' @param x A `cut_sets` object, from [cut_sets()].
#' @param row.names,optional As for [as.data.frame()]; with `optional =
#'   TRUE` (as `data.frame()` asks) the result is the one column of strings.
#' @param p Event probabilities named by event, replacing those the cut sets
#'   carry (from the model they were listed from).
#' @param decreasing For `sort()`: `TRUE` (the default here) puts the most
#'   probable set first.
#' @param i Which sets to keep, as for a character vector.
#' @param ... Unused.
#' @return `as.data.frame()`: a data frame with one row per cut set and the
#'   columns `cut_set` (its events joined by `"*"`), `order` (its number of
#'   events), `probability`, `contribution` (its share of the sum of all the
#'   sets' probabilities) and `cumulative` (the running sum of
#'   `contribution` in the order of the rows); `NA` where a probability is
#'   unknown. When the model describes its events (MEF labels), a column
#'   `labels` gives each set's events by their descriptions. A list shortened
#'   by `max_order` or `cutoff` has contributions relative to the exact
#'   P(top), so `cumulative` ends at the share of it that the sets cover. `sort()` and `[` give `cut_sets` objects.
#' @seealso [cut_sets()]; [probability()] with `method = "rare-event"` or
#'   `"mcub"` for the approximations of the top-event probability from the
#'   cut sets.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`;
#'   `vignette("study", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2),
#'                    probabilities = c(pump_a = 0.01, pump_b = 0.02, grid = 0.1,
#'                                      diesel_1 = 0.05, diesel_2 = 0.05))
#' sets <- cut_sets(tree)
#' as.data.frame(sets)
#' head(sort(sets), 2)
#' as.data.frame(sort(sets))
#' cut_sets(tree, cutoff = 1e-3)
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' head(as.data.frame(sort(cut_sets(cooling))))
#' @name cut_set_probabilities
NULL

#' @rdname cut_set_probabilities
#' @export
as.data.frame.cut_sets <- function(x, row.names = NULL, optional = FALSE, ..., p = NULL) {
  if (optional) return(as.data.frame(as.character(x), row.names = row.names, optional = TRUE))
  set_p <- cut_set_probabilities(x, p)
  total <- if (is.null(p)) contribution_reference(x, set_p) else sum(set_p)
  contribution <- if (length(set_p) && !is.na(total) && total > 0) set_p / total else
    rep(NA_real_, length(set_p))
  out <- data.frame(cut_set = as.character(x), order = as.integer(lengths(failed_events(x))),
                    probability = set_p, contribution = contribution,
                    cumulative = cumsum(contribution), row.names = row.names,
                    stringsAsFactors = FALSE)
  labels <- attr(x, "labels")
  if (!is.null(labels)) out$labels <- cut_set_labels(x, labels)
  out
}

# Each set's events by their descriptions (the name where there is none),
# joined by " * ".
cut_set_labels <- function(x, labels) {
  vapply(as.list(x), function(s) {
    described <- unname(labels[s])
    paste(ifelse(is.na(described), s, described), collapse = " * ")
  }, "")
}

#' @rdname cut_set_probabilities
#' @export
sort.cut_sets <- function(x, decreasing = TRUE, ...) {
  if (is.null(attr(x, "probabilities"))) {
    stop_bad_probabilities(paste(
      "sort(): these cut sets carry no probabilities, so they cannot be sorted by",
      "probability; give the tree probabilities (fault_tree(probabilities = ) or an",
      "MEF file with them), or use as.data.frame(x, p = ...)."))
  }
  set_p <- cut_set_probabilities(x)
  x[order(if (decreasing) -set_p else set_p, na.last = TRUE)]
}

#' @rdname cut_set_probabilities
#' @export
`[.cut_sets` <- function(x, i) {
  picked <- if (missing(i)) seq_along(x) else cut_set_positions(x, i)
  kept <- as.character(x)[picked]
  positions <- attr(x, "positions")
  keep <- attributes(x)[setdiff(names(attributes(x)), c("positions", "names", "order_counts"))]
  if (!is.null(positions)) keep$positions <- positions[picked]
  if (!is.null(keep$set_factors)) keep$set_factors <- keep$set_factors[picked]
  attributes(kept) <- keep
  kept
}

# The event probabilities a cut-set list is listed with: the model's own
# (NA where unknown), or NULL when the model knows none.
model_event_probabilities <- function(tree, time = NULL) {
  p <- event_probability_rows(tree, times = time)[1L, ]
  if (length(p) > 0L && all(is.na(p))) NULL else p
}

# The failed events of each set: its names that are basic events.
failed_events <- function(x) {
  sets <- as.list(x)
  names <- unlist(sets, use.names = FALSE)
  failed <- names %in% attr(x, "events")
  if (all(failed)) return(sets)
  owner <- factor(rep.int(seq_along(sets), lengths(sets)), levels = seq_along(sets))
  unname(split(names[failed], owner[failed]))
}

# The probability of each cut set under the event probabilities `p` (named by
# event; by default those the sets carry), NA where an event's is unknown.
cut_set_probabilities <- function(x, p = NULL) {
  if (is.null(p)) p <- attr(x, "probabilities")
  if (is.null(p)) return(rep(NA_real_, length(x)))
  if (length(p) > 0L) check_named_probabilities(p[!is.na(p)], "cut set probabilities")
  index <- cut_set_index(failed_events(x), names(p))
  products <- set_products(index, matrix(p, nrow = 1L))[, 1L]
  # The sets of an end state carry their initiating event's frequency.
  factors <- attr(x, "set_factors")
  if (is.null(factors)) products else products * factors
}

# The sets as matrices of event columns, one matrix per order, so that the
# products are taken a column at a time over all sets of an order.
cut_set_index <- function(sets, events) {
  column_index(match(unlist(sets, use.names = FALSE), events), lengths(sets))
}

# The same for sets given as event columns `flat`, set after set, with
# `sizes` entries per set.
column_index <- function(flat, sizes) {
  starts <- cumsum(sizes) - sizes
  by_order <- split(seq_along(sizes), sizes)
  list(n_sets = length(sizes),
       groups = lapply(by_order, function(members) {
         at <- starts[members] + rep(seq_len(sizes[members[1L]]), each = length(members))
         list(members = members, columns = matrix(flat[at], nrow = length(members)))
       }))
}

# The product of each set's event probabilities for each row of `probs`:
# a matrix with one row per set and one column per row of `probs`.
set_products <- function(index, probs) {
  out <- matrix(1, index$n_sets, nrow(probs))
  for (g in index$groups) {
    for (r in seq_len(nrow(probs))) {
      product <- rep(1, length(g$members))
      for (j in seq_len(ncol(g$columns))) product <- product * probs[r, g$columns[, j]]
      out[g$members, r] <- product
    }
  }
  out
}

check_cutoff <- function(cutoff, what = "cut_sets", frequency = FALSE) {
  # A frequency (sets that carry an initiating event's) may exceed 1.
  upper <- if (frequency) Inf else 1
  if (!is.numeric(cutoff) || length(cutoff) != 1L || is.na(cutoff) || cutoff < 0 ||
      cutoff > upper || (frequency && !is.finite(cutoff))) {
    stop_bad_argument(sprintf("%s(): cutoff must be %s, e.g. 1e-12.", what,
                              if (frequency) "one frequency, zero or more" else
                                "one probability in [0, 1]"))
  }
  invisible(cutoff)
}

# Drops the cut sets whose value (`factor` times their probability) is below
# `cutoff`, for sets listed whole (`why` says why they were); records the
# cut-off in the attribute "truncation" (cutoff_record()).
truncate_cut_sets <- function(x, cutoff, why, factor = 1) {
  if (cutoff == 0) return(x)
  if (is.null(attr(x, "probabilities"))) stop_no_probabilities("cut_sets")
  set_p <- cut_set_probabilities(x)
  unknown <- is.na(set_p)
  if (any(unknown)) {
    missing_events <- setdiff(unlist(failed_events(x[unknown])),
                              names(which(!is.na(attr(x, "probabilities")))))
    stop_bad_probabilities(sprintf(paste(
      "cut_sets(): cutoff needs the probability of every event in the cut sets;",
      "the tree gives none for %s."), name_list(missing_events)))
  }
  passing <- !(factor * set_p < cutoff)
  kept <- x[passing]
  attr(kept, "truncation") <- cutoff_record(cutoff, factor, length(x), set_p[passing], why)
  kept
}

stop_no_probabilities <- function(what) {
  stop_bad_probabilities(sprintf(paste(
    "%s(): cutoff needs the events' probabilities, and the tree carries none;",
    "give them to fault_tree(probabilities = ) or read them with the MEF file."), what))
}
