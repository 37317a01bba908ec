# The exact probabilities of the formulas of many event-tree paths, over
# their model-wide base (path_base.R).
#
# Paths of one event tree share most of their gates, so they are solved in
# groups: one call of the probability routine per group, on a multiplexer
# over the group's paths, with one row per path and case. The diagram of
# the group's gates is then built once, not once per path. Each row
# evaluates the whole group's program, so the groups are smaller the more
# cases there are, down to one path per call when every path has rows
# enough of its own. A group that an exact method cannot finish within its
# limits is cut in two and tried again; a single path that cannot be
# finished gets NA, with the reason, unless the caller wants the error.

# Paths per routine call, times the number of cases: the most rows one
# call evaluates its whole program for.
path_group_rows <- 256L

# The probability of each path's formula: a matrix with one row per case
# (row of `probs`, whose columns are the base's events) and one column per
# path of the base, with the attribute "unfinished": for the paths that
# reached a limit (NA), a data frame (path, reason). `group_of` gives each
# path's group (its event tree): paths are solved together only within one.
path_probabilities <- function(base, probs, group_of, method, limits, what,
                               on_limit = "na") {
  k <- nrow(probs)
  keys <- vapply(base$sets, function(s) paste(s, collapse = ","), "")
  first <- !duplicated(keys)
  distinct <- which(first)
  out <- matrix(1, nrow = k, ncol = length(distinct))
  unfinished <- list()
  constrained <- !is.na(base$constraint)
  to_solve <- distinct[lengths(base$sets[distinct]) > 0L | constrained]
  size <- max(1L, path_group_rows %/% max(k, 1L))
  solve <- function(which) {
    result <- tryCatch(solve_path_group(base, probs, which, method, limits, what),
                       brackmoor_limit = function(e) e)
    if (!inherits(result, "condition")) {
      out[, match(which, distinct)] <<- result
      return(invisible())
    }
    if (length(which) > 1L) {
      half <- ceiling(length(which) / 2)
      solve(which[seq_len(half)])
      solve(which[-seq_len(half)])
      return(invisible())
    }
    if (identical(on_limit, "error")) stop(result)
    out[, match(which, distinct)] <<- NA_real_
    unfinished[[length(unfinished) + 1L]] <<- data.frame(path = which,
                                                         reason = conditionMessage(result))
  }
  pieces <- list()
  if (k > 0L) {
    for (group in split(to_solve, factor(group_of[to_solve], levels = unique(group_of)))) {
      if (!length(group)) next
      for (start in seq(1L, length(group), by = size)) {
        pieces[[length(pieces) + 1L]] <- group[start:min(length(group), start + size - 1L)]
      }
    }
  }
  if (length(pieces) > 1L && future::nbrOfWorkers() > 1L) {
    # Under a plan of several workers, the groups are spread over them; each
    # group's values are the same wherever it is solved.
    solved <- run_chunks(pieces, solve_path_groups, base = base, probs = probs, method = method,
                         limits = limits, what = what, seed = FALSE)
    for (i in seq_along(pieces)) {
      values <- solved[[i]]
      if (is.null(attr(values, "failed"))) {
        out[, match(pieces[[i]], distinct)] <- values
      } else {
        solve(pieces[[i]])
      }
    }
  } else {
    for (piece in pieces) solve(piece)
  }
  full <- out[, match(keys, keys[distinct]), drop = FALSE]
  if (length(unfinished)) {
    failed <- do.call(rbind, unfinished)
    # Every path with the same formula as a failed one fails with it.
    same <- match(keys, keys[failed$path])
    attr(full, "unfinished") <- data.frame(path = which(!is.na(same)),
                                           reason = failed$reason[same[!is.na(same)]],
                                           stringsAsFactors = FALSE)
  }
  full
}

# solve_path_group() on a chunk of a plan's workers: the values, or NULL with
# the attribute "failed" where a limit was reached (the caller then cuts the
# group and reports the paths).
solve_path_groups <- function(which, base, probs, method, limits, what) {
  tryCatch(solve_path_group(base, probs, which, method, limits, what),
           brackmoor_limit = function(e) structure(list(), failed = TRUE))
}

# The probabilities of the paths `which` (indices into base$sets) for every
# row of `probs`: a matrix with one column per path.
solve_path_group <- function(base, probs, which, method, limits, what) {
  k <- nrow(probs)
  bits <- address_names(length(which), colnames(probs))
  made <- path_group_expression(base, base$sets[which], bits)
  events <- colnames(probs)[made$events]
  rows <- probs[rep(seq_len(k), times = length(which)), made$events, drop = FALSE]
  if (length(bits)) {
    addresses <- path_addresses(length(which))[rep(seq_along(which), each = k), , drop = FALSE]
    rows <- cbind(rows, addresses)
  }
  colnames(rows) <- c(events, bits)
  rownames(rows) <- NULL
  prob <- if (is.numeric(made$expr) && length(made$expr) == 1L) {
    rep(as.double(made$expr), nrow(rows))
  } else {
    exact_probability(made$expr, rows, method, limits, what)
  }
  matrix(as.vector(prob), nrow = k)
}

# Names for the address events of a multiplexer over n paths, apart from
# the event names `taken`.
address_names <- function(n, taken) {
  width <- address_width(n)
  if (width == 0L) return(character())
  prefix <- paste0(path_base_mark, "address ")
  while (any(startsWith(taken, prefix))) prefix <- paste0(path_base_mark, prefix)
  paste0(prefix, seq_len(width))
}
