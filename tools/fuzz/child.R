# The fuzz check's child side: runs one case at a time in the child R
# process and reports what happened, for the parent to judge (runner.R).
# The cross-checks live here: they run where the results are.

# Runs case$fn on case$args; returns list(kind = "value" | "error" |
# "interrupt", class, message, warnings (class and message of each)).
fuzz_execute <- function(case) {
  warnings <- list()
  outcome <- withCallingHandlers(
    tryCatch({
      utils::capture.output(do.call(fuzz_function(case$fn), case$args, quote = TRUE))
      list(kind = "value")
    }, error = function(e) {
      list(kind = "error", class = class(e), message = conditionMessage(e))
    }, interrupt = function(e) list(kind = "interrupt")),
    warning = function(w) {
      warnings[[length(warnings) + 1L]] <<- list(class = class(w), message = conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  outcome$warnings <- warnings
  outcome
}

# A function of this file, or of the package (exported or not).
fuzz_function <- function(name) {
  if (exists(name, envir = fuzz_env, inherits = FALSE)) get(name, envir = fuzz_env)
  else get(name, envir = asNamespace("brackmoor"))
}

fuzz_env <- environment()

# Stops the case as a contradiction between two results.
fuzz_mismatch <- function(...) {
  stop(structure(class = c("fuzz_mismatch", "error", "condition"),
                 list(message = paste0(...), call = NULL)))
}

# A call whose errors of the package are expected answers: NULL then.
allowing_package_errors <- function(expr) tryCatch(expr, brackmoor_error = function(e) NULL)

# ---- Trees --------------------------------------------------------------------------

# Builds a tree (fault_tree() from arguments, or read_mef() from text) and
# runs the analyses on it; then cross-checks it.
fuzz_tree <- function(build, analyses) {
  tree <- allowing_package_errors(fuzz_build(build))
  if (is.null(tree)) return(invisible())
  for (a in analyses) {
    allowing_package_errors(do.call(fuzz_function(a$fn), c(list(tree), a$args), quote = TRUE))
  }
  cross_check_tree(tree, build$gates)
}

fuzz_build <- function(build) {
  if (build$fn == "fault_tree") return(do.call(brackmoor::fault_tree, build$args, quote = TRUE))
  # read_mef() on the text; a canary file that the text may point at, but
  # that read_mef() is not given, must not leak into the tree.
  dir <- tempfile("fuzz-mef")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  canary <- file.path(dir, "canary.txt")
  marker <- "CANARYMARKER"
  writeLines(marker, canary)
  path <- file.path(dir, "model.xml")
  writeLines(gsub("CANARY_PATH", canary, build$text, fixed = TRUE), path, useBytes = TRUE)
  tree <- if (is.null(build$top)) brackmoor::read_mef(path) else
    brackmoor::read_mef(path, top = build$top)
  seen <- c(tree$events, tree$gates, tree$nodes$name, tree$labels, names(tree$labels))
  if (any(grepl(marker, seen, fixed = TRUE))) {
    fuzz_mismatch("read_mef() put the content of a file it was not given into the tree")
  }
  tree
}

# The tree's structure function evaluated on every state of up to 12
# events: a logical vector with one entry per row of states.
tree_truth <- function(tree, states) {
  e <- brackmoor:::as_expression(tree)
  env <- new.env(parent = baseenv())
  for (i in seq_along(e$event_names)) assign(e$event_names[i], states[, i], envir = env)
  env$`+` <- function(a, b) as.logical(a) | as.logical(b)
  env$`*` <- function(a, b) as.logical(a) & as.logical(b)
  env$not <- function(a) !as.logical(a)
  env$xor <- function(a, b) xor(as.logical(a), as.logical(b))
  env$vote <- function(k, ...) Reduce(`+`, lapply(list(...), as.logical), 0) >= k
  rep_len(as.logical(eval(e$expr, env)), nrow(states))
}

# The top gate G1's value on every row of `states` (columns named by
# `events`), read from the drawn gates alone: each kind as the MEF notes
# define it, repeated inputs counted as often as they are written.
gates_truth <- function(gates, events, states) {
  by_name <- stats::setNames(gates, vapply(gates, `[[`, "", "name"))
  memo <- new.env()
  value <- function(x) {
    if (!x %in% names(by_name)) return(states[, match(x, events)])
    if (is.null(memo[[x]])) assign(x, gate_value(by_name[[x]]), envir = memo)
    memo[[x]]
  }
  gate_value <- function(g) {
    inputs <- lapply(g$inputs, value)
    count <- Reduce(`+`, lapply(inputs, as.integer))
    n <- length(inputs)
    switch(g$kind,
      or = count > 0L, and = count == n, atleast = count >= g[["k"]], not = !inputs[[1L]],
      xor = count %% 2L == 1L, nand = count < n, nor = count == 0L,
      iff = inputs[[1L]] == inputs[[2L]], imply = !inputs[[1L]] | inputs[[2L]],
      cardinality = count >= g[["k"]] & count <= g[["k_max"]])
  }
  rep_len(as.logical(value("G1")), nrow(states))
}

all_states <- function(n) {
  if (n == 0L) return(matrix(FALSE, 1L, 0L))
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), n)))
  dimnames(states) <- NULL
  states
}

# Every method against the others, and against enumeration when the tree is
# small: the cut sets (three methods, and their counts by order), the
# probability (two methods, and the sum over states).
cross_check_tree <- function(tree, gates = NULL) {
  n <- length(tree$events)
  # Events named like the operators the evaluation defines cannot be
  # evaluated as variables.
  if (n > 12L || length(tree$nodes$op) > 80L ||
      any(tree$events %in% c("+", "*", "not", "xor", "vote"))) {
    return(invisible())
  }
  states <- all_states(n)
  truth <- tree_truth(tree, states)
  # The drawn gates, when the tree was written as drawn, give the truth
  # without the package's own expression of the tree.
  if (!is.null(gates)) {
    drawn <- gates_truth(gates, tree$events, states)
    if (!identical(drawn, truth)) {
      fuzz_mismatch("the tree's structure function differs from that of the gates drawn")
    }
  }
  p <- stats::runif(n)
  exact <- sum(apply(states, 1L, function(s) prod(ifelse(s, p, 1 - p)))[truth])
  names(p) <- tree$events
  for (method in c("split", "table")) {
    got <- allowing_package_errors(brackmoor::probability(tree, p, method = method))
    if (!is.null(got) && abs(got - exact) > 1e-9) {
      fuzz_mismatch(sprintf("probability(method = \"%s\") gives %.15g, enumeration %.15g",
                            method, got, exact))
    }
  }
  # The minimal failing states are the minimal cut sets of any tree,
  # coherent or not.
  expected <- minimal_failing_states(states, truth, tree$events)
  for (method in c("auto", "bdd", "bottom-up", "mocus")) {
    got <- allowing_package_errors(as.character(brackmoor::cut_sets(tree, method = method)))
    if (!is.null(got) && !identical(sort(got), sort(expected))) {
      fuzz_mismatch(sprintf("cut_sets(method = \"%s\") gives %s; enumeration gives %s", method,
                            paste(got, collapse = " "), paste(expected, collapse = " ")))
    }
  }
  counts <- allowing_package_errors(brackmoor::cut_set_counts(tree))
  orders <- table(factor(lengths(strsplit(expected, "*", fixed = TRUE))))
  if (!is.null(counts) &&
      !identical(as.integer(counts$n), as.integer(orders[as.character(counts$order)]))) {
    fuzz_mismatch("cut_set_counts() does not count the minimal cut sets by order")
  }
}

# The minimal states among those where the top event occurs, as "a*b".
minimal_failing_states <- function(states, truth, events) {
  failing <- states[truth, , drop = FALSE]
  failing <- failing[order(rowSums(failing)), , drop = FALSE]
  kept <- list()
  for (i in seq_len(nrow(failing))) {
    s <- which(failing[i, ])
    if (!any(vapply(kept, function(k) all(k %in% s), NA))) kept[[length(kept) + 1L]] <- s
  }
  vapply(kept, function(s) paste(events[s], collapse = "*"), "")
}

# ---- Other user functions -----------------------------------------------------------

# probability() of an expression; both methods must agree where both answer.
fuzz_probability <- function(x, p, method, max_splits, max_nodes) {
  got <- allowing_package_errors(brackmoor::probability(x, p, method = method,
                                                        max_splits = max_splits,
                                                        max_nodes = max_nodes))
  if (is.null(got)) return(invisible())
  other <- allowing_package_errors(brackmoor::probability(
    x, p, method = setdiff(c("split", "table"), method)))
  if (!is.null(other) && any(abs(other - got) > 1e-9)) {
    fuzz_mismatch("probability() by split and by table differ")
  }
}

# absorb(), against a brute-force reduction when it answers.
fuzz_absorb <- function(sets, max_memory) {
  got <- allowing_package_errors(brackmoor::absorb(sets, max_memory = max_memory))
  if (is.null(got)) return(invisible())
  family <- if (is.character(sets)) strsplit(trimws(sets), "*", fixed = TRUE) else sets
  family <- lapply(family, function(s) unique(as.character(trimws(s))))
  minimal <- family[vapply(seq_along(family), function(i) {
    !any(vapply(seq_along(family), function(j) {
      j != i && all(family[[j]] %in% family[[i]]) &&
        (length(family[[j]]) < length(family[[i]]) || j < i)
    }, NA))
  }, NA)]
  got_sets <- if (is.character(got)) strsplit(got, "*", fixed = TRUE) else got
  key <- function(s) paste(sort(as.character(s)), collapse = "*")
  if (!identical(sort(unname(vapply(got_sets, key, ""))), sort(unname(vapply(minimal, key, ""))))) {
    fuzz_mismatch("absorb() does not give the minimal sets")
  }
}

# A tree built right, then one of its fields changed at random, given to
# one analysis.
fuzz_corrupted_tree <- function(formulas, seed) {
  tree <- allowing_package_errors(suppressWarnings(do.call(brackmoor::fault_tree, formulas)))
  if (is.null(tree)) return(invisible())
  p <- stats::setNames(rep(0.1, length(tree$events)), tree$events)
  set.seed(seed)
  field <- sample(c(names(tree), paste0("nodes$", names(tree$nodes))), 1L)
  value <- if (startsWith(field, "nodes$")) tree$nodes[[sub("nodes$", "", field, fixed = TRUE)]]
    else tree[[field]]
  changed <- mutate_value(value)
  if (startsWith(field, "nodes$")) tree$nodes[sub("nodes$", "", field, fixed = TRUE)] <- list(changed)
  else tree[field] <- list(changed)
  analyses <- list(function(t) brackmoor::cut_sets(t), function(t) brackmoor::cut_set_counts(t),
                   function(t) brackmoor::probability(t, p), function(t) print(t),
                   function(t) summary(t), function(t) as.data.frame(t),
                   function(t) brackmoor::cut_sets(t, method = "mocus"))
  allowing_package_errors(sample(analyses, 1L)[[1L]](tree))
}

# ---- The check's own check ----------------------------------------------------------

# Cases the oracle must fail: a crash, a hang that an interrupt cannot stop,
# an error that is not of the package, a contradiction.
fuzz_self_crash <- function() tools::pskill(Sys.getpid(), 11L)
fuzz_self_hang <- function() suspendInterrupts(repeat NULL)
fuzz_self_error <- function() stop("a plain R error")
fuzz_self_mismatch <- function() fuzz_mismatch("two methods disagree")
