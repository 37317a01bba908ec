# The unconditional failure intensity w(t) of the top event: the frequency
# at which the top event occurs at time t, whose time average is PFH, the
# average frequency of dangerous failure of IEC 61508. With independent
# basic events, each failing at its own intensity w_i(t),
#   w(t) = sum over events i of B_i(t) w_i(t),
# with B_i = P(top | i failed) - P(top | i working), Birnbaum's measure:
# the probability that i's failure is what makes the top event occur. The
# sum is exact when only failures of events make the top event occur, that
# is when every event whose state changes in time counts positively (no
# negation above it, see negated_timed_events()); an event of constant
# probability never changes state, so it may count either way.
#
# The failure intensity of an event (event_intensity_rows()) follows its
# expression:
#   exponential(lambda, t), GLM(gamma, lambda, mu, t) and
#   periodic-test(lambda, ...)        lambda (1 - q): the rate times the
#                                     probability of working;
#   Weibull(alpha, beta, t0, t)       the hazard times (1 - q);
#   no use of the mission time        0 (a constant probability);
#   any other expression              its time derivative where it grows,
#                                     by a one-sided difference (the side
#                                     of smaller magnitude, so a jump, as
#                                     at a test, is stepped over).

# The forms of the events' intensities, named by event: list(kind, ...)
# with kind "constant", "rate" (`rate`, an expression), "hazard" (the
# Weibull arguments `alpha`, `beta`, `t0`) or "slope" (`expression`).
event_intensity_forms <- function(tree) {
  expressions <- tree$expressions[intersect(names(tree$expressions), tree$events)]
  memo <- new.env(parent = emptyenv())
  lapply(expressions, intensity_form, parameters = tree$parameters, memo = memo)
}

# The forms of the events that the analysis tree uses and whose
# probability changes in time.
timed_event_forms <- function(tree) {
  args <- unlist(tree$nodes$args)
  used <- tree$events[sort(unique(-args[args < 0L]))]
  forms <- event_intensity_forms(tree)
  forms <- forms[intersect(names(forms), used)]
  forms[vapply(forms, function(f) f$kind != "constant", TRUE)]
}

intensity_form <- function(e, parameters, memo) {
  timed <- function(x) uses_mission_time(x, parameters, memo)
  if (!timed(e)) return(list(kind = "constant"))
  core <- resolved_parameter(e, parameters)
  if (is.call(core)) {
    fn <- as.character(core[[1L]])
    a <- as.list(core)[-1L]
    k <- length(a)
    rate_at <- switch(fn, exponential = if (k == 2L) 1L else 2L, GLM = 2L, periodic_test = 1L,
                      Weibull = 0L, NA_integer_)
    known <- !is.na(rate_at) && identical(resolved_parameter(a[[k]], parameters),
                                          quote(mission_time())) &&
      !any(vapply(a[-k], timed, TRUE))
    if (known && fn == "Weibull") {
      return(list(kind = "hazard", alpha = a[[1L]], beta = a[[2L]], t0 = a[[3L]]))
    }
    if (known) return(list(kind = "rate", rate = a[[rate_at]]))
  }
  list(kind = "slope", expression = e)
}

# The expression a chain of parameter references stands for (at most as
# many steps as there are parameters: a cycle is reported by evaluation).
resolved_parameter <- function(e, parameters) {
  for (i in seq_len(length(parameters) + 1L)) {
    if (!is.call(e) || !identical(e[[1L]], as.name("parameter"))) return(e)
    next_e <- parameters[[e[[2L]]]]
    if (is.null(next_e)) return(e)
    e <- next_e
  }
  e
}

# Whether an expression depends on the mission time, through parameters too
# (each parameter's answer kept in `memo`).
uses_mission_time <- function(e, parameters, memo) {
  if (!is.call(e)) return(FALSE)
  fn <- as.character(e[[1L]])
  if (fn == "mission_time") return(TRUE)
  if (fn == "parameter") {
    id <- e[[2L]]
    if (!is.null(memo[[id]])) return(memo[[id]])
    assign(id, FALSE, envir = memo) # a cycle stops here; evaluation reports it
    answer <- uses_mission_time(parameters[[id]], parameters, memo)
    assign(id, answer, envir = memo)
    return(answer)
  }
  any(vapply(as.list(e)[-1L], uses_mission_time, TRUE, parameters = parameters, memo = memo))
}

# The failure intensities w_i(t) of the events in `forms` at `times`, given
# their probabilities `probs` there (one row per time, one column per
# event): a matrix of the columns of `forms`. `step` is the time step of
# the numerical derivatives.
event_intensity_rows <- function(tree, forms, times, probs, step) {
  out <- matrix(0, nrow = length(times), ncol = length(forms),
                dimnames = list(NULL, names(forms)))
  if (length(forms) == 0L) return(out)
  ev <- new_evaluation(tree$parameters, times, length(times))
  at <- function(e) evaluate_expression(e, ev)
  for (event in names(forms)) {
    f <- forms[[event]]
    q <- probs[, event]
    w <- tryCatch(switch(f$kind,
      constant = 0,
      rate = at(f$rate) * (1 - q),
      hazard = weibull_hazard(at(f$alpha), at(f$beta), at(f$t0), times) * (1 - q),
      slope = growth_rate(f$expression, tree$parameters, times, q, step)),
      brackmoor_mef_error = function(e) stop_brackmoor("mef", sprintf(
        "basic event %s: %s", event, conditionMessage(e)), list(event = event)))
    w[is.na(w)] <- 0
    out[, event] <- pmax(0, w)
  }
  out
}

weibull_hazard <- function(alpha, beta, t0, t) {
  ifelse(t > t0, beta / alpha * (pmax(t - t0, 0) / alpha)^(beta - 1), 0)
}

# The derivative of `e` (whose values at `times` are `q`) by a one-sided
# difference of `step`: the side of smaller magnitude, so that a jump
# within a step on one side (a test, a switch) is not taken for a slope.
growth_rate <- function(e, parameters, times, q, step) {
  value_at <- function(t) evaluate_expression(e, new_evaluation(parameters, t, length(t)))
  forward <- (value_at(times + step) - q) / step
  backward <- (q - value_at(pmax(times - step, 0))) / step
  backward[times < step] <- NA
  ifelse(is.na(backward) | abs(forward) < abs(backward), forward, backward)
}

# The events that change state in time (`timed`) and count negatively in
# the analysis tree: under an odd number of negations, or below an
# exclusive or.
negated_timed_events <- function(tree, timed) {
  negative <- event_polarity(tree$nodes, length(tree$events))$negative
  intersect(tree$events[negative], timed)
}

# For each event of a node table, whether it counts positively and whether
# negatively, walked from the top (the last node) down.
event_polarity <- function(nodes, n_events) {
  n <- length(nodes$op)
  up <- logical(n)
  down <- logical(n)
  positive <- logical(n_events)
  negative <- logical(n_events)
  if (n > 0L) up[n] <- TRUE
  for (v in rev(seq_len(n))) {
    p <- up[v]
    m <- down[v]
    if (!p && !m) next
    op <- nodes$op[v]
    if (op == "not") {
      swap <- p
      p <- m
      m <- swap
    } else if (op == "xor") {
      p <- m <- TRUE
    }
    a <- nodes$args[[v]]
    gates <- a[a > 0L]
    events <- -a[a < 0L]
    up[gates] <- up[gates] | p
    down[gates] <- down[gates] | m
    positive[events] <- positive[events] | p
    negative[events] <- negative[events] | m
  }
  list(positive = positive, negative = negative)
}

# ---- The top event's curves ----------------------------------------------------

# A function of mission times that gives the top event's P(t) and, with
# `intensity`, w(t): a matrix of one or two columns. Its rows are solved in
# blocks: for each block of times one matrix of rows, the events'
# probabilities at each time (P(t)), and for each time and each event whose
# intensity is positive there that row again with the event failed (when
# its probability is at most 1/2) or working, from which B_i =
# (P(top | failed) - P(t)) / (1 - q_i) or (P(t) - P(top | working)) / q_i.
# Under "auto" the first block is the trial that settles the method, and
# that method serves every later block and call.
top_curves <- function(tree, method, limits, what, intensity) {
  expr <- as_expression(tree)$expr
  n_events <- length(tree$events)
  forms <- if (intensity) timed_event_forms(tree) else list()
  solver <- NULL
  solve <- function(rows) {
    if (is.null(solver) && method == "auto" && nrow(rows) <= chunk_rows(ncol(rows))) {
      chosen <- choose_exact_method(expr, rows, limits, what)
      solver <<- list(expr = expr, method = chosen$method, limits = limits, what = what,
                      pinned = chosen$pinned)
      return(chosen$prob)
    }
    if (is.null(solver)) solver <<- probability_solver(expr, method, limits, what, trial = rows[1L, ])
    map_matrix_chunks(rows, solve_probability_rows, solver = solver)
  }
  function(times, step) {
    out <- matrix(0, nrow = length(times), ncol = if (intensity) 2L else 1L)
    size <- max(1L, floor(chunk_rows(n_events) / (1L + length(forms))))
    for (block in row_chunks(length(times), size)) {
      probs <- event_probability_rows(tree, times = times[block])
      unknown <- colnames(probs)[colSums(is.na(probs)) > 0]
      if (length(unknown)) {
        stop_bad_probabilities(sprintf(
          "%s(): the model gives no probability for %s.", what, name_list(unknown)))
      }
      out[block, ] <- if (intensity) {
        top_and_intensity(probs, event_intensity_rows(tree, forms, times[block], probs, step),
                          solve)
      } else {
        as.vector(solve(probs))
      }
    }
    out
  }
}

# P(t) and w(t) for the rows `probs` (one per time) and the events'
# intensities `rates` there, solved by `solve` in one matrix of rows.
top_and_intensity <- function(probs, rates, solve) {
  n <- nrow(probs)
  cells <- which(rates > 0, arr.ind = TRUE)
  column <- match(colnames(rates)[cells[, 2L]], colnames(probs))
  q <- probs[cbind(cells[, 1L], column)]
  failed <- q <= 0.5
  rows <- probs[c(seq_len(n), cells[, 1L]), , drop = FALSE]
  rows[cbind(n + seq_len(nrow(cells)), column)] <- as.double(failed)
  values <- as.vector(solve(rows))
  p <- values[seq_len(n)]
  conditioned <- values[n + seq_len(nrow(cells))]
  base <- p[cells[, 1L]]
  birnbaum <- ifelse(failed, (conditioned - base) / (1 - q), (base - conditioned) / q)
  w <- numeric(n)
  if (nrow(cells)) {
    contribution <- rowsum(pmax(0, birnbaum) * rates[cells], cells[, 1L])
    w[as.integer(rownames(contribution))] <- contribution[, 1L]
  }
  cbind(p, w)
}
