#' Minimal sets of a family of sets (absorption)
#'
#' Reduces a family of event sets to its minimal sets: a set that contains
#' another set of the family is dropped (absorbed), and a set given more than
#' once is kept once. This is how a list of cut sets that is not known to be
#' minimal, for instance from a hand analysis, is brought to minimal form.
#'
#' @param sets A list of character vectors, each a set of event names (numbers
#'   are accepted too, and kept as they are). Repeated names within a set count
#'   once; an empty vector is the empty set, which absorbs every other set.
#'   Alternatively a character vector of sets written `"a*b*c"`.
#' @return The minimal sets, in the form they came: a list of vectors, or a
#'   character vector of `"a*b"` strings. They are ordered by size, and sets
#'   of equal size keep their order in `sets`; within a set, events are listed
#'   in the order in which they first appear in `sets`.
#' @seealso [cut_sets()] computes the minimal cut sets of a fault tree directly.
#' @examples
#' absorb(list(c("a", "b"), "a", c("b", "c", "a"), c("c", "d")))
#' absorb(c("pump*valve", "pump", "valve*power"))
#' @export
absorb <- function(sets) {
  as_strings <- is.character(sets)
  if (as_strings) {
    if (anyNA(sets)) stop_bad_argument("absorb(): sets holds NA; write each set as \"a*b\".")
    sets <- lapply(strsplit(sets, "*", fixed = TRUE), trimws)
  }
  if (!is.list(sets)) {
    stop_bad_argument(paste("absorb(): sets must be a list of character vectors",
                            "(or a character vector of \"a*b\" sets)."))
  }
  sets <- lapply(sets, function(s) if (is.factor(s)) as.character(s) else s)
  atomic <- vapply(sets, function(s) is.null(s) || (is.atomic(s) && is.null(dim(s))), TRUE)
  if (!all(atomic)) {
    stop_bad_argument(sprintf("absorb(): set %s is not a vector of event names.",
                              paste(which(!atomic), collapse = ", ")))
  }
  with_na <- vapply(sets, anyNA, TRUE)
  if (any(with_na)) {
    stop_bad_argument(sprintf("absorb(): set %s holds NA; events must be named.",
                              paste(which(with_na), collapse = ", ")))
  }
  all_events <- unlist(sets, use.names = FALSE)
  events <- unique(all_events)
  if (is.null(events)) events <- character(0)
  minimal <- routine_absorb(match(all_events, events), lengths(sets), length(events))
  result <- lapply(minimal, function(s) events[s])
  if (as_strings) vapply(result, paste, "", collapse = "*") else result
}
