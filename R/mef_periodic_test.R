# The 11-argument form of periodic-test: a component in standby, tested
# periodically, with tests that take time and may harm or miss, and repairs
# that take time and may leave it unavailable.
#
#   periodic-test(lambda, lambda_test, mu, tau, theta, gamma, pi, x, sigma, omega, t)
#
# lambda: failure rate in standby (a failure stays hidden until a test
# finds it); lambda_test: failure rate while tested; mu: repair rate; tau:
# interval between tests; theta: time of the first test; gamma: probability
# that a test fails the component; pi: duration of a test; x: 1 when the
# component is available while tested, 0 when not; sigma: probability that
# a test finds a hidden failure; omega: probability that a test or a repair
# leaves the component unavailable (not restored, left in test position),
# hidden until a test finds it; t: the time.
#
# The model, over states W (working, available), F (failed or left
# unavailable, hidden), R (in repair) and, during a test, TW (working,
# tested) and TD (failed, found):
# * standby: W -> F at rate lambda; R ends at rate mu, into W with
#   probability 1 - omega, else into F;
# * tests start at theta, theta + tau, ...: W becomes TW, or TD with
#   probability gamma; F becomes TD with probability sigma (else stays
#   hidden); a component in repair is not tested;
# * during a test (pi long): TW -> TD at rate lambda_test; repairs go on
#   (and the repaired fail at lambda);
# * at the end of a test: TW becomes W, or F with probability omega; TD
#   goes into repair.
# The unavailability q(t) is 1 - P(W) in standby and 1 - (x P(TW) + P(W))
# during a test; just at the start of a test, t is taken before it (as the
# 4- and 5-argument forms take it). Before the first test, q = 1 - e^(-lambda t).
#
# Each phase maps the probabilities (w, f, r) at its start linearly to
# those at its end, so one cycle (test, then standby until the next) is a
# 3 x 3 matrix C, and the state at the k-th test is C^(k-1) applied to the
# state at the first, computed by squaring (any number of tests costs about
# 35 products). With m(u) = mu (e^(-lambda u) - e^(-mu u)) / (mu - lambda),
# the probability that a repair under way at 0 has ended by u and the
# component still works, standby for u maps
#   w' = e^(-lambda u) w + (1 - omega) m(u) r,   r' = e^(-mu u) r,
# f' the rest, and a test of duration v, from (w, f, r) at its start,
#   TW = (1 - gamma) e^(-lambda_test v) w,  W = (1 - omega) m(v) r,
#   and at its end w = (1 - omega) TW + W, r = e^(-mu v) r + gamma w +
#   sigma f + (1 - gamma)(1 - e^(-lambda_test v)) w, f the rest.
# With lambda_test = lambda, gamma = 0, pi = 0, x = 1, sigma = 1, omega = 0
# every test moves the hidden failures into repair and nothing else: the
# 5-argument form; with mu = Inf too, the 4-argument form.

periodic_test_arguments <- c("lambda", "lambda_test", "mu", "tau", "theta", "gamma", "pi", "x",
                             "sigma", "omega", "t")

# q(t) of the 11-argument form, `a` its arguments (each one value or `n`).
periodic_test_full_p <- function(a, n) {
  a <- stats::setNames(lapply(a, function(v) rep_len(as.double(v), n)), periodic_test_arguments)
  check_periodic_test(a)
  lambda <- a$lambda; mu <- a$mu; tau <- a$tau; theta <- a$theta; t <- a$t
  before <- t <= theta
  tests <- ifelse(before, 1, ceiling((t - theta) / tau))
  since <- ifelse(before, 0, t - theta - (tests - 1) * tau)
  first <- standby_map(a, theta)
  state <- cbind(first[, 1L], first[, 2L], first[, 3L])   # (w, f, r) at the first test
  cycle <- rows_product(standby_map(a, tau - a$pi), test_map(a, a$pi))
  state <- rows_power_apply(cycle, tests - 1, state)
  in_test <- !before & since <= a$pi
  v <- ifelse(in_test, since, 0)
  tested <- (1 - a$gamma) * exp(-a$lambda_test * v) * state[, 1L]
  repaired <- (1 - a$omega) * ended_working(mu, lambda, v) * state[, 3L]
  during <- 1 - (a$x * tested + repaired)
  after <- rows_apply(rows_product(standby_map(a, pmax(since - a$pi, 0)), test_map(a, a$pi)), state)
  ifelse(before, exponential_p(lambda, t), ifelse(in_test, during, 1 - after[, 1L]))
}

check_periodic_test <- function(a) {
  rules <- list(
    lambda = list(function(x) x >= 0 & is.finite(x), "a finite rate, zero or more"),
    lambda_test = list(function(x) x >= 0 & is.finite(x), "a finite rate, zero or more"),
    mu = list(function(x) x > 0, "a positive rate (Inf: repaired at once)"),
    tau = list(function(x) x > 0 & is.finite(x), "a positive, finite interval"),
    theta = list(function(x) x >= 0 & is.finite(x), "a finite time, zero or more"),
    gamma = list(function(x) x >= 0 & x <= 1, "a probability"),
    pi = list(function(x) x >= 0 & x < a$tau, "zero or more and shorter than the interval tau"),
    x = list(function(x) x %in% c(0, 1), "1 (available while tested) or 0"),
    sigma = list(function(x) x >= 0 & x <= 1, "a probability"),
    omega = list(function(x) x >= 0 & x <= 1, "a probability"))
  for (name in names(rules)) {
    value <- a[[name]]
    bad <- which(is.na(value) | !rules[[name]][[1L]](value))
    if (length(bad)) {
      stop_mef(sprintf("periodic-test: its argument %s is %s; it must be %s.",
                       gsub("_", " ", name), format(value[bad[1L]]), rules[[name]][[2L]]))
    }
  }
}

# The probability that a repair under way at time 0 (rate mu) has ended by
# u and the component, failing at rate lambda since, still works.
# mu (e^(-lambda u) - e^(-mu u)) / (mu - lambda), written so that neither
# close rates nor a slow repair lose it to rounding or overflow.
ended_working <- function(mu, lambda, u) {
  gap <- abs(mu - lambda)
  ratio <- ifelse(gap == 0, u, -expm1(-gap * u) / ifelse(gap == 0, 1, gap))
  out <- ifelse(is.infinite(mu), exp(-lambda * u), mu * exp(-pmin(lambda, mu) * u) * ratio)
  ifelse(u == 0, 0, out)
}

# Per-row 3 x 3 matrices over the states (w, f, r), as n x 9 matrices
# whose column (j - 1) * 3 + i holds entry (i, j).
standby_map <- function(a, u) {
  stay <- exp(-a$lambda * u)
  repair_left <- ifelse(u == 0, 1, exp(-a$mu * u))
  restored <- (1 - a$omega) * ended_working(a$mu, a$lambda, u)
  zero <- 0 * u
  cbind(stay, 1 - stay, zero, zero, zero + 1, zero, restored, 1 - repair_left - restored,
        repair_left)
}

test_map <- function(a, v) {
  tested <- (1 - a$gamma) * exp(-a$lambda_test * v)
  repair_left <- ifelse(v == 0, 1, exp(-a$mu * v))
  restored <- (1 - a$omega) * ended_working(a$mu, a$lambda, v)
  w_to_r <- a$gamma + (1 - a$gamma) * (1 - exp(-a$lambda_test * v))
  cbind((1 - a$omega) * tested, a$omega * tested, w_to_r,
        0 * v, 1 - a$sigma, a$sigma,
        restored, 1 - repair_left - restored, repair_left)
}

# A %*% B, row by row.
rows_product <- function(A, B) {
  out <- matrix(0, nrow(A), 9L)
  for (i in 1:3) for (j in 1:3) {
    out[, (j - 1L) * 3L + i] <- A[, i] * B[, (j - 1L) * 3L + 1L] +
      A[, 3L + i] * B[, (j - 1L) * 3L + 2L] + A[, 6L + i] * B[, (j - 1L) * 3L + 3L]
  }
  out
}

# A %*% s, row by row, `s` an n x 3 matrix of states.
rows_apply <- function(A, s) {
  cbind(A[, 1L] * s[, 1L] + A[, 4L] * s[, 2L] + A[, 7L] * s[, 3L],
        A[, 2L] * s[, 1L] + A[, 5L] * s[, 2L] + A[, 8L] * s[, 3L],
        A[, 3L] * s[, 1L] + A[, 6L] * s[, 2L] + A[, 9L] * s[, 3L])
}

# A^e %*% s, row by row, by squaring (`e` whole numbers, zero or more).
rows_power_apply <- function(A, e, s) {
  while (any(e > 0)) {
    odd <- e %% 2 == 1
    if (any(odd)) s[odd, ] <- rows_apply(A[odd, , drop = FALSE], s[odd, , drop = FALSE])
    e <- floor(e / 2)
    if (any(e > 0)) A <- rows_product(A, A)
  }
  s
}
