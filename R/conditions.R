# The package's conditions. Every error is a condition of class
# c(<kind>, "brackmoor_error", "error", "condition") with the message and any
# figures a handler may want as fields; every warning is of class
# c(<kind>, "brackmoor_warning", "warning", "condition"), every message of
# c(<kind>, "brackmoor_message", "message", "condition").

condition_classes <- c(
  limit = "brackmoor_limit",                    # an engine limit was reached
  tree = "brackmoor_tree_error",                # a tree that cannot be built
  mef = "brackmoor_mef_error",                  # an MEF file that cannot be read
  not_coherent = "brackmoor_not_coherent",      # an analysis that needs a coherent tree
  bad_probabilities = "brackmoor_bad_probabilities",
  bad_argument = "brackmoor_bad_argument",
  not_formula = "brackmoor_not_formula",        # an expression outside the grammar
  missing_package = "brackmoor_missing_package", # a feature's optional package is absent
  assumed = "brackmoor_assumption",             # (warning) input read with an assumption
  left_out = "brackmoor_left_out",              # (message) input read in part, by design
  deprecated = "brackmoor_deprecated"           # (warning) an argument under its former name
)

# A condition object; `kind` is a name of condition_classes, `fields` become
# elements of the condition.
brackmoor_condition <- function(kind, message, fields = list(),
                                type = c("error", "warning", "message")) {
  type <- match.arg(type)
  structure(c(list(message = message, call = NULL), fields),
            class = c(condition_classes[[kind]], paste0("brackmoor_", type), type, "condition"))
}

stop_brackmoor <- function(kind, message, fields = list()) {
  stop(brackmoor_condition(kind, message, fields))
}

warn_brackmoor <- function(kind, message, fields = list()) {
  warning(brackmoor_condition(kind, message, fields, type = "warning"))
}

inform_brackmoor <- function(kind, message, fields = list()) {
  message(brackmoor_condition(kind, paste0(message, "\n"), fields, type = "message"))
}

stop_tree <- function(message) stop_brackmoor("tree", message)
stop_mef <- function(message) stop_brackmoor("mef", message)
stop_bad_argument <- function(message) stop_brackmoor("bad_argument", message)
stop_bad_probabilities <- function(message) stop_brackmoor("bad_probabilities", message)

# For the features built on optional packages (Suggests) or programs: names
# what is missing and how to get it.
stop_missing_package <- function(what, packages, how = NULL) {
  if (is.null(how)) {
    how <- sprintf("install.packages(%s) in R, or its Debian package r-cran-%s",
                   paste(sprintf("\"%s\"", packages), collapse = ", "),
                   paste(tolower(packages), collapse = ", r-cran-"))
  }
  stop_brackmoor("missing_package", sprintf("%s needs %s, which is not installed: %s.",
                                            what, name_list(packages), how),
                 list(packages = packages))
}

# "a, b, c" for at most `max` names, then how many more.
name_list <- function(x, max = 10) {
  shown <- paste(utils::head(x, max), collapse = ", ")
  if (length(x) > max) shown <- sprintf("%s and %d more", shown, length(x) - max)
  shown
}

# An R value as short text for a message.
deparse_short <- function(x) {
  text <- paste(deparse(x, width.cutoff = 60L), collapse = " ")
  if (nchar(text) > 80L) paste0(substr(text, 1L, 77L), "...") else text
}

# Counts in messages: whole numbers in full with thousands separators.
format_count <- function(x) {
  if (is.numeric(x) && length(x) == 1 && is.finite(x) && x == floor(x) && abs(x) < 1e15) {
    formatC(x, format = "f", digits = 0, big.mark = ",")
  } else {
    format(x)
  }
}

format_count_vector <- function(x) vapply(x, format_count, "")
