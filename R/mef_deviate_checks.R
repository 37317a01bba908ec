# The parameters of random deviates and of the Weibull form, checked
# whenever they are evaluated: at the point value every exact analysis
# takes as much as in every sample, so that a deviate no sample could be
# drawn from is refused when the model is read, not in uncertainty().

# What each parameter of a form must be: its name in messages and a test.
deviate_rules <- list(
  uniform_deviate = list(
    list("lower bound a", function(x) is.finite(x)),
    list("upper bound b", function(x) is.finite(x))),
  normal_deviate = list(
    list("mean", function(x) is.finite(x)),
    list("standard deviation", function(x) is.finite(x) & x >= 0, "zero or more")),
  lognormal_deviate3 = list(
    list("mean", function(x) is.finite(x) & x > 0, "positive"),
    list("error factor", function(x) is.finite(x) & x >= 1, "at least 1"),
    list("confidence level", function(x) is.finite(x) & x > 0.5 & x < 1, "between 0.5 and 1")),
  lognormal_deviate2 = list(
    list("mu (mean of the log)", function(x) is.finite(x)),
    list("sigma (standard deviation of the log)", function(x) is.finite(x) & x >= 0,
         "zero or more")),
  gamma_deviate = list(
    list("shape k", function(x) is.finite(x) & x > 0, "positive"),
    list("scale theta", function(x) is.finite(x) & x > 0, "positive")),
  beta_deviate = list(
    list("alpha", function(x) is.finite(x) & x > 0, "positive"),
    list("beta", function(x) is.finite(x) & x > 0, "positive")),
  Weibull = list(
    list("scale alpha", function(x) is.finite(x) & x > 0, "positive"),
    list("shape beta", function(x) is.finite(x) & x > 0, "positive"),
    list("time shift t0", function(x) is.finite(x)))
)

# Stops with an error of class brackmoor_mef_error naming the form and the
# first parameter out of its range (in any row).
check_deviate_parameters <- function(fn, a) {
  rules <- deviate_rules[[if (fn == "lognormal_deviate") paste0(fn, length(a)) else fn]]
  shown <- gsub("_", "-", fn)
  for (i in seq_along(rules)) {
    x <- as.double(a[[i]])
    bad <- which(is.na(x) | !rules[[i]][[2L]](x))
    if (length(bad)) {
      stop_mef(sprintf("%s: its %s is %s; it must be %s.", shown, rules[[i]][[1L]],
                       format(x[bad[1L]]),
                       if (length(rules[[i]]) > 2L) rules[[i]][[3L]] else "a finite number"))
    }
  }
  if (fn == "uniform_deviate" && any(a[[1L]] > a[[2L]])) {
    at <- which(rep_len(a[[1L]], max(length(a[[1L]]), length(a[[2L]]))) >
                  rep_len(a[[2L]], max(length(a[[1L]]), length(a[[2L]]))))[1L]
    stop_mef(sprintf("uniform-deviate: its lower bound a = %s is above its upper bound b = %s.",
                     format(rep_len(a[[1L]], at)[at]), format(rep_len(a[[2L]], at)[at])))
  }
}
