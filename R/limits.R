#' Limits of the engines
#'
#' Every engine runs under limits given by its caller: `max_sets` (sets held
#' at once while listing cut sets), `max_nodes` (nodes of a decision diagram),
#' `max_splits` (Shannon splits of the exact probability) and `max_memory`
#' (bytes of the bit sets of [absorb()]). Reaching one is
#' not a wrong answer but an unfinished one: the function stops with an error
#' of class `brackmoor_limit` (also of class `brackmoor_error`), whose message
#' says which limit was reached, the figures the engine reported and what to
#' change.
#'
#' Besides `message` and `call`, the condition carries:
#' * `status`: what happened, `"too many sets"`, `"too many nodes"`,
#'   `"too many splits"`, `"too much memory"` or `"too many steps"` (the walk
#'   of a model's event trees, bounded by `max_walk_steps` of [read_mef()];
#'   that condition is also of class `brackmoor_mef_error`, with the file,
#'   line and element where the walk stopped); or `"out of memory"` when an
#'   engine could not get the memory it needed before any limit was reached
#'   (its `argument` and `value` are then `NA`: set lower limits);
#' * `argument` and `value`: the argument that set the limit and its value;
#' * the figures the engine reported, when it reports them: `gate` (the gate
#'   being built when a family of cut sets outgrew `max_sets`, with `limit`,
#'   the limit the engine applied), `total` (the number of minimal cut sets
#'   that could not be listed), `sets` (the number of sets a top-down
#'   expansion would produce), `splits` (the splits made when `max_splits`
#'   was exceeded), `nodes` (the diagram nodes of the parts that were
#'   finished before `max_nodes` was reached), `bytes` and `events` (the
#'   memory a group of `sets` sets over `events` events would need).
#'
#' @name brackmoor_limit
#' @seealso [cut_sets()], [cut_set_counts()], [probability()];
#'   [brackmoor_conditions] for the other conditions.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ a * b + c * d + e)
#' result <- tryCatch(cut_sets(tree, max_sets = 2), brackmoor_limit = function(e) e)
#' conditionMessage(result)
#' result$status
#' result$total
NULL

# Raises the limit condition for a status list returned by a routine.
# `what` is the calling function's name, `limits` the limit arguments in force
# (named), `advice` the sentence telling the user what to change.
stop_limit <- function(what, result, limits, advice) {
  status <- result$status
  argument <- switch(status, "too many sets" = "max_sets", "too many nodes" = "max_nodes",
                     "too many splits" = "max_splits", "too much memory" = "max_memory")
  value <- limits[[argument]]
  shown <- paste0(argument, " = ", format_count(value))
  detail <- if (status == "too many sets" && !is.null(result$gate)) {
    sprintf("the cut sets of gate \"%s\" would outgrow the engine's limit of %s sets (%s)",
            result$gate, format_count(result$limit), shown)
  } else if (status == "too many sets" && !is.null(result$total)) {
    sprintf("there are %s minimal cut sets to list, more than %s", format_count(result$total),
            shown)
  } else if (status == "too many sets" && !is.null(result$sets)) {
    sprintf("the top-down expansion would produce %s cut sets before absorption, more than %s",
            format_count(result$sets), shown)
  } else if (status == "too many nodes") {
    sprintf("the decision diagram reached %s%s", shown,
            if (is.null(result$nodes)) "" else
              sprintf(" (the finished parts held %s nodes)", format_count(result$nodes)))
  } else if (status == "too much memory") {
    sprintf("a group of %s sets sharing %s events would need %s bytes, more than %s",
            format_count(result$sets), format_count(result$events), format_count(result$bytes),
            shown)
  } else if (!is.null(result$splits) && result$splits <= value) {
    sprintf(paste("the formulas of %s Shannon splits outgrew the memory that %s grants",
                  "(1 kB a split; a formula over many events costs more per split)"),
            format_count(result$splits), shown)
  } else {
    sprintf("the count of Shannon splits reached %s, more than %s", format_count(result$splits),
            shown)
  }
  fields <- c(list(status = status, argument = argument, value = value),
              result[setdiff(names(result), "status")])
  message <- sprintf("%s(): %s: %s. %s", what, status, detail, advice)
  stop_brackmoor("limit", message, fields)
}

# Whether more than `share` of R's C stack is in use (never when R does not
# know its size). The MEF reader and the walk of event trees recurse once
# per level of a file's nesting (about 12 kB of C stack each): they stop
# with an error of the package here rather than let R stop with a C stack
# overflow when a file nests deeper than the stack holds.
stack_nearly_full <- function(share = 0.5) {
  stack <- Cstack_info()
  isTRUE(stack[["current"]] > share * stack[["size"]])
}
