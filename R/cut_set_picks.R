# Picking and showing sets of a cut-set list, so that what is picked or
# printed is a list of distinct sets that reads one way only.

# The positions `i` picks from the cut sets `x`: by position (negative ones
# leave sets out) or by a logical vector. A pick that names a set that does
# not exist (NA, past the end, a name) or the same set twice would make a
# list that is no list of distinct cut sets, and is an error.
cut_set_positions <- function(x, i) {
  n <- length(x)
  if (is.character(i) || is.factor(i) || !(is.numeric(i) || is.logical(i)) || !is.null(dim(i))) {
    stop_bad_argument(paste("cut sets are picked by position (x[1:10], x[-1]) or by a logical",
                            "vector (x[lengths(as.list(x)) == 2]), not by name."))
  }
  picked <- tryCatch(seq_len(n)[i], error = function(e) {
    stop_bad_argument(paste("cut sets are picked by positions of one sign (x[1:10] or x[-1]):",
                            conditionMessage(e)))
  })
  if (anyNA(picked)) {
    stop_bad_argument(sprintf(paste("x[i] picks a set that does not exist (NA, or past the %s",
                                    "sets of x)."), format_count(n)))
  }
  twice <- anyDuplicated(picked)
  if (twice) {
    stop_bad_argument(sprintf(paste("x[i] picks set %d twice; a list of minimal cut sets",
                                    "holds each set once."), picked[twice]))
  }
  picked
}

# The sets of `x` at positions `at` as printed: names joined by "*", where a
# name that holds "*" itself is shown between backquotes (`a*b`), so that it
# does not read as the set {a, b}.
shown_cut_sets <- function(x, at) {
  positions <- attr(x, "positions")
  if (is.null(positions)) return(as.character(x)[at])
  events <- attr(x, "events")
  shown <- ifelse(grepl("*", events, fixed = TRUE), paste0("`", events, "`"), events)
  vapply(positions[at], function(k) paste(shown[k], collapse = "*"), "")
}
