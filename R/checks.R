# Argument rules, each written once. A check either returns the value in the
# form its callers use or raises the package's condition with a message that
# names the calling function (`what`) or the gate concerned.

# A fault tree argument, whole (model_check.R). With `top`, the tree must
# have one top event to analyse: a model read from files of several fault
# trees (or whose event trees ask about several), or of none, has none of
# its own unless read_mef() was told which.
check_tree <- function(tree, what, top = TRUE) {
  if (!inherits(tree, "fault_tree")) {
    stop_bad_argument(sprintf(
      "%s(): tree must be a fault tree, made by fault_tree() or read_mef().", what))
  }
  problem <- fault_tree_problem(tree)
  if (!is.null(problem)) {
    stop_bad_argument(sprintf(paste(
      "%s(): tree is not a well-formed fault tree: %s. Make it again with fault_tree()",
      "or read_mef() rather than changing its fields."), what, problem))
  }
  if (top && !is.null(tree$top_gates)) stop_bad_argument(no_top_text(tree, what))
  invisible(tree)
}

# Why a model without a top of its own cannot be analysed as one fault
# tree, and what to do instead.
no_top_text <- function(tree, what) {
  tops <- tree$top_gates
  trees <- has_event_trees(tree)
  if (length(tops) == 0L) {
    return(sprintf("%s(): the model defines no gate, so it has no top event to analyse%s.", what,
                   if (trees) "; sequences() quantifies its event trees" else ""))
  }
  sprintf(paste(
    "%s(): the model's fault trees have %d top gates (%s)%s; %sread the model with",
    "read_mef(..., top = \"%s\") to analyse one fault tree."), what, length(tops),
    name_list(tops, 10L), if (trees) ", which its event trees ask about" else " and no top was chosen",
    if (trees) "analyse a sequence with sequence = (see sequences()), or " else "", tops[1L])
}

# A limit argument: one number, not NA, at least `min`; Inf allowed.
check_limit <- function(what, name, x, min) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < min) {
    stop_bad_argument(sprintf("%s(): %s must be one number of at least %s (Inf for no limit).",
                              what, name, format_count(min)))
  }
  as.double(x)
}

# max_order as the engines take it: a whole number, 0 meaning no limit.
engine_max_order <- function(what, max_order) {
  if (!is.numeric(max_order) || length(max_order) != 1 || is.na(max_order) ||
      max_order < 1 || (is.finite(max_order) && max_order != floor(max_order))) {
    stop_bad_argument(sprintf("%s(): max_order must be a whole number of at least 1, or Inf.",
                              what))
  }
  if (max_order > .Machine$integer.max) 0L else as.integer(max_order)
}

# House-event values `values` (named logical) with those given in `house`
# (a named logical vector, or NULL) put in their place; `house` may name
# only house events of `values`.
override_house_values <- function(values, house) {
  if (is.null(house)) return(values)
  check_house_values(house, stop_bad_argument)
  unknown <- setdiff(names(house), names(values))
  if (length(unknown)) {
    stop_bad_argument(sprintf("house names %s, which %s no house event of the tree.",
                              name_list(unknown), if (length(unknown) == 1L) "is" else "are"))
  }
  values[names(house)] <- house
  values
}

# Mission times: finite numbers of hours, at least 0.
check_mission_time <- function(x, what) {
  if (!is.numeric(x) || length(x) == 0L || anyNA(x) || any(!is.finite(x)) || any(x < 0)) {
    stop_bad_argument(sprintf("%s must be finite numbers of hours, at least 0.", what))
  }
  as.double(x)
}

# The entries of `p` that are not probabilities (NA, not numbers in [0, 1]).
bad_probability <- function(p) is.na(p) | p < 0 | p > 1

# Probabilities named by event: a numeric vector with names, every value in
# [0, 1]. `stop_fn` raises the caller's kind of error.
check_named_probabilities <- function(p, where, stop_fn = stop_bad_probabilities) {
  if (!is.numeric(p) || is.null(names(p)) || anyNA(names(p))) {
    stop_fn(sprintf("%s: probabilities must be a numeric vector named by basic event.", where))
  }
  if (anyDuplicated(names(p))) {
    stop_fn(sprintf("%s: the probability of basic event %s is given twice.", where,
                    names(p)[anyDuplicated(names(p))]))
  }
  bad <- bad_probability(p)
  if (any(bad)) {
    stop_fn(sprintf("%s: the probability of basic event %s is %s; probabilities lie in [0, 1].",
                    where, names(p)[bad][1L], format(p[bad][1L])))
  }
  invisible(p)
}

# Gate kinds: how many inputs each takes and whether it is coherent (no
# negation). `min_inputs` and `max_inputs` bound the inputs; atleast and
# cardinality also take thresholds, checked by check_gate_inputs().
gate_kinds <- data.frame(
  kind = c("and", "or", "atleast", "not", "xor", "nand", "nor", "iff", "imply", "cardinality"),
  min_inputs = c(1L, 1L, 1L, 1L, 2L, 1L, 1L, 2L, 2L, 1L),
  max_inputs = c(NA, NA, NA, 1L, NA, NA, NA, 2L, 2L, NA),
  coherent = c(TRUE, TRUE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE),
  stringsAsFactors = FALSE
)

# The number of inputs of a gate of kind `op` and its thresholds: `k` of
# atleast (at least k of the n inputs), `k` and `k_max` of cardinality
# (between k and k_max inputs). Returns the thresholds as integers.
check_gate_inputs <- function(op, n, k, k_max, gate, stop_fn = stop_tree) {
  # Columns, not a row of the data frame: this runs once per operator.
  i <- match(op, gate_kinds$kind)
  rule <- list(min_inputs = gate_kinds$min_inputs[i], max_inputs = gate_kinds$max_inputs[i])
  # A threshold on a gate that takes none would be dropped without a word.
  given <- function(x) !(is.atomic(x) && length(x) == 1L && is.na(x))
  extra <- c(threshold = given(k) && !op %in% c("atleast", "cardinality"),
             maximum = given(k_max) && op != "cardinality")
  if (any(extra)) {
    stop_fn(sprintf(paste("gate %s: a %s is given for a %s gate, which takes none; only",
                          "atleast takes a threshold, and cardinality a minimum and a maximum."),
                    gate, names(extra)[extra][1L], op))
  }
  if (n < rule$min_inputs || (!is.na(rule$max_inputs) && n > rule$max_inputs)) {
    wanted <- if (identical(rule$min_inputs, rule$max_inputs)) {
      sprintf("exactly %s", if (rule$min_inputs == 1L) "one input" else "two inputs")
    } else if (rule$min_inputs > 1L) "at least two inputs" else "at least one input"
    stop_fn(sprintf("gate %s: %s() takes %s, not %d.", gate, op, wanted, n))
  }
  if (op == "atleast") {
    k <- whole_threshold(k, gate, "vote threshold", stop_fn)
    if (k < 1 || k > n) {
      stop_fn(sprintf("gate %s: the vote threshold %s is outside 1..%d (the number of its inputs).",
                      gate, k, n))
    }
    return(list(k = as.integer(k), k_max = NA_integer_))
  }
  if (op == "cardinality") {
    k <- whole_threshold(k, gate, "cardinality minimum", stop_fn)
    k_max <- whole_threshold(k_max, gate, "cardinality maximum", stop_fn)
    if (k < 0 || k_max < k || k_max > n) {
      stop_fn(sprintf(paste("gate %s: cardinality(%s, %s, ...) needs 0 <= min <= max <= %d",
                            "(the number of its inputs)."), gate, k, k_max, n))
    }
    return(list(k = as.integer(k), k_max = as.integer(k_max)))
  }
  list(k = NA_integer_, k_max = NA_integer_)
}

whole_threshold <- function(k, gate, what, stop_fn) {
  if (!is.numeric(k) || length(k) != 1L || is.na(k) || k != floor(k)) {
    stop_fn(sprintf("gate %s: the %s must be a whole number, not %s.", gate, what,
                    deparse_short(k)))
  }
  k
}

# Whether a node table has negations: only and, or and atleast gates (and
# constants) make a coherent tree.
has_negation <- function(nodes) {
  any(!nodes$op %in% c(gate_kinds$kind[gate_kinds$coherent], "true", "false"))
}

# An analysis that needs a coherent tree; `nodes` are the tree's nodes after
# house events and constants have been propagated.
check_coherent <- function(nodes, what) {
  bad <- which(!nodes$op %in% c(gate_kinds$kind[gate_kinds$coherent], "true", "false"))
  if (length(bad)) {
    stop_brackmoor("not_coherent", sprintf(paste(
      "%s(): gate %s is a %s gate, so the tree is not coherent and has no minimal cut sets.",
      "probability() still gives its exact top-event probability."),
      what, nodes$name[bad[1L]], nodes$op[bad[1L]]))
  }
  invisible(nodes)
}

# Probabilities as an analysis takes them: `p` a numeric vector named by event
# (one case), or a matrix or data frame with one column per event and one row
# per case. Returns the double matrix with the columns of `events`, in their
# order; every mistake is reported with the events it concerns.
probability_matrix <- function(p, events, what = "probability") {
  fail <- function(message) stop_bad_probabilities(sprintf("%s(): %s", what, message))
  if (is.data.frame(p)) {
    numeric_col <- vapply(p, is.numeric, TRUE)
    if (!all(numeric_col)) {
      fail(sprintf("the columns %s of p are not numeric.", name_list(names(p)[!numeric_col])))
    }
    automatic_rows <- .row_names_info(p) < 0
    p <- as.matrix(p)
    storage.mode(p) <- "double"  # a data frame of no rows or columns makes a logical matrix
    if (automatic_rows) rownames(p) <- NULL
  }
  if (is.matrix(p)) {
    if (!is.numeric(p)) fail("the matrix p is not numeric.")
    given <- colnames(p)
    if (is.null(given) && ncol(p) > 0) fail("the columns of p must be named by event.")
  } else {
    if (!is.numeric(p) || !is.null(dim(p))) {
      fail(paste("p must be a numeric vector named by event, or a matrix or data",
                 "frame with one column per event."))
    }
    given <- names(p)
    if (is.null(given) && length(p) > 0) fail("p must be named by event, e.g. c(a = 0.1, b = 0.2).")
    p <- matrix(p, nrow = 1, dimnames = list(NULL, given))
  }
  if (is.null(given)) given <- character(0)
  problems <- character(0)
  repeated <- unique(given[duplicated(given)])
  if (length(repeated) > 0) {
    problems <- c(problems, sprintf("p gives events more than once: %s", name_list(repeated)))
  }
  missing_events <- setdiff(events, given)
  if (length(missing_events) > 0) {
    problems <- c(problems, sprintf("no probability for %s", name_list(missing_events)))
  }
  unknown <- setdiff(given, events)
  if (length(unknown) > 0) {
    problems <- c(problems, sprintf("p names events that are not in x: %s", name_list(unknown)))
  }
  if (length(problems) > 0) fail(sprintf("%s.", paste(problems, collapse = "; ")))
  p <- p[, events, drop = FALSE]
  bad <- bad_probability(p)
  if (any(bad)) {
    columns <- which(colSums(bad) > 0)
    shown <- vapply(columns, function(j) {
      row <- which(bad[, j])[1]
      if (nrow(p) == 1) sprintf("%s (%s)", events[j], format(p[row, j]))
      else sprintf("%s (row %d: %s)", events[j], row, format(p[row, j]))
    }, "")
    fail(sprintf("probabilities must be numbers in [0, 1]; not so for %s.", name_list(shown)))
  }
  storage.mode(p) <- "double"
  p
}

# Cases given as the rows of a matrix or data frame `p`: at least one,
# for an analysis whose table has a block of rows per case.
check_some_cases <- function(what, p, name = "p") {
  if (!is.null(dim(p)) && NROW(p) == 0L) {
    stop_bad_probabilities(sprintf("%s(): %s has no rows; give one row per case.", what, name))
  }
  invisible(p)
}

# ---- What a tree's input says about itself ---------------------------------------

# Values of house events: a logical vector named by house event, each name
# once.
check_house_values <- function(house, stop_fn) {
  if (!is.logical(house) || is.null(names(house)) || anyNA(house) || anyNA(names(house)) ||
      anyDuplicated(names(house))) {
    stop_fn(paste("house must be a logical vector named by house event, each name once,",
                  "e.g. c(maintenance = TRUE)."))
  }
  invisible(house)
}

# Values given for house events that no gate uses would be dropped, and the
# event that was meant would be a basic event instead.
check_house_used <- function(given, used) {
  unknown <- setdiff(given, used)
  if (length(unknown)) {
    stop_tree(sprintf(paste("house names %s, which no gate uses; a house event is a name",
                            "used in a gate's inputs (check the spelling)."),
                      name_list(unknown)))
  }
}

# Gates that no gate uses and that are not the top are left out of the tree,
# with all that only they use: legitimate when `top` picks a part of a larger
# model, and the sign of a misspelt reference otherwise.
warn_dropped_gates <- function(structure) {
  dropped <- structure$dropped
  if (length(dropped)) {
    warn_brackmoor("assumed", sprintf(paste(
      "gates used by no other gate and not under the top gate %s were left out of the tree,",
      "with all that only they use: %s. If one belongs in the tree, check the spelling",
      "where it is used."), structure$top, name_list(dropped)), list(gates = dropped))
  }
}

# A name written once and known nowhere else, in a tree whose events are
# otherwise declared (given probabilities), is most likely a misspelt event:
# it would silently be a basic event of its own.
warn_undeclared_events <- function(structure, declared) {
  flat <- unlist(structure$nodes$args, use.names = FALSE)
  uses <- tabulate(-flat[flat < 0L], nbins = length(structure$events))
  alone <- structure$events[uses == 1L & !structure$events %in% declared]
  if (length(alone)) {
    warn_brackmoor("assumed", sprintf(paste(
      "events with no probability, each used only once, were taken as basic events of",
      "their own: %s. If a name is misspelt, correct it; otherwise give its probability."),
      name_list(alone)), list(events = alone))
  }
}

# ---- Arguments of print and plot methods ---------------------------------------

# How many rows a print or plot method shows: one whole number, at least 1.
check_shown_rows <- function(what, n) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 1 || (is.finite(n) && n != floor(n))) {
    stop_bad_argument(sprintf("%s(): n must be one whole number of at least 1 (how many rows to show).",
                              what))
  }
  if (is.finite(n)) as.integer(min(n, .Machine$integer.max)) else .Machine$integer.max
}

# One of `choices`, named `name`, as match.arg() takes it but with a
# classed error; the first choice when `value` is all of them.
check_choice <- function(what, name, value, choices) {
  if (identical(value, choices)) return(choices[1L])
  if (!is.character(value) || length(value) != 1L || is.na(value) || !value %in% choices) {
    stop_bad_argument(sprintf("%s(): %s must be one of %s, not %s.", what, name,
                              paste(sprintf("\"%s\"", choices), collapse = ", "),
                              deparse_short(value)))
  }
  value
}

# match.arg() with the package's error: `value`, the caller's argument
# `name`, must be one of the choices its default lists (a unique prefix
# will do, as for match.arg()); the first choice when it is all of them.
match_choice <- function(what, value, name = deparse(substitute(value))) {
  choices <- eval(formals(sys.function(sys.parent()))[[name]])
  if (is.character(value) && length(value) == 1L && !is.na(value)) {
    found <- pmatch(value, choices)
    if (!is.na(found)) return(choices[found])
  }
  check_choice(what, name, value, choices)
}

# One name among `names`, those of `kind` (e.g. "event tree of the model"),
# or NULL when `null_ok`.
check_model_name <- function(what, name, value, names, kind, null_ok = TRUE) {
  if (is.null(value) && null_ok) return(value)
  if (!is.character(value) || length(value) != 1L || is.na(value) || !value %in% names) {
    stop_bad_argument(sprintf("%s(): %s is no %s; %s must name one of: %s.", what,
                              deparse_short(value), kind, name,
                              if (length(names)) name_list(names) else "(there are none)"))
  }
  value
}

# A TCP port to listen on: NULL (any free one) or one whole number in
# 1..65535 (a larger number would wrap around to another port).
check_port <- function(what, port) {
  if (is.null(port)) return(port)
  if (!is.numeric(port) || length(port) != 1L || is.na(port) || port != floor(port) ||
      port < 1 || port > 65535) {
    stop_bad_argument(sprintf(
      "%s(): port must be NULL (a free port) or one whole number in 1..65535, not %s.", what,
      deparse_short(port)))
  }
  as.integer(port)
}

# One TRUE or FALSE.
check_flag <- function(what, name, value) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    stop_bad_argument(sprintf("%s(): %s must be TRUE or FALSE.", what, name))
  }
  value
}
