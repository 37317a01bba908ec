# Expressions of a model (mef_expressions.R: numbers, TRUE/FALSE, calls of
# parameter(), mission_time() and the functions of mef_functions) written
# back as the MEF elements they were read from.

# The lines of expression `e`; `owner` names what it belongs to, for errors.
mef_expression_lines <- function(e, owner) {
  if ((is.numeric(e) || is.logical(e)) && length(e) == 1L && !is.na(e)) {
    if (is.logical(e)) return(xml_tag("bool", c(value = if (e) "true" else "false"), TRUE))
    return(xml_tag("float", c(value = mef_number_text(as.double(e))), TRUE))
  }
  bad <- function() {
    stop_bad_argument(sprintf(paste(
      "write_mef(): the expression of %s, %s, is not one that MEF writes; expressions are",
      "numbers and calls of parameter(), mission_time() and the MEF functions."),
      owner, deparse_short(e)))
  }
  if (!is.call(e) || !is.name(e[[1L]])) bad()
  fn <- as.character(e[[1L]])
  args <- as.list(e)[-1L]
  if (fn == "parameter") {
    if (length(args) != 1L || !is.character(args[[1L]]) || length(args[[1L]]) != 1L) bad()
    return(xml_tag("parameter", c(name = xml_checked_text(args[[1L]], "parameter name")), TRUE))
  }
  if (fn == "mission_time") {
    if (length(args)) bad()
    return(xml_tag("system-mission-time", empty = TRUE))
  }
  known <- match(fn, mef_functions$fn)
  if (is.na(known) || !arity_fits(mef_functions$arity[known], length(args))) bad()
  body <- unlist(lapply(args, mef_expression_lines, owner), use.names = FALSE)
  xml_block(mef_functions$element[known], body = body)
}
