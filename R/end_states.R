# End states of a model's event trees: a sequence (the paths that end in
# it, from any initiating event) or a consequence (the paths of its pairs of
# initiating event and sequence; a group of consequences: the distinct pairs
# of its members, nested groups included). Their frequency is the sum over
# their paths of the path's collected expressions times the exact
# probability of its collected formulas, as sequences() gives each path.

# The end state that `sequence` or `consequence` (one of them) names:
# list(name, kind ("sequence" or "consequence"), paths, pairs (a data frame
# of initiating_event and sequence; for a consequence, also those no path
# reaches)).
end_state <- function(model, sequence = NULL, consequence = NULL, what) {
  if (!is.null(sequence) && !is.null(consequence)) {
    stop_bad_argument(sprintf("%s(): give sequence or consequence, not both.", what))
  }
  if (!has_event_trees(model)) {
    stop_bad_argument(sprintf("%s(): the model has no event trees, so no %s %s.", what,
                              if (is.null(sequence)) "consequence" else "sequence",
                              deparse_short(if (is.null(sequence)) consequence else sequence)))
  }
  if (!is.null(sequence)) {
    paths <- sequence_paths(model, sequence, what)
    pairs <- unique(data.frame(
      initiating_event = vapply(paths, `[[`, "", "initiating_event"),
      sequence = sequence, stringsAsFactors = FALSE))
    return(list(name = sequence, kind = "sequence", paths = paths, pairs = pairs))
  }
  pairs <- consequence_pairs(model, consequence, what)
  ie <- vapply(model$event_paths, function(x) x$initiating_event, "")
  ends <- vapply(model$event_paths, `[[`, "", "sequence")
  keep <- paste(ie, ends, sep = "\r") %in% paste(pairs$initiating_event, pairs$sequence, sep = "\r")
  list(name = consequence, kind = "consequence", paths = model$event_paths[keep], pairs = pairs)
}

# The names of a model's consequences and groups of consequences.
consequence_names <- function(model) c(names(model$consequences), names(model$consequence_groups))

# The distinct (initiating event, sequence) pairs of consequence or group
# `name`, in the order the definitions give them.
consequence_pairs <- function(model, name, what) {
  known <- consequence_names(model)
  if (!is.character(name) || length(name) != 1L || is.na(name) || !name %in% known) {
    stop_bad_argument(sprintf("%s(): %s is no consequence of the model; %s.", what,
                              deparse_short(name),
                              if (length(known)) paste("it defines", name_list(known, 10L)) else
                                "it defines none (they come from define-consequence in MEF files)"))
  }
  seen <- character()
  collect <- function(n) {
    if (n %in% seen) return(NULL)
    seen <<- c(seen, n)
    single <- model$consequences[[n]]
    if (!is.null(single)) {
      return(data.frame(initiating_event = single$initiating_event, sequence = single$sequence,
                        stringsAsFactors = FALSE))
    }
    group <- model$consequence_groups[[n]]
    do.call(rbind, lapply(c(group$consequences, group$groups), collect))
  }
  pairs <- collect(name)
  if (is.null(pairs)) {
    pairs <- data.frame(initiating_event = character(), sequence = character(),
                        stringsAsFactors = FALSE)
  }
  pairs <- pairs[!duplicated(pairs), , drop = FALSE]
  rownames(pairs) <- NULL
  pairs
}

# The frequency of the paths `paths` for the cases of an analysis (rows of
# `p`, times `time`, or the model's own values; with `parameters`, one block
# per case of parameter values): list(freq (one per case), case_ids,
# unfinished).
end_state_frequency <- function(model, paths, p = NULL, time = NULL, house = NULL,
                                parameters = NULL, method = "auto", limits, what) {
  if (!is.null(parameters)) {
    cases <- parameter_cases(model, parameters, what)
    parts <- lapply(seq_len(nrow(cases$values)), function(i) {
      end_state_frequency(with_parameters(model, cases$values[i, ]), paths, p, time, house,
                          NULL, method, limits, what)$freq
    })
    return(list(freq = unlist(parts, use.names = FALSE), case_ids = cases$ids))
  }
  if (!length(paths)) {
    rows <- if (!is.null(time)) length(time) else if (is.null(p)) 1L else
      NROW(if (is.null(dim(p))) t(p) else p)
    return(list(freq = numeric(rows)))
  }
  values <- path_values(model, paths, p, time, house, method, limits, what)
  list(freq = rowSums(values$freq), case_ids = values$case_ids)
}

# ---- Analyses of an end state ---------------------------------------------------

# Runs the analysis `fun` (whose frame is `env`) on the end state that
# `sequence` or `consequence` names rather than on the model's top event:
# its frequency (probability(), probability_curve()), its sampled frequency
# (uncertainty()), the importance of events on it (importance()), and its
# cut sets (cut_sets(), cut_set_counts()).
end_state_analysis <- function(fun, env, sequence, consequence) {
  formal <- names(formals(fun))
  what <- sub("^.*::", "", deparse_short(sys.call(-1L)[[1L]]))
  model <- get(formal[1L], envir = env)
  check_tree(model, what, top = FALSE)
  state <- end_state(model, sequence, consequence, what)
  if (identical(fun, uncertainty)) return(sequences_uncertainty(env, state))
  args <- list()
  skip <- c(formal[1L], "sequence", "sequences", "consequence", "...", former_argument_names)
  for (name in setdiff(formal, skip)) {
    if (eval(call("missing", as.name(name)), env)) next
    args[name] <- list(get(name, envir = env))
  }
  if (identical(fun, probability)) return(end_state_probability(model, state, args))
  if (identical(fun, probability_curve)) return(end_state_curve(model, state, args))
  if (identical(fun, importance)) return(end_state_importance(model, state, args))
  end_state_cut_set_analysis(fun, model, state, args, what)
}

# The limits of the exact engines from an analysis' arguments.
end_state_limits <- function(args, what) {
  probability_limits(what, if (is.null(args[["max_splits"]])) 1e6 else args[["max_splits"]],
                     if (is.null(args[["max_nodes"]])) 1e7 else args[["max_nodes"]])
}

# The exact method of an analysis' arguments (one of the exact engines).
end_state_method <- function(args, what, allowed = c("auto", "split", "table")) {
  method <- args[["method"]]
  if (is.null(method)) return("auto")
  check_choice(what, "method", method, allowed)
}

# probability() of an end state: its frequency for each case.
end_state_probability <- function(model, state, args) {
  method <- end_state_method(args, "probability",
                             c("auto", "split", "table", "rare-event", "mcub"))
  if (method %in% approximation_methods) {
    return(end_state_cut_set_analysis(probability, model, state, args, "probability"))
  }
  if (!is.null(args[["max_order"]]) && is.finite(args[["max_order"]])) {
    stop_bad_argument(sprintf(paste(
      "probability(): max_order limits the cut sets of the approximations (method",
      "\"rare-event\" or \"mcub\"); method \"%s\" is exact and uses none."), method))
  }
  time <- args[["time"]]
  if (!is.null(time)) time <- check_mission_time(time, "probability(): time")
  freq <- end_state_frequency(model, state$paths, args[["p"]], time, args[["house"]],
                              args[["parameters"]], method,
                              end_state_limits(args, "probability"), "probability")
  if (is.null(freq$case_ids)) return(freq$freq)
  ids <- freq$case_ids
  ids$probability <- freq$freq
  ids
}

# probability_curve() of an end state: its frequency over mission time.
end_state_curve <- function(model, state, args) {
  time <- args[["time"]]
  if (is.null(time) || !is.numeric(time) || length(time) == 0L || anyNA(time) ||
      any(!is.finite(time)) || any(time < 0)) {
    stop_bad_argument("probability_curve(): time must be non-negative numbers of hours.")
  }
  solved <- sort(unique(c(0, time)))
  freq <- end_state_frequency(model, state$paths, NULL, solved, args[["house"]], NULL,
                              end_state_method(args, "probability_curve"),
                              end_state_limits(args, "probability_curve"),
                              "probability_curve")$freq
  new_probability_curve(time, freq[match(time, solved)], state$name, time_average(solved, freq))
}

# importance() of an end state: the measures on its frequency, each path's
# formula conditioned on its own events only (an event a path does not use
# leaves its value as it is).
end_state_importance <- function(model, state, args) {
  what <- "importance"
  by <- args[["by"]]
  by <- if (is.null(by)) "event" else check_choice(what, "by", by, importance_groupings)
  success <- check_success(if (is.null(args[["success"]])) "exact" else args[["success"]], by)
  if (success == "delete") {
    listed <- args[intersect(names(args), c("house", "time", "max_nodes"))]
    sets <- end_state_cut_set_analysis(cut_sets, model, state, listed, what)
    return(with_event_labels(cut_set_importance(sets, state$name), model$labels))
  }
  method <- end_state_method(args, what)
  limits <- end_state_limits(args, what)
  time <- single_time(what, args[["time"]])
  if (!is.null(args[["parameters"]])) {
    cases <- parameter_cases(model, args[["parameters"]], what)
    if (nrow(cases$values) != 1L) {
      stop_bad_argument("importance(): parameters gives several cases; give one.")
    }
    model <- with_parameters(model, cases$values[1L, ])
  }
  paths <- state$paths
  if (!length(paths)) {
    stop_bad_argument(sprintf("importance(): no path of the event trees reaches %s.", state$name))
  }
  base <- path_base(model, paths, args[["house"]])
  if (is.null(base$tree)) {
    stop_bad_argument(sprintf(paste(
      "importance(): the paths of %s collect no formula: no basic event matters to it."),
      state$name))
  }
  probs <- probability_rows(base$tree, args[["p"]], what, times = time)
  if (nrow(probs) != 1L) {
    stop_bad_probabilities("importance(): p holds several cases; give one.")
  }
  factors <- path_factor_rows(model, paths, times = time)[1L, ]
  if (by == "parameter") {
    return(end_state_parameter_importance(model, state, args, time, method, limits))
  }
  conditioned <- if (by == "event") {
    end_state_conditioned(base, probs, factors, method, limits)
  } else {
    base$tree$components <- model$components
    groups <- importance_event_groups(base$tree, by)
    end_state_group_conditioned(base, probs, factors, groups, method, limits)
  }
  point <- probs[1L, ]
  table <- if (by == "event") {
    importance_table(state$name, point, conditioned$top, conditioned$failed, conditioned$working)
  } else {
    group_importance_table(base$tree, by, groups, point, c(conditioned$top, conditioned$failed,
                                                            conditioned$working), state$name)
  }
  table <- with_success_note(table, by)
  if (by == "event") table <- with_event_labels(table, model$labels)
  table
}

# The frequency with every event at its point value (top) and with each
# event failed and working (failed, working; named by event), from each
# distinct path formula solved once over 1 + 2m rows (m its events).
end_state_conditioned <- function(base, probs, factors, method, limits) {
  events <- colnames(probs)
  n <- length(events)
  top <- 0
  up <- numeric(n)
  down <- numeric(n)
  keys <- vapply(base$sets, function(s) paste(s, collapse = ","), "")
  weight <- tapply(factors, factor(keys, levels = unique(keys)), sum)
  first <- match(names(weight), keys)
  for (i in seq_along(first)) {
    f <- weight[[i]]
    set <- base$sets[[first[i]]]
    if (!length(set) && is.na(base$constraint)) {
      top <- top + f
      next
    }
    made <- path_group_expression(base, list(set), character())
    used <- made$events
    m <- length(used)
    rows <- matrix(probs[1L, used], nrow = 2L * m + 1L, ncol = m, byrow = TRUE,
                   dimnames = list(NULL, events[used]))
    rows[cbind(1L + seq_len(m), seq_len(m))] <- 1
    rows[cbind(1L + m + seq_len(m), seq_len(m))] <- 0
    value <- if (m == 0L) rep(as.double(eval(made$expr)), 1L) else
      as.vector(exact_probability(made$expr, rows, method, limits, "importance"))
    top <- top + f * value[1L]
    if (m) {
      up[used] <- up[used] + f * (value[1L + seq_len(m)] - value[1L])
      down[used] <- down[used] + f * (value[1L + m + seq_len(m)] - value[1L])
    }
  }
  list(top = top, failed = stats::setNames(top + up, events),
       working = stats::setNames(top + down, events))
}

# The same for groups of events (each failed together, working together):
# top, then failed and working, one value per group.
end_state_group_conditioned <- function(base, probs, factors, groups, method, limits) {
  events <- colnames(probs)
  n <- length(groups)
  rows <- matrix(probs[1L, ], nrow = 2L * n + 1L, ncol = length(events), byrow = TRUE,
                 dimnames = list(NULL, events))
  for (i in seq_len(n)) {
    rows[1L + i, match(groups[[i]], events)] <- 1
    rows[1L + n + i, match(groups[[i]], events)] <- 0
  }
  prob <- path_probabilities(base, rows, rep("all", length(base$sets)), method, limits,
                             "importance", on_limit = "error")
  values <- as.vector(prob %*% factors)
  list(top = values[1L], failed = values[1L + seq_len(n)], working = values[1L + n + seq_len(n)])
}

# Parameter importance of an end state: its frequency with each parameter
# the model uses multiplied and divided by `factor` (initiating-event
# frequencies follow the parameters they use).
end_state_parameter_importance <- function(model, state, args, time, method, limits) {
  factor <- check_factor(if (is.null(args[["factor"]])) 2 else args[["factor"]])
  frequency <- function(m) {
    end_state_frequency(m, state$paths, args[["p"]], time, args[["house"]], NULL, method, limits,
                        "importance")$freq[1L]
  }
  top <- frequency(model)
  ids <- names(model$parameters)
  ids <- ids[!grepl(" level [0-9]+$", ids)]
  if (!length(ids)) {
    stop_bad_argument(paste("importance(): by = \"parameter\": the model has no parameters;",
                            "parameters come from an MEF file read by read_mef()."))
  }
  step <- 1e-3
  values <- vapply(ids, function(id) {
    vapply(c(factor, 1 / factor, 1 + step, 1 - step), function(k) {
      changed <- model
      changed$parameters[[id]] <- call("mul", model$parameters[[id]], k)
      tryCatch(frequency(changed), brackmoor_bad_probabilities = function(e) NA_real_)
    }, 0)
  }, numeric(4))
  out <- data.frame(parameter = ids, p_up = values[1L, ], p_down = values[2L, ],
                    change_up = values[1L, ] / top - 1, change_down = values[2L, ] / top - 1,
                    elasticity = (values[3L, ] - values[4L, ]) / (2 * step * top),
                    stringsAsFactors = FALSE)
  out <- out[order(-abs(out$elasticity), na.last = TRUE), , drop = FALSE]
  rownames(out) <- NULL
  structure(out, class = c("importance", "data.frame"), top = state$name, probability = top,
            notes = character(), by = "parameter", factor = factor)
}

# A note where an event helps the end state by failing: the paths collect
# success branches (negated gates), so the exact measures of their formula
# can be negative.
with_success_note <- function(table, by) {
  if (any(table$birnbaum < 0, na.rm = TRUE)) {
    attr(table, "notes") <- c(attr(table, "notes"), paste(
      "some events have a negative birnbaum (and raw below 1): the paths collect success",
      "branches, so an event that fails there makes some paths impossible. These are the",
      "exact measures of the paths' formulas; importance(..., success = \"delete\") gives",
      "the measures of their minimal cut sets, where success branches only delete sets."))
  }
  table
}

# ---- Cut sets of an end state ----------------------------------------------------

# The paths of an end state by initiating event (and, where the paths of one
# initiating event collect different expressions, by their value at `time`):
# a list of list(label, initiating_event, factor, paths). The formula of a
# group is the OR of its paths' formulas; its sets carry the factor.
end_state_groups <- function(model, state, time = NULL) {
  paths <- state$paths
  if (!length(paths)) return(list())
  factors <- path_factor_rows(model, paths, times = time)[1L, ]
  ie <- vapply(paths, function(x) x$initiating_event, "")
  ie[is.na(ie)] <- "(no initiating event)"
  key <- paste(ie, format(factors, digits = 15L), sep = "\r")
  keys <- unique(key)
  groups <- lapply(keys, function(k) {
    members <- which(key == k)
    list(initiating_event = ie[members[1L]], factor = factors[members[1L]],
         paths = paths[members])
  })
  labels <- vapply(groups, `[[`, "", "initiating_event")
  twice <- labels %in% labels[duplicated(labels)]
  labels[twice] <- paste0(labels[twice], " [", stats::ave(seq_along(labels), labels,
                                                          FUN = seq_along)[twice], "]")
  for (i in seq_along(groups)) groups[[i]]$label <- labels[i]
  groups
}

# cut_sets(), cut_set_counts() and the approximations of probability() on
# an end state: the plant-level minimal cut sets, the union over its
# initiating events of the initiating event AND the OR of its paths'
# formulas. Each group of paths (end_state_groups()) is analysed as a fault
# tree; its sets are written with the initiating event's name among their
# events and carry its frequency.
end_state_cut_set_analysis <- function(fun, model, state, args, what) {
  time <- if (is.null(args[["time"]]) || length(args[["time"]]) != 1L) NULL else args[["time"]]
  groups <- end_state_groups(model, state, time)
  house <- args[["house"]]
  args[["house"]] <- NULL
  cutoff <- args[["cutoff"]]
  if (!is.null(cutoff)) check_cutoff(cutoff, what, frequency = TRUE)
  results <- lapply(groups, function(g) {
    tree <- sequence_path_tree(model, g$paths, state$name, house)
    group_args <- args
    # The cut-off bounds frequencies: the group's sets are listed above the
    # cut-off over its initiating event's frequency; above 1 (or for a
    # frequency of 0), none passes.
    beyond <- FALSE
    if (!is.null(cutoff) && cutoff > 0) {
      beyond <- g$factor <= 0 || cutoff / g$factor > 1
      group_args$cutoff <- if (beyond) 1 else cutoff / g$factor
    }
    # Each group's cut-off sentence would speak of its own share; the
    # combined list says it once (announce_cutoff()).
    found <- withCallingHandlers(do.call(fun, c(list(tree), group_args)), message = function(m) {
      if (startsWith(conditionMessage(m), "cut_sets(): Cut-off")) invokeRestart("muffleMessage")
    })
    if (beyond) found <- if (inherits(found, "cut_sets")) no_set_passes(found) else found[0L, ]
    found
  })
  if (identical(fun, probability)) {
    factors <- vapply(groups, `[[`, 0, "factor")
    if (!length(results)) return(0)
    return(Reduce(`+`, Map(function(r, f) r * f, results, factors)))
  }
  if (identical(fun, cut_set_counts)) return(end_state_counts(results))
  announce_cutoff(end_state_cut_sets(results, groups, state, args[["cutoff"]]))
}

# `sets` emptied: no set of a group whose initiating event's frequency is
# below the cut-off can pass it.
no_set_passes <- function(sets) {
  record <- attr(sets, "truncation")
  sets <- sets[integer()]
  if (!is.null(record)) {
    record$kept <- 0
    record$bound <- 0
    attr(sets, "truncation") <- record
  }
  sets
}

# Counts by order of the groups' sets (orders count failed events; the
# initiating event is no failure).
end_state_counts <- function(results) {
  all <- do.call(rbind, results)
  if (is.null(all) || !nrow(all)) return(data.frame(order = integer(), n = numeric()))
  out <- stats::aggregate(all["n"], all["order"], sum)
  out[order(out$order), , drop = FALSE]
}

# One list of the groups' cut sets (results[[i]] the cut_sets of groups[[i]]),
# each set written with its group's initiating event first and carrying the
# group's factor (attribute "set_factors"): a set's value is a frequency.
end_state_cut_sets <- function(results, groups, state, cutoff = NULL) {
  strings <- character()
  factors <- numeric()
  probabilities <- numeric()
  labels <- character()
  records <- list()
  exact <- 0
  for (i in seq_along(results)) {
    sets <- as.character(results[[i]])
    prefix <- groups[[i]]$label
    strings <- c(strings, ifelse(nzchar(sets), paste(prefix, sets, sep = "*"), prefix))
    factors <- c(factors, rep(groups[[i]]$factor, length(sets)))
    p <- attr(results[[i]], "probabilities")
    probabilities[names(p)] <- p
    l <- attr(results[[i]], "labels")
    labels[names(l)] <- l
    truncation <- attr(results[[i]], "truncation")
    if (!is.null(truncation)) {
      truncation$bound <- groups[[i]]$factor * truncation$bound
      records[[length(records) + 1L]] <- truncation
    }
    top <- attr(results[[i]], "top_probability")
    exact <- exact + groups[[i]]$factor * if (is.null(top)) NA_real_ else top
  }
  orders <- string_orders(strings)
  sorting <- order(orders, seq_along(strings))
  first <- if (length(results)) results[[1L]] else NULL
  out <- strings[sorting]
  attributes(out) <- list(
    class = "cut_sets", events = names(probabilities), top = state$name,
    method = if (is.null(first)) "bdd" else attr(first, "method"),
    probabilities = if (length(probabilities)) probabilities,
    labels = if (length(labels)) labels,
    type = if (is.null(first)) "minimal" else attr(first, "type"),
    set_factors = factors[sorting],
    initiating_events = vapply(groups, `[[`, "", "label"))
  # Orders count the failed events, not the initiating event.
  orders <- lengths(failed_events(out))
  counts <- tabulate(orders + 1L)
  attr(out, "order_counts") <- stats::setNames(counts[counts > 0L], which(counts > 0L) - 1L)
  if (!is.null(first) && !is.null(attr(first, "truncated_by"))) {
    # The groups' cut-offs were the end state's over each group's factor.
    by <- attr(first, "truncated_by")
    attr(out, "truncated_by") <- c(by[!startsWith(by, "cutoff")],
                                   if (!is.null(cutoff) && cutoff > 0)
                                     sprintf("cutoff = %s", format(cutoff)))
    attr(out, "top_probability") <- exact
  }
  if (length(records)) attr(out, "truncation") <- combined_cutoff_record(records, cutoff)
  out
}

# The cut-off records of the groups' lists as one: the frequency cut-off,
# the sets listed and kept in all, the sum of the groups' bounds (each
# already times its initiating event's frequency: frequencies add), and why
# any group listed its sets whole first.
combined_cutoff_record <- function(records, cutoff) {
  count <- function(field) sum(vapply(records, function(r) as.double(r[[field]]), 0))
  after <- unique(unlist(lapply(records, `[[`, "after")))
  list(cutoff = cutoff, factor = NA_real_, listed = count("listed"), kept = count("kept"),
       bound = count("bound"), after = if (length(after)) paste(after, collapse = "; "))
}
