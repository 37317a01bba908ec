# The fuzz check's child side for substitutions (drawn in substitutions.R):
# the oracle by enumeration of every state of the events, from the model's
# description alone, and the checks of the package against it.

# The hypothesis `h` on each row of `states` (columns: `events`).
hypothesis_states <- function(h, events, states) {
  if (is.character(h)) return(states[, match(h, events)])
  m <- matrix(vapply(h$args, hypothesis_states, logical(nrow(states)), events = events,
                     states = states), nrow = nrow(states))
  count <- rowSums(m)
  n <- ncol(m)
  switch(h$op, and = count == n, or = count > 0L, not = !m[, 1L], xor = count %% 2L == 1L,
         atleast = count >= h$k, nand = count < n, nor = count == 0L, iff = m[, 1L] == m[, 2L],
         imply = !m[, 1L] | m[, 2L], cardinality = count >= h$k & count <= h$k_max)
}

# The top of the constrained tree on each row of `states`: the tree ANDed
# with not(H) or t for each declarative substitution.
constrained_states <- function(model, events, states) {
  truth <- gates_truth(model$gates, events, states)
  for (s in Filter(function(s) s$declarative, model$subs)) {
    t <- if (is.logical(s$target)) s$target else states[, match(s$target, events)]
    truth <- truth & (!hypothesis_states(s$hypothesis, events, states) | t)
  }
  truth
}

# The prime implicants of the function `truth` over `events`, as character
# vectors of literals (e failed, not(e) working): the conjunctions of the
# 3^n (0: absent, 1: failed, 2: working) that imply it and lose that with any
# literal left out.
enumerated_prime_implicants <- function(states, truth, events) {
  n <- length(events)
  cubes <- as.matrix(expand.grid(rep(list(0:2), n)))
  implied <- matrix(TRUE, nrow(cubes), nrow(states))
  for (i in seq_len(n)) {
    implied <- implied & (cubes[, i] == 0L | outer(cubes[, i] == 1L, states[, i]) |
                            outer(cubes[, i] == 2L, !states[, i]))
  }
  implicant <- rowSums(implied[, !truth, drop = FALSE]) == 0L
  index <- function(c) 1L + sum(c * 3L^(seq_len(n) - 1L))
  prime <- Filter(function(r) {
    c <- cubes[r, ]
    !any(vapply(which(c > 0L), function(i) implicant[index(replace(c, i, 0L))], NA))
  }, which(implicant))
  lapply(prime, function(r) {
    c <- cubes[r, ]
    c(events[c == 1L], sprintf("not(%s)", events[c == 2L]))
  })
}

# The rule of each non-declarative substitution, in the order written, on
# the sets `sets` (character vectors; a literal not(e) is a working event):
# where H holds with the set's failed events failing and all others working,
# the source leaves the set and the target joins it (a false target deletes
# the set, and so does a target the set needs working). Then the minimal sets.
apply_substitution_rules <- function(sets, model, events) {
  for (s in Filter(function(s) !s$declarative, model$subs)) {
    sets <- lapply(sets, function(set) {
      if (is.null(set)) return(NULL)
      state <- matrix(events %in% set, 1L)
      if (!hypothesis_states(s$hypothesis, events, state)) return(set)
      if (isFALSE(s$target)) return(NULL)
      set <- setdiff(set, s$source)
      if (isTRUE(s$target)) return(set)
      if (sprintf("not(%s)", s$target) %in% set) NULL else union(set, s$target)
    })
  }
  sets <- unique(lapply(Filter(Negate(is.null), sets), sort))
  Filter(function(a) {
    !any(vapply(sets, function(b) length(b) < length(a) && all(b %in% a), NA))
  }, sets)
}

substitution_set_keys <- function(sets) {
  sort(vapply(sets, function(s) paste(sort(s), collapse = "*"), ""))
}

# Reads the drawn model and checks the package against the oracle.
fuzz_substitutions <- function(model, text, max_order) {
  path <- tempfile(fileext = ".xml")
  on.exit(unlink(path))
  writeLines(text, path)
  m <- brackmoor::read_mef(path)
  events <- names(model$p)
  states <- all_states(length(events))
  truth <- constrained_states(model, events, states)
  split <- function(x) lapply(strsplit(x, "*", fixed = TRUE), function(s) s[nzchar(s)])
  expected <- apply_substitution_rules(split(minimal_failing_states(states, truth, events)),
                                       model, events)
  same_sets <- function(got, want, what) {
    if (is.null(got)) return(invisible())
    got <- as.list(got)
    if (!identical(substitution_set_keys(got), substitution_set_keys(want))) {
      fuzz_mismatch(sprintf("%s gives %s; the enumeration %s", what,
                            paste(substitution_set_keys(got), collapse = " "),
                            paste(substitution_set_keys(want), collapse = " ")))
    }
  }
  for (method in c("auto", "bdd", "bottom-up", "mocus")) {
    same_sets(allowing_package_errors(brackmoor::cut_sets(m, method = method)), expected,
              sprintf("cut_sets(method = \"%s\")", method))
  }
  same_sets(allowing_package_errors(brackmoor::cut_sets(m, max_order = max_order)),
            expected[lengths(expected) <= max_order], sprintf("cut_sets(max_order = %d)", max_order))
  primes <- enumerated_prime_implicants(states, truth, events)
  literals <- c(rbind(events, sprintf("not(%s)", events)))
  same_sets(allowing_package_errors(brackmoor::cut_sets(m, type = "prime")),
            apply_substitution_rules(primes, model, literals), "cut_sets(type = \"prime\")")
  counts <- allowing_package_errors(brackmoor::cut_set_counts(m))
  if (!is.null(counts) && !identical(rep(counts$order, counts$n), sort(lengths(expected)))) {
    fuzz_mismatch("cut_set_counts() does not count the substituted cut sets by order")
  }
  on_sets <- !all(vapply(model$subs, `[[`, NA, "declarative"))
  if (on_sets) {
    set_p <- vapply(expected, function(s) prod(model$p[s]), 0)
    check_close(allowing_package_errors(brackmoor::probability(m)), 1 - prod(1 - set_p),
                "probability() from the substituted cut sets")
    check_close(allowing_package_errors(brackmoor::probability(m, method = "rare-event")),
                min(1, sum(set_p)), "probability(method = \"rare-event\") of the substituted sets")
  } else {
    weight <- rep(1, nrow(states))
    for (j in seq_along(events)) {
      weight <- weight * ifelse(states[, j], model$p[[j]], 1 - model$p[[j]])
    }
    check_close(allowing_package_errors(brackmoor::probability(m)), sum(weight[truth]),
                "probability() of the constrained tree")
  }
}
