# Vectors held in an environment and grown one entry at a time by helper
# functions (the node tables of tree_rewrite.R and tree_conversions.R).
# Written as env$field[i] <- value inside a function that got `env` as an
# argument, R copies the whole vector before every change, which makes
# building a table of n entries take time in n^2; taking the vector out of
# the environment first leaves it unshared, so R changes it in place.

# Sets entry `i` of the vector `field` of `env` to `value` (for a list,
# `value` is the element itself).
set_entry <- function(env, field, i, value) {
  x <- env[[field]]
  env[[field]] <- NULL
  if (is.list(x)) x[i] <- list(value) else x[i] <- value
  env[[field]] <- x
  invisible(env)
}
