#' Errors, warnings and messages of brackmoor
#'
#' Every mistake brackmoor finds is an error of class `brackmoor_error`, with
#' a subclass that says which kind, and a message that says what was wrong,
#' where, and what to do. Handlers can catch the kind they expect and let
#' the others through. Warnings are of class `brackmoor_warning` and
#' messages of class `brackmoor_message`, each with a subclass.
#'
#' Errors (all also of class `brackmoor_error`):
#' * `brackmoor_limit`: an engine reached one of its limits, ran out of
#'   memory or passed a time limit of [setTimeLimit()]; its fields say which
#'   and what the engine had done ([brackmoor_limit]).
#' * `brackmoor_tree_error`: a tree that cannot be built as written (a cycle,
#'   input that would change the tree without a word).
#' * `brackmoor_mef_error`: an MEF file that cannot be read; the message
#'   starts with the file, the line and the element, which are also the
#'   fields `file`, `line` and `element`.
#' * `brackmoor_not_coherent`: an analysis that needs a coherent tree was
#'   given another.
#' * `brackmoor_bad_probabilities`: probabilities outside \[0, 1\], missing,
#'   named twice, or not matching the tree's events.
#' * `brackmoor_bad_argument`: any other argument out of its range or of the
#'   wrong kind.
#' * `brackmoor_not_formula`: an expression outside the formula language of
#'   [fault_tree()] and [probability()].
#' * `brackmoor_missing_package`: a feature's optional package or program
#'   (rmarkdown, pandoc, shiny, ...) is not installed; the field `packages`
#'   names it.
#'
#' Warnings (all also of class `brackmoor_warning`):
#' * `brackmoor_assumption`: input that is legitimate but suspicious was read
#'   with an assumption the message names (an event used once without a
#'   probability, sampled values set to the nearest bound of \[0, 1\], a
#'   name other tools may not read).
#' * `brackmoor_deprecated`: an argument given under its former name.
#' * `brackmoor_left_out`: fields of a model that [write_mef()] does not
#'   write.
#'
#' Messages (all also of class `brackmoor_message`):
#' * `brackmoor_left_out`: what a reader left out of its input by design
#'   (the MEF's consequences), or which of several trees is shown.
#'
#' @name brackmoor_conditions
#' @seealso [brackmoor_limit] for the fields of the limit error.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`.
#' @examples
#' e <- tryCatch(fault_tree(TOP ~ a * TOP), brackmoor_error = function(e) e)
#' class(e)
#' conditionMessage(e)
#'
#' # Catch one kind, let the others through.
#' tryCatch(probability(~ a + b, c(a = 0.1, b = 2)),
#'          brackmoor_bad_probabilities = function(e) NA_real_)
NULL
