# Shared by the tests of the analyses: the cut-set methods, the aralia
# reference trees, and random trees with a brute-force truth.

# The methods of cut_sets().
cut_set_methods <- c("bdd", "bottom-up", "mocus")

aralia_dir <- function() {
  dir <- Sys.getenv("BRACKMOOR_ARALIA")
  if (!nzchar(dir)) {
    dir <- file.path(testthat::test_path(), "..", "..", "..", "shared", "aralia")
  }
  if (!dir.exists(dir)) skip("the aralia trees are not available")
  normalizePath(dir)
}

aralia_expected <- function() {
  dir <- aralia_dir()
  expected <- utils::read.delim(file.path(dir, "expected.tsv"), stringsAsFactors = FALSE)
  expected$dir <- dir
  expected
}

aralia_tree <- function(row, probabilities = FALSE) {
  files <- file.path(row$dir, row$tree_file)
  if (probabilities) files <- c(files, file.path(row$dir, row$prob_file))
  read_mef(files, undefined = if (probabilities) "error" else "basic-event")
}

# Counts by order as expected.tsv writes them, from order 1 to the largest.
counts_text <- function(counts) {
  counts <- counts[counts$order > 0, ]
  if (nrow(counts) == 0) return("")
  full <- numeric(max(counts$order))
  full[counts$order] <- counts$n
  paste(format(full, scientific = FALSE, trim = TRUE), collapse = ",")
}

# A random tree over `n_events` events e1, e2, ...: gates G1 (the top) to Gk,
# each gate taking inputs among the events and the gates after it, so gates
# are shared and there is no cycle. `kinds` are the gate kinds to draw from.
random_gates <- function(n_events, n_gates, kinds = c("and", "or", "vote")) {
  events <- paste0("e", seq_len(n_events))
  gates <- vector("list", n_gates)
  for (g in seq_len(n_gates)) {
    pool <- c(events, if (g < n_gates) paste0("G", (g + 1):n_gates))
    kind <- sample(kinds, 1)
    size <- switch(kind, not = 1, xor = 2, sample(2:4, 1))
    inputs <- sample(pool, size, replace = length(pool) < size)
    # Every gate below the top hangs under an earlier gate, so all are used.
    gates[[g]] <- list(name = paste0("G", g), kind = kind, inputs = inputs,
                       k = if (kind == "vote") sample(seq_len(size), 1) else NA)
  }
  for (g in seq_len(n_gates)[-1]) {
    name <- paste0("G", g)
    if (!any(vapply(gates[seq_len(g - 1)], function(x) name %in% x$inputs, TRUE))) {
      parent <- sample(g - 1, 1)
      gates[[parent]]$inputs <- c(gates[[parent]]$inputs, name)
      if (gates[[parent]]$kind %in% c("not", "xor")) {
        gates[[parent]]$kind <- "or"
      }
    }
  }
  gates
}

gate_text <- function(gate) {
  switch(gate$kind,
         and = paste(gate$inputs, collapse = " * "),
         or = paste(gate$inputs, collapse = " + "),
         vote = sprintf("vote(%d, %s)", gate$k, paste(gate$inputs, collapse = ", ")),
         not = sprintf("not(%s)", gate$inputs),
         xor = sprintf("xor(%s)", paste(gate$inputs, collapse = ", ")))
}

gates_tree <- function(gates) {
  formulas <- lapply(gates, function(g) stats::as.formula(paste(g$name, "~", gate_text(g)),
                                                          env = globalenv()))
  do.call(fault_tree, formulas)
}

# The same function as one expression: { Gk <- ...; ...; G1 }.
gates_expression <- function(gates) {
  bindings <- vapply(rev(gates[-1]), function(g) paste(g$name, "<-", gate_text(g)), "")
  str2lang(paste0("{", paste(c(bindings, gate_text(gates[[1]])), collapse = "; "), "}"))
}

# Truth value of the top gate for each row of a logical matrix of events.
gates_truth <- function(gates, states) {
  values <- list()
  for (g in rev(gates)) {
    inputs <- lapply(g$inputs, function(x) if (!is.null(values[[x]])) values[[x]] else states[, x])
    m <- matrix(unlist(inputs), nrow = nrow(states))
    values[[g$name]] <- switch(g$kind,
                               and = rowSums(m) == ncol(m), or = rowSums(m) > 0,
                               vote = rowSums(m) >= g$k, not = !m[, 1],
                               xor = m[, 1] != m[, 2])
  }
  values[[gates[[1]]$name]]
}

all_states <- function(events) {
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), length(events))))
  colnames(states) <- events
  states
}

# Probability by enumerating every state of the events.
brute_probability <- function(gates, p) {
  states <- all_states(names(p))
  weight <- apply(states, 1, function(s) prod(ifelse(s, p, 1 - p)))
  sum(weight[gates_truth(gates, states)])
}

# Minimal cut sets by enumeration: the minimal failing states (failed events
# of the states in which the top event occurs, every other event working),
# sorted by size then by the positions of their events in `events`. Only
# failing states are compared, so this holds for non-coherent functions too.
brute_cut_sets <- function(gates, events) {
  states <- all_states(events)
  minimal_failing_states(states, gates_truth(gates, states))
}

# The same from a function's value `truth` on each row of `states` (columns
# named by event).
minimal_failing_states <- function(states, truth) {
  events <- colnames(states)
  failing <- states[truth, , drop = FALSE]
  failing <- failing[order(rowSums(failing)), , drop = FALSE]
  kept <- list()
  for (i in seq_len(nrow(failing))) {
    s <- which(failing[i, ])
    if (!any(vapply(kept, function(k) all(k %in% s), TRUE))) kept[[length(kept) + 1]] <- s
  }
  keys <- vapply(kept, function(s) paste(c(sprintf("%03d", length(s)), sprintf("%03d", s)),
                                         collapse = " "), "")
  kept <- kept[order(keys)]
  vapply(kept, function(s) paste(events[s], collapse = "*"), "")
}

# The prime implicants of a function (its value `truth` on each row of
# `states`, columns named by event), by enumeration of the 3^n conjunctions
# (0: event absent, 1: failed, 2: working), sorted by number of literals,
# then by the positions of e, not(e), ... of each event.
prime_implicants_of_states <- function(states, truth) {
  events <- colnames(states)
  n <- length(events)
  cubes <- as.matrix(expand.grid(rep(list(0:2), n)))
  implied <- matrix(TRUE, nrow(cubes), nrow(states))
  for (i in seq_len(n)) {
    implied <- implied & (cubes[, i] == 0 | outer(cubes[, i] == 1, states[, i]) |
                            outer(cubes[, i] == 2, !states[, i]))
  }
  implicant <- rowSums(implied[, !truth, drop = FALSE]) == 0
  index <- function(c) 1 + sum(c * 3^(seq_len(n) - 1))
  prime <- which(implicant)
  prime <- prime[vapply(prime, function(r) {
    c <- cubes[r, ]
    !any(vapply(which(c > 0), function(i) implicant[index(replace(c, i, 0))], TRUE))
  }, TRUE)]
  literals <- lapply(prime, function(r) {
    c <- cubes[r, ]
    sort(c(2 * which(c == 1) - 1, 2 * which(c == 2)))
  })
  keys <- vapply(literals, function(s) paste(c(sprintf("%03d", length(s)), sprintf("%03d", s)),
                                             collapse = " "), "")
  names <- c(rbind(events, sprintf("not(%s)", events)))
  vapply(literals[order(keys)], function(s) paste(names[s], collapse = "*"), "")
}

# A probability without the attribute that names the engine "auto" chose,
# for comparison with plain numbers.
without_method <- function(x) {
  attr(x, "method") <- NULL
  x
}
