# Sensitivity cases on a model's parameters: values given for parameters
# (by their id in the model, `parameters = c(lambda_pump = 2e-5)`, or a data
# frame with one row per case) replace their expressions, and the events'
# probabilities are evaluated again through the model's expressions, so that
# every event that uses a parameter follows it. A CCF group's member may be
# named like an event (`p = c(PumpOne = 0.2)`): the value is its total
# failure probability Q, the group's distribution, which is shared by every
# member of the group; the group's events are then expanded again from it.

# The probability matrix of an analysis, as probability_rows() makes it,
# with `parameters` (NULL, a named numeric vector or a data frame of cases)
# and CCF members named in `p` taken into account.
case_rows <- function(tree, p, parameters, time, what) {
  split <- member_overrides(tree, p, what)
  p <- split$p
  parameters <- combine_parameter_cases(split$parameters, parameters, what)
  if (is.null(parameters)) return(probability_rows(tree, p, what, times = time))
  if (!is.null(time) && length(time) != 1L) {
    stop_bad_argument(sprintf(paste(
      "%s(): parameters gives cases at one mission time; give one time, or call %s()",
      "once per time."), what, what))
  }
  cases <- parameter_cases(tree, parameters, what)
  rows <- do.call(rbind, lapply(seq_len(nrow(cases$values)), function(i) {
    event_probability_rows(with_parameters(tree, cases$values[i, ]), times = time)
  }))
  rows <- lay_event_overrides(tree, rows, p, what)
  unknown <- tree$events[colSums(is.na(rows)) > 0]
  if (length(unknown)) {
    stop_bad_probabilities(sprintf("%s(): no probability for %s: the model gives none, so p must.",
                                   what, name_list(unknown)))
  }
  rownames(rows) <- rownames(cases$values)
  attr(rows, "case_ids") <- cases$ids
  rows
}

# The model with the parameters of `values` (named numbers) fixed.
with_parameters <- function(tree, values) {
  for (id in names(values)) tree$parameters[[id]] <- unname(values[[id]])
  tree
}

# Parameter cases as a matrix (one row per case, one column per parameter)
# and the id columns of a data frame of cases.
parameter_cases <- function(tree, parameters, what) {
  ids <- NULL
  if (is.data.frame(parameters)) {
    is_id <- !vapply(parameters, is.numeric, TRUE)
    if (any(is_id)) {
      ids <- parameters[is_id]
      rownames(ids) <- NULL
    }
    automatic <- .row_names_info(parameters) < 0
    parameters <- as.matrix(parameters[!is_id])
    if (automatic) rownames(parameters) <- NULL
  } else if (is.numeric(parameters) && is.null(dim(parameters))) {
    parameters <- matrix(parameters, nrow = 1L, dimnames = list(NULL, names(parameters)))
  }
  if (!is.matrix(parameters) || !is.numeric(parameters) || is.null(colnames(parameters)) ||
      anyNA(colnames(parameters)) || nrow(parameters) == 0L) {
    stop_bad_argument(sprintf(paste(
      "%s(): parameters must be numbers named by parameter, e.g. c(lambda_pump = 2e-5), or a",
      "data frame with one column per parameter and one row per case."), what))
  }
  given <- colnames(parameters)
  if (anyDuplicated(given)) {
    stop_bad_argument(sprintf("%s(): parameters gives %s more than once.", what,
                              given[anyDuplicated(given)]))
  }
  unknown <- setdiff(given, names(tree$parameters))
  if (length(unknown)) {
    known <- names(tree$parameters)
    stop_bad_argument(sprintf("%s(): %s %s no parameter of the model (%s).", what,
                              name_list(unknown), if (length(unknown) == 1L) "is" else "are",
                              if (length(known)) paste("its parameters:", name_list(known)) else
                                "it has none"))
  }
  bad <- !is.finite(parameters)
  if (any(bad)) {
    stop_bad_argument(sprintf("%s(): parameter %s is %s; give finite numbers.", what,
                              given[which(colSums(bad) > 0)[1L]], format(parameters[bad][1L])))
  }
  list(values = parameters, ids = ids)
}

# The names in `p` that are members of the model's CCF groups, moved into
# parameter cases on their group's distribution; returns the rest of `p`
# and those cases (NULL when `p` names no member).
member_overrides <- function(tree, p, what) {
  groups <- tree$ccf_groups
  if (is.null(p) || length(groups) == 0L) return(list(p = p, parameters = NULL))
  given <- if (is.null(dim(p))) names(p) else colnames(p)
  member_group <- unlist(lapply(names(groups), function(g) {
    stats::setNames(rep(g, length(groups[[g]]$members)), groups[[g]]$members)
  }))
  named <- intersect(given, setdiff(names(member_group), tree$events))
  if (length(named) == 0L) return(list(p = p, parameters = NULL))
  values <- if (is.data.frame(p)) as.matrix(p[named]) else if (is.matrix(p)) p[, named, drop = FALSE] else
    matrix(p[named], nrow = 1L, dimnames = list(NULL, named))
  if (!is.numeric(values)) {
    stop_bad_probabilities(sprintf("%s(): the values of %s are not numbers.", what,
                                   name_list(named)))
  }
  check_named_probabilities(stats::setNames(as.vector(values), rep(named, each = nrow(values)))[
    !duplicated(rep(named, each = nrow(values)))], sprintf("%s()", what))
  ids <- paste(member_group[named], "distribution")
  cases <- vapply(unique(ids), function(id) {
    columns <- values[, ids == id, drop = FALSE]
    if (any(columns != columns[, 1L])) {
      stop_bad_probabilities(sprintf(paste(
        "%s(): %s are members of CCF group %s, which gives them one total probability;",
        "give them the same value (or one of them)."), what, name_list(named[ids == id]),
        sub(" distribution$", "", id)))
    }
    columns[, 1L]
  }, numeric(nrow(values)))
  cases <- matrix(cases, nrow = nrow(values), dimnames = list(NULL, unique(ids)))
  rest <- if (is.null(dim(p))) p[setdiff(names(p), named)] else p[, setdiff(given, named), drop = FALSE]
  if (is.data.frame(p)) {
    # The cases keep their id columns; the event columns stay in p.
    is_id <- !vapply(rest, is.numeric, TRUE) & !names(rest) %in% tree$events
    cases <- cbind(rest[is_id], as.data.frame(cases, optional = TRUE))
    rest <- rest[!is_id]
    if (ncol(rest) == 0L) rest <- NULL
  } else if (length(rest) == 0L) {
    rest <- NULL
  }
  list(p = rest, parameters = cases)
}

# Parameter cases from CCF members and from `parameters`: one of them, or
# both when one is a single case.
combine_parameter_cases <- function(from_members, parameters, what) {
  if (is.null(from_members)) return(parameters)
  if (is.null(parameters)) return(from_members)
  one <- function(x) is.null(dim(x)) || nrow(x) == 1L
  if (!one(parameters) && !one(from_members)) {
    stop_bad_argument(sprintf(paste(
      "%s(): give cases either in p (CCF members) or in parameters, not both."), what))
  }
  as_frame <- function(x) if (is.null(dim(x))) as.data.frame(as.list(x), optional = TRUE) else
    as.data.frame(x, optional = TRUE)
  a <- as_frame(parameters)
  b <- as_frame(from_members)
  n <- max(nrow(a), nrow(b))
  cbind(a[rep_len(seq_len(nrow(a)), n), , drop = FALSE],
        b[rep_len(seq_len(nrow(b)), n), , drop = FALSE])
}

# `rows` (cases by event) with the events that `p` names set to its values:
# one case laid over every row, or one row of `p` per row.
lay_event_overrides <- function(tree, rows, p, what) {
  if (is.null(p)) return(rows)
  given <- if (is.null(dim(p))) names(p) else colnames(p)
  cases <- probability_matrix(p, given, what)
  unknown <- setdiff(given, tree$events)
  if (length(unknown)) {
    stop_bad_probabilities(sprintf("%s(): p names events that are not in the tree: %s.", what,
                                   name_list(unknown)))
  }
  if (nrow(cases) != 1L && nrow(cases) != nrow(rows)) {
    stop_bad_probabilities(sprintf(paste(
      "%s(): p holds %d cases and parameters %d; give p one case, or one per case of",
      "parameters."), what, nrow(cases), nrow(rows)))
  }
  rows[, given] <- cases[rep_len(seq_len(nrow(cases)), nrow(rows)), , drop = FALSE]
  rows
}
