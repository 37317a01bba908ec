# The expressions of MEF models (probabilities of basic events, parameters)
# as R calls, and their evaluation.
#
# An expression is a number, TRUE or FALSE, or a call of one of the
# functions of mef_functions below, named as in MEF with "_" for "-":
#   parameter("id")          the value of a parameter (by its id in the model)
#   mission_time()           the mission time of the evaluation
#   exponential(lambda, t), GLM(gamma, lambda, mu, t), Weibull(alpha, beta, t0, t),
#   periodic_test(lambda, tau, theta, t) (also of 5 and 11 arguments,
#   mef_periodic_test.R), uniform_deviate(a, b), ...
#   histogram(lower, bin(upper, weight), ...), switch(case(cond, value), ..., default)
# Evaluation is vectorised: every value is a vector with one entry per row
# (one row per mission time, or per sample of the deviates).

# The functions: the element that writes each, its name in the R call and
# the numbers of arguments it takes ("2" exactly two, "2+" two or more,
# "2|4" two or four).
mef_functions <- local({
  f <- function(element, arity, fn = gsub("-", "_", element)) {
    data.frame(element = element, fn = fn, arity = arity, stringsAsFactors = FALSE)
  }
  rbind(
    f(c("neg", "abs", "exp", "log", "log10", "sqrt", "ceil", "floor", "sin", "cos", "tan",
        "asin", "acos", "atan", "sinh", "cosh", "tanh", "not"), "1"),
    f(c("add", "sub", "mul", "div", "and", "or"), "2+"),
    f(c("min", "max", "mean"), "1+"),
    f(c("mod", "pow", "eq", "df", "lt", "gt", "leq", "geq"), "2"),
    f("ite", "3"), f("pi", "0"), f("switch", "1+"), f("case", "2"),
    f("exponential", "2|4"), f("GLM", "4"), f("Weibull", "4"),
    f("periodic-test", "4|5|11"),
    f(c("uniform-deviate", "normal-deviate", "gamma-deviate", "beta-deviate"), "2"),
    f("lognormal-deviate", "2|3"), f("histogram", "1+"), f("bin", "2"))
})

# Whether `n` arguments suit an arity as written in mef_functions.
arity_fits <- function(arity, n) {
  if (grepl("+", arity, fixed = TRUE)) return(n >= as.integer(sub("+", "", arity, fixed = TRUE)))
  n %in% as.integer(strsplit(arity, "|", fixed = TRUE)[[1L]])
}

arity_text <- function(arity) {
  if (grepl("+", arity, fixed = TRUE)) return(paste(sub("+", "", arity, fixed = TRUE), "or more"))
  gsub("|", ", ", sub("\\|([^|]*)$", " or \\1", arity), fixed = TRUE)
}

# ---- From XML -----------------------------------------------------------------------

# The expression written by element `node` of file number `file`, in the
# container `scope`; parameters are resolved in the catalog.
mef_expression <- function(reader, catalog, file, node, scope, within = "") {
  mef_check_stack(reader, file, node)
  what <- xml2::xml_name(node)
  fail <- function(message) stop_mef_at(reader, file, node, message)
  if (what %in% c("case", "bin") && !within %in% c("switch", "histogram")) {
    fail(sprintf(paste("<%s> is a part of a <%s>, not a value; write it inside one, or write",
                       "the value itself."), what, if (what == "case") "switch" else "histogram"))
  }
  switch(what,
    float = , int = {
      text <- mef_attr(node, "value")
      value <- suppressWarnings(as.numeric(text))
      if (is.na(value)) fail(sprintf("value must be a number, not %s.", deparse_short(text)))
      return(value)
    },
    bool = {
      text <- tolower(mef_attr(node, "value"))
      if (!text %in% c("true", "false")) fail("value must be true or false.")
      return(text == "true")
    },
    parameter = {
      name <- mef_required_name(reader, file, node)
      found <- mef_resolve(catalog, name, scope, "parameter")
      if (found$count > 1L) fail(ambiguous_text(name))
      if (is.na(found$entry)) {
        other <- mef_resolve(catalog, name, scope, "event")$entry
        if (!is.na(other)) {
          fail(sprintf("%s is %s, not a parameter; a <parameter> reference names a parameter.",
                       name, mef_kind_text(catalog$kind[other])))
        }
        fail(sprintf("parameter %s is defined nowhere; define it with <define-parameter>.", name))
      }
      return(call("parameter", catalog$id[found$entry]))
    },
    `system-mission-time` = return(call("mission_time")),
    `extern-function` = fail(paste(
      "external functions are not evaluated: read_mef() does not load native code named by",
      "a model file. Replace the call with an expression or a parameter.")))
  known <- match(what, mef_functions$element)
  if (is.na(known)) {
    fail(sprintf(paste("<%s> is not an expression that read_mef() knows; write a number",
                       "(<float value=\"...\"/>), a <parameter>, or one of the functions",
                       "listed in ?read_mef."), what))
  }
  kids <- xml2::xml_children(node)
  kids <- kids[!xml2::xml_name(kids) %in% c("label", "attributes")]
  arity <- mef_functions$arity[known]
  if (!arity_fits(arity, length(kids))) {
    fail(sprintf("<%s> takes %s arguments, not %d.", what, arity_text(arity), length(kids)))
  }
  check_parts(what, xml2::xml_name(kids), fail)
  # A loop rather than lapply(): one R call of the C stack per level of
  # nesting, so that expressions nested as deep as the parser takes are read.
  args <- vector("list", length(kids))
  for (i in seq_along(kids)) args[[i]] <- mef_expression(reader, catalog, file, kids[[i]], scope, what)
  as.call(c(list(as.name(mef_functions$fn[known])), args))
}

# <case> and <bin> are parts of <switch> and <histogram>, never values: a
# switch is cases then a default, a histogram a lower bound then bins.
check_parts <- function(what, kinds, fail) {
  n <- length(kinds)
  wanted <- switch(what,
    switch = c(rep("case", n - 1L), "value"),
    histogram = c("value", rep("bin", n - 1L)),
    rep("value", n))
  found <- ifelse(kinds %in% c("case", "bin"), kinds, "value")
  wrong <- which(found != wanted)
  if (length(wrong)) {
    fail(sprintf(paste("<%s> holds %s; a switch holds cases then a default value, a histogram",
                       "its lower bound then bins."), what,
                 if (wanted[wrong[1L]] == "value") sprintf("a <%s> where a value belongs",
                                                           found[wrong[1L]])
                 else sprintf("a value where a <%s> belongs", wanted[wrong[1L]])))
  }
}

# The single expression inside `node` (a parameter, a basic event, a CCF
# distribution or factor): label and attributes aside, exactly one child
# (`optional`: at most one; NULL when none).
mef_single_expression <- function(reader, catalog, file, node, scope, optional = FALSE) {
  kids <- xml2::xml_children(node)
  kids <- kids[!xml2::xml_name(kids) %in% c("label", "attributes")]
  if (length(kids) == 0L && optional) return(NULL)
  if (length(kids) != 1L) {
    stop_mef_at(reader, file, node, sprintf(
      "<%s> must hold exactly one expression, not %d.", xml2::xml_name(node), length(kids)))
  }
  mef_expression(reader, catalog, file, kids[[1L]], scope)
}

# The ids of the parameters an expression uses.
expression_parameters <- function(e) {
  if (!is.call(e)) return(character())
  if (identical(e[[1L]], as.name("parameter"))) return(e[[2L]])
  out <- character()
  for (a in as.list(e)[-1L]) out <- c(out, expression_parameters(a))
  unique(out)
}

# ---- Evaluation ---------------------------------------------------------------

# The state of one evaluation: `rows` values per expression, the mission
# time of each row, how deviates are sampled (`uniforms(k)`: k uniform draws,
# one per row, pushed through each deviate's quantile function; NULL: deviates
# take their mean), and the parameters' expressions and values (each
# parameter evaluated once, so that a sampled parameter has one value per row
# shared by everything that uses it).
new_evaluation <- function(parameters, time, rows, uniforms = NULL) {
  ev <- new.env(parent = emptyenv())
  ev$parameters <- parameters
  ev$time <- rep_len(as.double(time), rows)
  ev$rows <- rows
  ev$uniforms <- uniforms
  ev$values <- new.env(parent = emptyenv())
  ev$open <- character()
  ev
}

# The values of expression `e`, one per row.
evaluate_expression <- function(e, ev) {
  rep_len(as.double(evaluate_call(e, ev)), ev$rows)
}

evaluate_call <- function(e, ev) {
  if (!is.call(e)) return(as.double(e))
  fn <- as.character(e[[1L]])
  if (fn == "parameter") return(parameter_value(e[[2L]], ev))
  if (fn == "mission_time") return(ev$time)
  parts <- as.list(e)[-1L]
  args <- vector("list", length(parts))
  for (i in seq_along(parts)) args[[i]] <- evaluate_call(parts[[i]], ev)
  apply_function(fn, args, ev)
}

parameter_value <- function(id, ev) {
  value <- ev$values[[id]]
  if (!is.null(value)) return(value)
  if (id %in% ev$open) {
    stop_mef(sprintf("parameter %s is defined in terms of itself.", id))
  }
  e <- ev$parameters[[id]]
  if (is.null(e)) stop_mef(sprintf("parameter %s is not defined in the model.", id))
  ev$open <- c(ev$open, id)
  value <- evaluate_expression(e, ev)
  ev$open <- setdiff(ev$open, id)
  assign(id, value, envir = ev$values)
  value
}

apply_function <- function(fn, a, ev) {
  n <- ev$rows
  lgl <- function(x) as.double(x) != 0
  switch(fn,
    neg = -a[[1L]], abs = abs(a[[1L]]), exp = exp(a[[1L]]), log = log(a[[1L]]),
    log10 = log10(a[[1L]]), sqrt = sqrt(a[[1L]]), ceil = ceiling(a[[1L]]),
    floor = floor(a[[1L]]), sin = sin(a[[1L]]), cos = cos(a[[1L]]), tan = tan(a[[1L]]),
    asin = asin(a[[1L]]), acos = acos(a[[1L]]), atan = atan(a[[1L]]), sinh = sinh(a[[1L]]),
    cosh = cosh(a[[1L]]), tanh = tanh(a[[1L]]), pi = pi,
    add = Reduce(`+`, a), sub = Reduce(`-`, a), mul = Reduce(`*`, a), div = Reduce(`/`, a),
    mod = a[[1L]] %% a[[2L]], pow = a[[1L]]^a[[2L]],
    min = Reduce(pmin, a), max = Reduce(pmax, a), mean = Reduce(`+`, a) / length(a),
    not = !lgl(a[[1L]]), and = Reduce(`&`, lapply(a, lgl)), or = Reduce(`|`, lapply(a, lgl)),
    eq = a[[1L]] == a[[2L]], df = a[[1L]] != a[[2L]], lt = a[[1L]] < a[[2L]],
    gt = a[[1L]] > a[[2L]], leq = a[[1L]] <= a[[2L]], geq = a[[1L]] >= a[[2L]],
    ite = ifelse(rep_len(lgl(a[[1L]]), n), rep_len(a[[2L]], n), rep_len(a[[3L]], n)),
    case = a,
    switch = {
      value <- rep_len(a[[length(a)]], n)
      for (c in rev(a[-length(a)])) {
        value <- ifelse(rep_len(lgl(c[[1L]]), n), rep_len(c[[2L]], n), value)
      }
      value
    },
    exponential = if (length(a) == 2L) exponential_p(a[[1L]], a[[2L]]) else
      glm_p(a[[1L]], a[[2L]], a[[3L]], a[[4L]]),
    GLM = glm_p(a[[1L]], a[[2L]], a[[3L]], a[[4L]]),
    Weibull = weibull_p(a[[1L]], a[[2L]], a[[3L]], a[[4L]]),
    periodic_test = switch(as.character(length(a)),
      `4` = periodic_test_p(a[[1L]], a[[2L]], a[[3L]], a[[4L]], n),
      `5` = periodic_test_repair_p(a[[1L]], a[[2L]], a[[3L]], a[[4L]], a[[5L]], n),
      periodic_test_full_p(a, n)),
    bin = a,
    uniform_deviate = , normal_deviate = , lognormal_deviate = , gamma_deviate = ,
    beta_deviate = , histogram = deviate(fn, a, n, ev$uniforms))
}

exponential_p <- function(lambda, t) 1 - exp(-lambda * t)

glm_p <- function(gamma, lambda, mu, t) {
  (lambda - (lambda - gamma * (lambda + mu)) * exp(-(lambda + mu) * t)) / (lambda + mu)
}

weibull_p <- function(alpha, beta, t0, t) {
  check_deviate_parameters("Weibull", list(alpha, beta, t0))
  ifelse(t <= t0, 0, 1 - exp(-(pmax(t - t0, 0) / alpha)^beta))
}

# Periodically tested component, test and repair instantaneous: failures
# found at each test (at theta, theta + tau, ...) are repaired at once.
periodic_test_p <- function(lambda, tau, theta, t, n) {
  lambda <- rep_len(lambda, n); tau <- rep_len(tau, n)
  theta <- rep_len(theta, n); t <- rep_len(t, n)
  d <- t - theta
  r <- d - floor(d / tau) * tau
  since_test <- ifelse(t <= theta, t, ifelse(r > 0, r, tau))
  exponential_p(lambda, since_test)
}

# Periodically tested component repaired at rate mu: at each test (instant)
# a failed component goes into repair, during which it is unavailable.
# Between tests, from the state (working w, in repair 1 - w) just after a
# test, after a time x: working w e^(-lambda x) + (1 - w) m(x), with
# m(x) = mu (e^(-lambda x) - e^(-mu x)) / (mu - lambda). From test to test
# w' = carry w + m(tau), carry = e^(-lambda tau) - m(tau): after the first
# test (w = e^(-lambda theta)) and k - 1 more, w = carry^(k-1) (w - w*) + w*
# with w* = m(tau) / (1 - carry), so no test needs to be stepped through.
periodic_test_repair_p <- function(lambda, mu, tau, theta, t, n) {
  lambda <- rep_len(lambda, n); mu <- rep_len(mu, n); tau <- rep_len(tau, n)
  theta <- rep_len(theta, n); t <- rep_len(t, n)
  into_repair <- function(x) {
    ifelse(abs(mu - lambda) > 1e-12 * pmax(mu, lambda),
           mu * (exp(-lambda * x) - exp(-mu * x)) / (mu - lambda),
           mu * x * exp(-lambda * x))
  }
  working_after <- function(w, x) w * exp(-lambda * x) + (1 - w) * into_repair(x)
  before <- t <= theta
  # Tests up to t; t just at a test is taken before that test.
  tests <- ifelse(before, 1, ceiling((t - theta) / tau))
  since_test <- ifelse(before, t, t - theta - (tests - 1) * tau)
  m <- into_repair(tau)
  carry <- exp(-lambda * tau) - m
  w_first <- exp(-lambda * pmin(t, theta))
  settled <- ifelse(carry < 1, m / (1 - carry), w_first)
  w <- ifelse(carry < 1, carry^(tests - 1) * (w_first - settled) + settled, w_first)
  ifelse(before, exponential_p(lambda, t), 1 - working_after(w, since_test))
}

# A random deviate: its mean, or, with `uniforms`, `n` draws: its quantiles
# at n uniform draws (plain or stratified, as the caller samples).
deviate <- function(fn, a, n, uniforms) {
  if (fn == "histogram") return(histogram_deviate(a, n, uniforms))
  check_deviate_parameters(fn, a)
  x <- a[[1L]]; y <- a[[2L]]
  if (fn == "lognormal_deviate") {
    if (length(a) == 3L) {
      sigma <- log(y) / stats::qnorm(a[[3L]])
      mu <- log(x) - sigma^2 / 2
    } else {
      mu <- x
      sigma <- y
    }
    return(if (is.null(uniforms)) exp(mu + sigma^2 / 2) else stats::qlnorm(uniforms(n), mu, sigma))
  }
  if (is.null(uniforms)) {
    return(switch(fn, uniform_deviate = (x + y) / 2, normal_deviate = x,
                  gamma_deviate = x * y, beta_deviate = x / (x + y)))
  }
  u <- uniforms(n)
  switch(fn,
    uniform_deviate = stats::qunif(u, x, y),
    normal_deviate = stats::qnorm(u, x, y),
    gamma_deviate = stats::qgamma(u, shape = x, scale = y),
    beta_deviate = stats::qbeta(u, x, y))
}

# histogram(lower, bin(upper, weight), ...): a value uniform within a bin
# chosen by weight. Bounds and weights are taken at their point values.
histogram_deviate <- function(a, n, uniforms) {
  bounds <- c(a[[1L]][1L], vapply(a[-1L], function(b) b[[1L]][1L], 0))
  weights <- vapply(a[-1L], function(b) b[[2L]][1L], 0)
  if (length(weights) == 0L || any(diff(bounds) <= 0) || any(weights < 0) || sum(weights) <= 0) {
    stop_mef(paste("a histogram needs at least one bin, increasing bounds and non-negative",
                   "weights of positive sum."))
  }
  if (is.null(uniforms)) {
    return(sum(weights * (utils::head(bounds, -1L) + bounds[-1L]) / 2) / sum(weights))
  }
  # The inverse of the piecewise linear distribution function.
  cumulative <- c(0, cumsum(weights)) / sum(weights)
  u <- uniforms(n)
  bin <- pmin(findInterval(u, cumulative, left.open = TRUE, all.inside = TRUE), length(weights))
  within <- (u - cumulative[bin]) / (cumulative[bin + 1L] - cumulative[bin])
  bounds[bin] + within * (bounds[bin + 1L] - bounds[bin])
}
