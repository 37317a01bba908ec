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
#'   Alternatively a character vector of sets written `"a*b*c"` (`""` is the
#'   empty set).
#' @param max_memory The most memory, in bytes, that the reduction may take
#'   for its work. Each set costs one bit per event of the sets it may
#'   absorb or be absorbed by (sets that share no event never meet), so a
#'   family over many events is reduced in separate groups; a group that
#'   would still need more is refused.
#' @return The minimal sets, in the form they came: a list of vectors, or a
#'   character vector of `"a*b"` strings. They are ordered by size, and sets
#'   of equal size keep their order in `sets`; within a set, events are listed
#'   in the order in which they first appear in `sets`.
#' @section Errors:
#' A set that holds `NA` or an empty name, or a family that mixes names and
#' numbers, is an error of class `brackmoor_bad_argument`; a group of sets
#' that needs more than `max_memory` is an error of class [brackmoor_limit].
#' @seealso [cut_sets()] computes the minimal cut sets of a fault tree directly.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`.
#' @examples
#' absorb(list(c("a", "b"), "a", c("b", "c", "a"), c("c", "d")))
#' absorb(c("pump*valve", "pump", "valve*power"))
#' @export
absorb <- function(sets, max_memory = 2^30) {
  max_memory <- check_limit("absorb", "max_memory", max_memory, 0)
  as_strings <- is.character(sets)
  if (as_strings) {
    if (anyNA(sets)) stop_bad_argument("absorb(): sets holds NA; write each set as \"a*b\".")
    sets <- trimws(sets)
    # strsplit() drops an empty last piece: "a*" would silently be "a".
    loose <- grepl("^\\*|\\*$|\\*\\s*\\*", sets)
    if (any(loose)) {
      stop_bad_argument(sprintf(paste(
        "absorb(): set %d (\"%s\") has an empty event name; write each set as \"a*b\"",
        "(\"\" is the empty set)."), which(loose)[1L], sets[loose][1L]))
    }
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
  with_na <- vapply(sets, function(s) anyNA(s) || (is.character(s) && !all(nzchar(s))), TRUE)
  if (any(with_na)) {
    stop_bad_argument(sprintf("absorb(): set %s holds NA or an empty name; events must be named.",
                              paste(which(with_na), collapse = ", ")))
  }
  kinds <- unique(vapply(sets[lengths(sets) > 0L], function(s) {
    if (is.numeric(s)) "number" else typeof(s)
  }, ""))
  if (length(kinds) > 1L) {
    stop_bad_argument(sprintf(paste(
      "absorb(): sets mix event names of the kinds %s; give every set as names (or every",
      "set as numbers)."), paste(kinds, collapse = " and ")))
  }
  all_events <- unlist(sets, use.names = FALSE)
  events <- unique(all_events)
  if (is.null(events)) events <- character(0)
  minimal <- minimal_sets(match(all_events, events), lengths(sets), length(events), max_memory)
  result <- lapply(minimal, function(s) events[s])
  if (as_strings) vapply(result, paste, "", collapse = "*") else result
}

# ---- Reduction within a memory bound ----------------------------------------------

# The reduction routine holds each set as a bit set over all n_events events:
# this many bytes for the whole family.
family_bytes <- function(n_sets, n_events) 8 * n_sets * ceiling(n_events / 64)

# The minimal sets of a family as routine_absorb() gives them (integer
# vectors of ascending event numbers, by size, then by position), using at
# most `max_memory` bytes for bit sets. `events` are event numbers in
# 1..n_events, set after set, `sizes` the entries per set (at least 0).
#
# A set can only absorb a set that holds all its events, so sets that share
# no event, directly or through other sets, never meet: the family splits
# into such groups, a group of one set is minimal as it stands, and the
# others are reduced in batches with their events numbered afresh, so that
# each set costs bits for the events of its batch only. A group that alone
# needs more than `max_memory` is refused.
minimal_sets <- function(events, sizes, n_events, max_memory, what = "absorb") {
  n_sets <- length(sizes)
  if (family_bytes(n_sets, n_events) <= max_memory) {
    return(routine_absorb(events, sizes, n_events))
  }
  # The empty set absorbs every other.
  if (any(sizes == 0L)) return(list(integer()))
  # Events numbered by rank among those used: n_events may be far larger.
  used <- sort(unique(events))
  events <- match(events, used)
  set_of <- rep.int(seq_len(n_sets), sizes)
  first <- events[c(1L, cumsum(sizes)[-n_sets] + 1L)]
  group <- event_groups(events, first[set_of], length(used))[first]
  sets <- split(events, factor(set_of, levels = seq_len(n_sets)))
  alone <- !duplicated(group) & !duplicated(group, fromLast = TRUE)
  found <- lapply(sets[alone], function(s) sort(unique(s)))
  position <- which(alone)
  for (batch in set_batches(group[!alone], sets[!alone], max_memory, what)) {
    kept <- reduce_batch(sets[!alone][batch$sets])
    found <- c(found, kept$sets)
    position <- c(position, which(!alone)[batch$sets][kept$position])
  }
  found <- unname(found)
  lapply(found[order(lengths(found), position)], function(s) used[s])
}

# For each event number, a representative of its group: events are joined
# when a set holds both (each pair `a[i]`, `b[i]` is joined). Hooks each
# root to the smallest root it meets, then lets every event point straight
# at its root, until no pair joins two roots: a handful of vectorised rounds
# even for long chains.
event_groups <- function(a, b, n_events) {
  parent <- seq_len(n_events)
  repeat {
    ra <- parent[a]
    rb <- parent[b]
    low <- pmin(ra, rb)
    high <- pmax(ra, rb)
    apart <- low != high
    if (!any(apart)) return(parent)
    # Assigning in decreasing order of `low` leaves the smallest for each root.
    o <- order(low[apart], decreasing = TRUE)
    parent[high[apart][o]] <- low[apart][o]
    repeat {
      up <- parent[parent]
      if (identical(up, parent)) break
      parent <- up
    }
  }
}

# Groups of sets (by group representative `group`) packed into batches of
# at most `max_memory` bytes each, as positions among the sets given.
set_batches <- function(group, sets, max_memory, what) {
  if (length(group) == 0L) return(list())
  by_group <- unname(split(seq_along(group), factor(group, levels = unique(group))))
  n_events <- vapply(by_group, function(i) length(unique(unlist(sets[i], use.names = FALSE))), 0)
  n_sets <- lengths(by_group)
  too_large <- family_bytes(n_sets, n_events) > max_memory
  if (any(too_large)) {
    g <- which(too_large)[1L]
    stop_limit(what, list(status = "too much memory",
                          bytes = family_bytes(n_sets[g], n_events[g]), sets = n_sets[g],
                          events = n_events[g]),
               list(max_memory = max_memory), paste(
                 "Raise max_memory, or reduce smaller families: sets that share no event",
                 "are reduced apart."))
  }
  # Running totals decide where each batch ends; the groups then go to their
  # batch in one split.
  batch <- integer(length(by_group))
  b <- 1L
  batch_sets <- 0
  batch_events <- 0
  for (g in seq_along(by_group)) {
    if (batch_sets > 0 &&
        family_bytes(batch_sets + n_sets[g], batch_events + n_events[g]) > max_memory) {
      b <- b + 1L
      batch_sets <- 0
      batch_events <- 0
    }
    batch[g] <- b
    batch_sets <- batch_sets + n_sets[g]
    batch_events <- batch_events + n_events[g]
  }
  members <- split(unlist(by_group, use.names = FALSE), rep.int(batch, n_sets))
  lapply(unname(members), function(m) list(sets = sort(m)))
}

# The minimal sets of `sets` (integer vectors; their order is kept), with
# their events numbered 1..k for the routine and back: each kept set with
# the position of the set it came from.
reduce_batch <- function(sets) {
  used <- sort(unique(unlist(sets, use.names = FALSE)))
  local <- lapply(sets, match, used)
  kept <- routine_absorb(unlist(local, use.names = FALSE), lengths(local), length(used))
  # A kept set is the first set of the batch with the same events.
  key <- function(s) paste(sort(unique(s)), collapse = " ")
  position <- match(vapply(kept, key, ""), vapply(local, key, ""))
  list(sets = lapply(kept, function(s) used[s]), position = position)
}
