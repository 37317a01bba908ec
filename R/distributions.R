# Uncertainty distributions of event probabilities, given as a data frame:
# one row per event, the columns `event`, `distribution` and the parameters
# each distribution takes, named as R names them (NA where a column does not
# apply). Every draw goes through the distribution's quantile function, so
# plain Monte Carlo (uniforms) and Latin hypercube sampling (stratified
# uniforms) share one path.

# The parameters of each distribution: those it needs, and those it may take.
distribution_parameters <- list(
  lognormal = list(needs = "ef", one_of = c("mean", "median"), may = "level"),
  normal = list(needs = c("mean", "sd")),
  uniform = list(needs = c("min", "max")),
  beta = list(needs = c("shape1", "shape2")),
  gamma = list(needs = c("shape", "scale")),
  fixed = list(needs = "value")
)

# Value rules of the parameters: the test and what the message says.
parameter_rules <- list(
  mean = list(ok = function(x, kind) kind != "lognormal" | x > 0, says = "positive"),
  median = list(ok = function(x, kind) x > 0, says = "positive"),
  ef = list(ok = function(x, kind) x >= 1, says = "at least 1"),
  level = list(ok = function(x, kind) x > 0.5 & x < 1, says = "between 0.5 and 1"),
  sd = list(ok = function(x, kind) x >= 0, says = "zero or more"),
  shape1 = list(ok = function(x, kind) x > 0, says = "positive"),
  shape2 = list(ok = function(x, kind) x > 0, says = "positive"),
  shape = list(ok = function(x, kind) x > 0, says = "positive"),
  scale = list(ok = function(x, kind) x > 0, says = "positive"),
  min = list(ok = function(x, kind) x >= 0 & x <= 1, says = "in [0, 1]"),
  max = list(ok = function(x, kind) x >= 0 & x <= 1, says = "in [0, 1]"),
  value = list(ok = function(x, kind) x >= 0 & x <= 1, says = "in [0, 1]")
)

# The distributions data frame, checked against the tree's events, as a list
# of draws: each draw is one sampled value per row shared by its `events`
# (events with the same `parameter` share one draw), with its `kind` and
# parameter values. NULL when `d` is NULL.
check_distributions <- function(d, events, what = "uncertainty") {
  if (is.null(d)) return(NULL)
  fail <- function(...) stop_bad_argument(sprintf("%s(): distributions: %s", what,
                                                  sprintf(...)))
  if (!is.data.frame(d) || !all(c("event", "distribution") %in% names(d))) {
    fail(paste("give a data frame with the columns event, distribution and the parameters",
               "(e.g. mean and ef for lognormal); see ?uncertainty."))
  }
  event <- as.character(d$event)
  kind <- as.character(d$distribution)
  unknown <- setdiff(event, events)
  if (length(unknown)) fail("%s %s no basic event of the tree.", name_list(unknown),
                            if (length(unknown) == 1L) "is" else "are")
  twice <- unique(event[duplicated(event)])
  if (length(twice)) fail("%s %s more than one row.", name_list(twice),
                          if (length(twice) == 1L) "has" else "have")
  bad_kind <- is.na(kind) | !kind %in% names(distribution_parameters)
  if (any(bad_kind)) {
    fail("event %s has the distribution \"%s\"; use one of %s.", event[bad_kind][1L],
         kind[bad_kind][1L], paste(names(distribution_parameters), collapse = ", "))
  }
  known <- unique(unlist(lapply(distribution_parameters, unlist)))
  parameter_columns <- intersect(names(d), known)
  not_numeric <- parameter_columns[!vapply(d[parameter_columns], is.numeric, TRUE)]
  if (length(not_numeric)) fail("the columns %s must be numeric.", name_list(not_numeric))
  rows <- lapply(seq_along(event), function(i) {
    distribution_row(event[i], kind[i], d[i, parameter_columns, drop = FALSE], fail)
  })
  group <- if ("parameter" %in% names(d)) as.character(d$parameter) else event
  group[is.na(group)] <- event[is.na(group)]
  lapply(split(seq_along(event), factor(group, levels = unique(group))), function(members) {
    first <- rows[[members[1L]]]
    differs <- !vapply(rows[members], function(r) identical(r[c("kind", "parameters")],
                                                             first[c("kind", "parameters")]), TRUE)
    if (any(differs)) {
      fail("events %s share the parameter \"%s\" but not its distribution.",
           name_list(event[members]), group[members[1L]])
    }
    list(events = event[members], kind = first$kind, parameters = first$parameters)
  })
}

# One row's distribution: its needed parameters present and valid.
distribution_row <- function(event, kind, values, fail) {
  rule <- distribution_parameters[[kind]]
  given <- names(values)[!is.na(unlist(values))]
  missing_ones <- setdiff(rule$needs, given)
  if (length(missing_ones)) {
    fail("event %s (%s) needs %s.", event, kind, paste(missing_ones, collapse = " and "))
  }
  chosen <- rule$needs
  if (!is.null(rule$one_of)) {
    which_of <- intersect(rule$one_of, given)
    if (length(which_of) != 1L) {
      fail("event %s (%s) needs exactly one of %s.", event, kind,
           paste(rule$one_of, collapse = " and "))
    }
    chosen <- c(which_of, chosen)
  }
  chosen <- c(chosen, intersect(rule$may, given))
  # A value in a column the distribution does not take is a slip (an sd
  # given to a lognormal row), not something to ignore.
  extra <- setdiff(given, chosen)
  if (length(extra)) {
    fail("event %s (%s) does not take %s; leave %s NA in its row.", event, kind,
         paste(extra, collapse = " and "), if (length(extra) == 1L) "it" else "them")
  }
  parameters <- unlist(values[chosen])
  names(parameters) <- chosen
  for (name in chosen) {
    if (!is.finite(parameters[[name]])) {
      fail("event %s (%s): %s is %s; it must be a finite number.", event, kind, name,
           format(parameters[[name]]))
    }
    if (!parameter_rules[[name]]$ok(parameters[[name]], kind)) {
      fail("event %s (%s): %s is %s; it must be %s.", event, kind, name,
           format(parameters[[name]]), parameter_rules[[name]]$says)
    }
  }
  if (kind == "uniform" && parameters[["min"]] > parameters[["max"]]) {
    fail("event %s (uniform): min is above max.", event)
  }
  list(kind = kind, parameters = parameters)
}

# The quantiles `u` of a distribution. A lognormal given by its mean (or
# median) and error factor ef at `level` (default 0.95): the ef is the ratio
# of the level's quantile to the median, so sigma = log(ef) / qnorm(level).
distribution_quantiles <- function(kind, parameters, u) {
  with_par <- as.list(parameters)
  switch(kind,
    lognormal = {
      level <- if (is.null(with_par$level)) 0.95 else with_par$level
      sigma <- log(with_par$ef) / stats::qnorm(level)
      mu <- if (!is.null(with_par$median)) log(with_par$median) else
        log(with_par$mean) - sigma^2 / 2
      stats::qlnorm(u, mu, sigma)
    },
    normal = stats::qnorm(u, with_par$mean, with_par$sd),
    uniform = stats::qunif(u, with_par$min, with_par$max),
    beta = stats::qbeta(u, with_par$shape1, with_par$shape2),
    gamma = stats::qgamma(u, shape = with_par$shape, scale = with_par$scale),
    fixed = rep(with_par$value, length(u)))
}

# `n` uniforms for one draw: independent (Monte Carlo), or one in each of
# the n equal strata of [0, 1] in random order (Latin hypercube).
sample_uniforms <- function(n, lhs) {
  if (lhs) (sample.int(n) - stats::runif(n)) / n else stats::runif(n)
}

# n rows of the `draws` with R's current random stream: a matrix with
# one column per event named in `draws`, and the number of values of each
# event that fell outside [0, 1] and were set to the nearest bound.
sample_distributions <- function(draws, n, lhs) {
  events <- unlist(lapply(draws, `[[`, "events"), use.names = FALSE)
  values <- matrix(NA_real_, n, length(events), dimnames = list(NULL, events))
  for (draw in draws) {
    x <- distribution_quantiles(draw$kind, draw$parameters, sample_uniforms(n, lhs))
    values[, draw$events] <- x
  }
  outside <- colSums(values < 0 | values > 1)
  values[] <- pmin(1, pmax(0, values))
  list(values = values, outside = outside)
}
