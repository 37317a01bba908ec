# Importance beyond single basic events: of groups of events (a CCF group's
# events, a component's events), by conditioning on the whole group at once,
# and of the model's parameters, by sensitivity of P(top) to a change of
# each parameter evaluated through the model's expressions.

importance_groupings <- c("event", "ccf_group", "parameter", "component")

# The groups of events that `by` names, as a named list of event names of
# the tree (groups with no event in the tree are left out).
importance_event_groups <- function(tree, by) {
  groups <- switch(by,
    ccf_group = lapply(tree$ccf_groups, `[[`, "events"),
    component = tree$components)
  if (length(groups) == 0L) {
    stop_bad_argument(sprintf(paste(
      "importance(): by = \"%s\": the model has no %s; they come from an MEF file",
      "read by read_mef()."), by,
      if (by == "ccf_group") "CCF groups" else "components holding basic events"))
  }
  groups <- lapply(groups, function(g) intersect(g, tree$events))
  groups <- groups[lengths(groups) > 0L]
  if (length(groups) == 0L) {
    stop_bad_argument(sprintf(paste(
      "importance(): by = \"%s\": no %s of the model has an event in this tree (or",
      "sequence); rank its events with by = \"event\"."), by,
      if (by == "ccf_group") "CCF group" else "component"))
  }
  groups
}

# Measures of each group of `groups` from P(top) with every event at `base`,
# with all the group's events failed together (P1) and working together
# (P0): birnbaum, fussell_vesely, raw and rrw with the group in the place
# of an event; its probability `p` that of at least one of its events
# occurring.
group_importance <- function(tree, by, groups, base, solver) {
  columns <- lapply(groups, match, names(base))
  n <- length(groups)
  values <- unlist(map_row_chunks(2L * n + 1L, group_conditioned_probabilities, base = base,
                                  columns = columns, solver = solver,
                                  size = chunk_rows(length(base))), use.names = FALSE)
  group_importance_table(tree, by, groups, base, values, tree$top)
}

# The table of group_importance() from `values`: P(top), then P(top) with
# each group failed, then with each group working.
group_importance_table <- function(tree, by, groups, base, values, top) {
  n <- length(groups)
  columns <- lapply(groups, match, names(base))
  p <- vapply(columns, function(j) 1 - prod(1 - base[j]), 0)
  table <- importance_table(top, p, values[1L], values[1L + seq_len(n)],
                            values[1L + n + seq_len(n)])
  # Criticality and diagnosis weigh one event's probability; a group's
  # events do not occur as one event, so they have no such measure.
  table$criticality <- NA_real_
  table$diagnosis <- NA_real_
  attr(table, "notes") <- c(attr(table, "notes"), paste(
    "criticality and diagnosis are measures of single events and are NA for groups;",
    "fussell_vesely is the share of P(top) that needs some event of the group."))
  names(table)[1L] <- by
  table$events <- vapply(groups[table[[by]]], length, 0L)
  table <- table[c(by, "events", setdiff(names(table), c(by, "events")))]
  attr(table, "by") <- by
  table
}

# Rows `rows` of the 2n + 1 conditioned cases: row 1 every event at `base`,
# row 1 + i the events of group i failed, row 1 + n + i working.
group_conditioned_probabilities <- function(rows, base, columns, solver) {
  n <- length(columns)
  probs <- matrix(base, nrow = length(rows), ncol = length(base), byrow = TRUE,
                  dimnames = list(NULL, names(base)))
  for (r in seq_along(rows)) {
    i <- rows[r] - 1L
    if (i >= 1L && i <= n) probs[r, columns[[i]]] <- 1
    if (i > n) probs[r, columns[[i - n]]] <- 0
  }
  solve_probability_rows(probs, solver)
}

# The parameters that the tree's events use, directly or through other
# parameters.
used_parameters <- function(tree) {
  expressions <- tree$expressions[intersect(names(tree$expressions), tree$events)]
  found <- character()
  pending <- unique(unlist(lapply(expressions, expression_parameters), use.names = FALSE))
  while (length(pending)) {
    id <- pending[1L]
    pending <- pending[-1L]
    if (id %in% found || is.null(tree$parameters[[id]])) next
    found <- c(found, id)
    pending <- c(pending, setdiff(expression_parameters(tree$parameters[[id]]), found))
  }
  # The probability of each level of a CCF group is the reader's step between
  # the group's distribution and factors and its events, not a model input.
  groups <- names(tree$ccf_groups)
  step <- grepl(" level [0-9]+$", found) & sub(" level [0-9]+$", "", found) %in% groups
  found[!step]
}

# Sensitivity of P(top) to each parameter the events use: P(top) with the
# parameter multiplied by `factor` and divided by it (as relative changes of
# P(top)), and the elasticity d ln P(top) / d ln parameter (a central
# difference of 0.1 %). `p` are the caller's event overrides.
parameter_importance <- function(tree, p, time, factor, top, solver) {
  ids <- used_parameters(tree)
  if (length(ids) == 0L) {
    stop_bad_argument(paste(
      "importance(): by = \"parameter\": no event of the model uses a parameter; parameters",
      "come from an MEF file read by read_mef()."))
  }
  step <- 1e-3
  multipliers <- c(factor, 1 / factor, 1 + step, 1 - step)
  notes <- character()
  rows <- list()
  for (id in ids) {
    for (k in multipliers) {
      changed <- tree
      changed$parameters[[id]] <- call("mul", tree$parameters[[id]], k)
      row <- tryCatch(probability_rows(changed, p, "importance", times = time),
                      brackmoor_bad_probabilities = function(e) {
                        notes <<- c(notes, sprintf("%s times %s: %s", id, format(k),
                                                   conditionMessage(e)))
                        NULL
                      })
      rows[[length(rows) + 1L]] <- if (is.null(row)) rep(NA_real_, length(tree$events)) else
        row[1L, ]
    }
  }
  probs <- do.call(rbind, rows)
  colnames(probs) <- tree$events
  solvable <- !apply(is.na(probs), 1L, any)
  values <- rep(NA_real_, nrow(probs))
  if (any(solvable)) {
    values[solvable] <- map_matrix_chunks(probs[solvable, , drop = FALSE], solve_probability_rows,
                                          solver = solver)
  }
  values <- matrix(values, nrow = 4L)
  value_of <- function(id) {
    v <- tryCatch(evaluate_expression(tree$parameters[[id]],
                                      new_evaluation(tree$parameters, model_time(tree, time), 1L)),
                  brackmoor_error = function(e) NA_real_)
    v[1L]
  }
  out <- data.frame(parameter = ids, value = vapply(ids, value_of, 0, USE.NAMES = FALSE),
                    p_up = values[1L, ], p_down = values[2L, ],
                    change_up = values[1L, ] / top - 1, change_down = values[2L, ] / top - 1,
                    elasticity = (values[3L, ] - values[4L, ]) / (2 * step * top),
                    stringsAsFactors = FALSE)
  out <- out[order(-abs(out$elasticity), na.last = TRUE), , drop = FALSE]
  rownames(out) <- NULL
  if (length(notes)) {
    notes <- paste("no value where the changed parameter gives a probability outside [0, 1]:",
                   paste(notes, collapse = "; "))
  }
  structure(out, class = c("importance", "data.frame"), top = tree$top, probability = top,
            notes = notes, by = "parameter", factor = factor)
}

model_time <- function(tree, time) if (is.null(time)) model_mission_time(tree) else time

# The components of an MEF model that hold basic events: a named list of
# the events defined in each (by the component's path, "tree.component").
mef_event_components <- function(catalog, events) {
  basic <- catalog$kind == "basic" & grepl(".", catalog$scope, fixed = TRUE) &
    catalog$id %in% events
  if (!any(basic)) return(NULL)
  split(catalog$id[basic], catalog$scope[basic])
}
