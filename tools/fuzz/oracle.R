# The fuzz check's oracle for drawn models (models.R), written from the
# model's description alone, without the package: each CCF group expanded
# by the formulas of ../shared/mef-notes.md, the tree's structure function
# evaluated gate by gate on every state of its independent events, and the
# top-event probability summed over those states.

# The events a CCF group makes: list(members (indices into the group's
# members, one vector per event), p (the probability of each)).
oracle_ccf_events <- function(g) {
  m <- length(g$members)
  q <- g$q
  f <- g$factors
  top <- max(g$levels)
  level_q <- switch(g$model,
    `beta-factor` = stats::setNames(c((1 - f) * q, f * q), c(1, m)),
    MGL = {
      rho <- stats::setNames(f, g$levels)
      stats::setNames(vapply(seq_len(top), function(k) {
        prod(rho[as.character(seq_len(k)[-1L])]) *
          (if (k < top) 1 - rho[[as.character(k + 1L)]] else 1) * q / choose(m - 1, k - 1)
      }, 0), seq_len(top))
    },
    `alpha-factor` = {
      total <- sum(seq_along(f) * f)
      stats::setNames(seq_along(f) * f * q / (total * choose(m - 1, seq_along(f) - 1)),
                      seq_along(f))
    },
    `phi-factor` = stats::setNames(f * q, seq_along(f)))
  sizes <- as.integer(names(level_q))
  combos <- unlist(lapply(sizes, function(k) utils::combn(m, k, simplify = FALSE)),
                   recursive = FALSE)
  list(members = combos, p = unname(level_q[as.character(lengths(combos))]))
}

# The name of an event a CCF group makes over `members` (names): joined by
# spaces in brackets, a name with white space quoted.
oracle_ccf_name <- function(members) {
  quoted <- grepl("[[:space:]]", members) | !nzchar(members) | startsWith(members, "\"")
  members[quoted] <- paste0("\"", gsub("([\"\\\\])", "\\\\\\1", members[quoted]), "\"")
  paste0("[", paste(members, collapse = " "), "]")
}

# P(at least k of independent events of probabilities p): the distribution
# of their count, built one event at a time.
oracle_vote <- function(k, p) {
  dist <- 1
  for (x in p) dist <- c(dist * (1 - x), 0) + c(0, dist * x)
  sum(dist[(k + 1L):length(dist)])
}

# The independent events of a model at time t with their probabilities,
# and how each leaf of the gates reads from them: list(p (named), leaf (a
# function of the states matrix and a leaf name)). `house` overrides the
# model's house values.
oracle_basis <- function(model, t, house = NULL) {
  p <- vapply(model$events, function(e) e$value(t), 0)
  names(p) <- names(model$events)
  member_of <- list()
  for (g in model$groups) {
    made <- oracle_ccf_events(g)
    names(made$p) <- vapply(made$members, function(s) oracle_ccf_name(g$members[s]), "")
    p <- c(p, made$p)
    for (i in seq_along(g$members)) {
      member_of[[g$members[i]]] <- names(made$p)[vapply(made$members, function(s) i %in% s, NA)]
    }
  }
  wide <- Filter(function(g) g$name == "GW", model$gates)
  if (length(wide)) {
    p <- c(p, GW = oracle_vote(wide[[1L]][["k"]], rep(0.01, length(wide[[1L]]$inputs))))
  }
  values <- model$house
  values[names(house)] <- house
  list(p = p, member_of = member_of, house = values)
}

# The top gate's value on each row of `states` (columns named as basis$p).
oracle_top <- function(model, basis, states) {
  gates <- stats::setNames(model$gates, vapply(model$gates, `[[`, "", "name"))
  memo <- new.env()
  value <- function(x) {
    if (x == "GW") return(states[, "GW"])
    if (x %in% names(gates)) {
      if (is.null(memo[[x]])) assign(x, gate_value(gates[[x]]), envir = memo)
      return(memo[[x]])
    }
    if (x %in% names(basis$house)) return(rep(basis$house[[x]], nrow(states)))
    if (!is.null(basis$member_of[[x]])) {
      return(apply(states[, basis$member_of[[x]], drop = FALSE], 1L, any))
    }
    states[, x]
  }
  gate_value <- function(g) {
    inputs <- lapply(g$inputs, value)
    count <- Reduce(`+`, lapply(inputs, as.integer))
    switch(g$kind,
      or = count > 0L, and = count == length(inputs), atleast = count >= g[["k"]],
      not = !inputs[[1L]], xor = count %% 2L == 1L)
  }
  value("G1")
}

# The exact top-event probability by enumeration (NULL when there are too
# many independent events to enumerate).
oracle_probability <- function(model, t, house = NULL, max_events = 16L) {
  basis <- oracle_basis(model, t, house)
  n <- length(basis$p)
  if (n > max_events) return(NULL)
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), n)))
  colnames(states) <- names(basis$p)
  weight <- rep(1, nrow(states))
  for (j in seq_len(n)) weight <- weight * ifelse(states[, j], basis$p[[j]], 1 - basis$p[[j]])
  sum(weight[oracle_top(model, basis, states)])
}

# Whether the model's tree is coherent as drawn (no not, no xor).
oracle_coherent <- function(model) {
  !any(vapply(model$gates, function(g) g$kind %in% c("not", "xor"), NA))
}
