# The text of MEF files as write_mef() writes it: escaped names and values,
# numbers that read back to the same double, elements one per line.

# Characters that XML 1.0 does not allow in a document at all (control
# characters other than tab, line feed and carriage return): no escape can
# write them.
xml_forbidden_pattern <- "[\x01-\x08\x0b\x0c\x0e-\x1f]"

# `x` as the value of an attribute written between double quotes: markup
# characters as entities, and tab and line ends as character references so
# that a reader's attribute normalisation does not turn them into spaces.
xml_attribute_text <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  x <- gsub("\"", "&quot;", x, fixed = TRUE)
  x <- gsub("\t", "&#9;", x, fixed = TRUE)
  x <- gsub("\n", "&#10;", x, fixed = TRUE)
  gsub("\r", "&#13;", x, fixed = TRUE)
}

# `x` as the text of an element.
xml_element_text <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  gsub("\r", "&#13;", x, fixed = TRUE)
}

# Text of the model (`what` says which: "name", "label" ...) as UTF-8 that
# XML can hold, or a classed error naming it.
xml_checked_text <- function(x, what) {
  x <- enc2utf8(as.character(x))
  bad <- is.na(x) | !validUTF8(x) | grepl(xml_forbidden_pattern, x, perl = TRUE, useBytes = TRUE)
  if (any(bad)) {
    stop_bad_argument(sprintf(paste(
      "write_mef(): the %s %s cannot be written in XML (it is missing, is not valid text,",
      "or holds control characters); change it before writing the model."),
      what, deparse_short(x[bad][1L])))
  }
  x
}

# The start tag `<element a="v" ...>` (or `<element .../>` with `empty`);
# `attributes` is a named character vector, NA entries left out.
xml_tag <- function(element, attributes = character(), empty = FALSE) {
  attributes <- attributes[!is.na(attributes)]
  text <- if (length(attributes)) {
    paste0(" ", names(attributes), "=\"", xml_attribute_text(attributes), "\"", collapse = "")
  } else ""
  paste0("<", element, text, if (empty) "/>" else ">")
}

# An element holding the lines `body`, indented one step; an empty element
# when there are none.
xml_block <- function(element, attributes = character(), body = character()) {
  if (length(body) == 0L) return(xml_tag(element, attributes, empty = TRUE))
  start <- xml_tag(element, attributes)
  end <- paste0("</", element, ">")
  # One short input on the line of its element.
  if (length(body) == 1L && nchar(start) + nchar(body) + nchar(end) <= 100L) {
    return(paste0(start, body, end))
  }
  c(start, paste0("  ", body), end)
}

# Numbers as the shortest text that reads back to the same double.
mef_number_text <- function(x) {
  out <- character(length(x))
  for (digits in 15:17) {
    open <- out == ""
    if (!any(open)) break
    text <- trimws(formatC(x[open], digits = digits, format = "g"))
    same <- suppressWarnings(as.numeric(text)) == x[open] | digits == 17L
    same[is.na(same)] <- TRUE
    out[open][same] <- text[same]
  }
  out
}

# MEF identifiers: letters, digits and underscores in words joined by single
# hyphens, not starting with a digit (a Perl pattern). brackmoor reads other
# names too, other tools may not.
mef_identifier_pattern <- "^[\\p{L}_][\\p{L}\\p{N}_]*(-[\\p{L}\\p{N}_]+)*$"
