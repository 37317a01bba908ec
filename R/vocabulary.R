# One vocabulary across the analyses: the model is the first argument
# (`model`), the exact engine is `method`, house events are switched by
# `house`, mission times are `time`, limits are `max_*`. Names used before
# (`tree`, `x`, `engine`, `times`) still work, with a warning of class
# brackmoor_deprecated.

# The value of an argument given under its old name `old` (now `new`) in
# `what`(): `value`, with the deprecation warning. Giving both names is an
# error: the call would be ambiguous.
renamed_argument <- function(what, old, new, value, new_given) {
  if (new_given) {
    stop_bad_argument(sprintf("%s(): give %s only; %s is its former name.", what, new, old))
  }
  warn_brackmoor("deprecated", sprintf(
    "%s(): the argument %s is now called %s; the old name will stop working in a later release.",
    what, old, new), list(old = old, new = new))
  value
}

# One mission time for an analysis of one case (NULL: the model's own).
single_time <- function(what, time) {
  if (is.null(time)) return(NULL)
  time <- check_mission_time(time, sprintf("%s(): time", what))
  if (length(time) != 1L) {
    stop_bad_argument(sprintf(paste(
      "%s(): time is one mission time here (hours); for many times call %s() once per",
      "time, or use probability_curve()."), what, what))
  }
  time
}

# The former names above, which a call passed on to another analysis leaves
# behind (their values are already under the new names).
former_argument_names <- c("tree", "x", "engine", "times")
