# Time-dependent models for the tests of sil(), the model's time grid and
# the failure intensity, and an independent computation of their curves:
# each event's probability and failure intensity in closed form, the top
# event's by enumerating the events' states, averages by stats::integrate()
# between the tests and band shares by root finding.

# An MEF model: the top gate's formula `gate` (XML), basic events named by
# `events` (their expressions, XML), `extra` definitions (CCF groups,
# parameters), read with mission time `mission_time`.
time_model <- function(gate, events = character(), extra = character(), mission_time = 8760) {
  file <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="ft">',
               sprintf('<define-gate name="top">%s</define-gate>', gate),
               sprintf('<define-basic-event name="%s">%s</define-basic-event>', names(events),
                       events),
               extra, '</define-fault-tree></opsa-mef>'), file)
  read_mef(file, mission_time = mission_time)
}

# The XML of MEF expressions over the mission time.
periodic_xml <- function(lambda, tau, theta) {
  sprintf(paste0('<periodic-test><float value="%s"/><float value="%s"/><float value="%s"/>',
                 '<system-mission-time/></periodic-test>'), lambda, tau, theta)
}
exponential_xml <- function(lambda) {
  sprintf('<exponential><float value="%s"/><system-mission-time/></exponential>', lambda)
}
events_xml <- function(names) paste(sprintf('<basic-event name="%s"/>', names), collapse = "")

# The time since the last test of a periodically tested component (tested
# at theta, theta + tau, ...; at a test, just before it).
age_since_test <- function(t, tau, theta) {
  r <- (t - theta) %% tau
  ifelse(t <= theta, t, ifelse(r == 0, tau, r))
}

# A periodically tested event in closed form: probability q(t) and failure
# intensity w(t) = lambda (1 - q(t)); `share` scales both (a CCF event's
# share of its group's probability), and its tests.
periodic_event <- function(lambda, tau, theta, share = 1) {
  list(q = function(t) share * -expm1(-lambda * age_since_test(t, tau, theta)),
       w = function(t) share * lambda * exp(-lambda * age_since_test(t, tau, theta)),
       tests = function(horizon) seq(theta, horizon, by = tau))
}

# P(t) and w(t) of a top event `phi` (a function of a logical matrix of
# event states, one column per event, giving one logical per row) over
# independent events (a named list of periodic_event()s), by enumeration:
# w = sum of Birnbaum's measure times the event's intensity.
enumerated_curves <- function(phi, events) {
  names <- names(events)
  states <- all_states(names)
  top <- phi(states)
  probability_of <- function(q, fixed = NULL) {
    weight <- rep(1, nrow(states))
    for (e in names) {
      p <- if (identical(e, fixed$event)) fixed$value else q[[e]]
      weight <- weight * ifelse(states[, e], p, 1 - p)
    }
    sum(weight[top])
  }
  at <- function(t, what) vapply(t, function(u) {
    q <- lapply(events, function(e) e$q(u))
    if (what == "p") return(probability_of(q))
    sum(vapply(names, function(e) {
      birnbaum <- probability_of(q, list(event = e, value = 1)) -
        probability_of(q, list(event = e, value = 0))
      birnbaum * events[[e]]$w(u)
    }, 0))
  }, 0)
  list(p = function(t) at(t, "p"), w = function(t) at(t, "w"),
       tests = function(horizon) sort(unique(unlist(lapply(events, function(e) e$tests(horizon))))))
}

# The time average of f over [0, horizon], integrated between the tests.
average_between_tests <- function(f, tests, horizon) {
  ends <- sort(unique(c(0, tests[tests > 0 & tests < horizon], horizon)))
  total <- sum(vapply(seq_len(length(ends) - 1L), function(i) {
    stats::integrate(f, ends[i], ends[i + 1L], rel.tol = 1e-10, subdivisions = 500L)$value
  }, 0))
  total / horizon
}

# The share of [0, horizon] in which p(t), increasing between tests, lies
# in (lower, upper].
share_in_band <- function(p, tests, horizon, lower, upper) {
  ends <- sort(unique(c(0, tests[tests > 0 & tests < horizon], horizon)))
  time_below <- function(bound) sum(vapply(seq_len(length(ends) - 1L), function(i) {
    a <- ends[i]
    b <- ends[i + 1L]
    start <- a + 1e-9 * (b - a) # just after the test at a
    if (p(b) <= bound) return(b - a)
    if (p(start) > bound) return(0)
    stats::uniroot(function(t) p(t) - bound, c(start, b), tol = 1e-9 * (b - a))$root - a
  }, 0))
  (time_below(upper) - time_below(lower)) / horizon
}
