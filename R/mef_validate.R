# What an MEF model may hold, checked as it is read: the attributes each
# element takes, where each construct stands, and what the reader does with
# constructs it does not take. vignettes/mef.Rmd is the table of what is
# read, what is refused and why.

# The attributes each element takes. An element of this table written with
# any other attribute is refused: an attribute that is not read (`<or
# min="2">`) would otherwise change nothing without a word. The root element
# is left out: it may carry schema locations.
mef_element_attributes <- local({
  none <- character()
  table <- list(
    `define-fault-tree` = "name", `define-component` = c("name", "role"),
    `model-data` = none,
    `define-gate` = c("name", "role"), `define-basic-event` = c("name", "role"),
    `define-house-event` = c("name", "role"), `define-parameter` = c("name", "role", "unit"),
    `define-CCF-group` = c("name", "role", "model"),
    members = none, distribution = none, factors = none, factor = "level",
    label = none, attributes = none, attribute = c("name", "value", "type"),
    atleast = "min", cardinality = c("min", "max"),
    gate = "name", `basic-event` = "name", `house-event` = "name", event = c("name", "type"),
    constant = "value", bool = "value", float = "value", int = "value",
    parameter = c("name", "unit"), `system-mission-time` = c("value", "unit"),
    `define-substitution` = c("name", "type"), hypothesis = none, source = none,
    target = none,
    `define-alignment` = "name", `define-phase` = c("name", "time-fraction"),
    `set-house-event` = c("name", "direction"),
    `define-consequence` = c("name", "event-tree"),
    `define-consequence-group` = c("name", "event-tree"),
    consequence = "name", `consequence-group` = "name")
  operators <- c("and", "or", "not", "xor", "nand", "nor", "iff", "imply")
  functions <- setdiff(c("neg", "abs", "exp", "log", "log10", "sqrt", "ceil", "floor", "sin",
                         "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "add",
                         "sub", "mul", "div", "min", "max", "mean", "mod", "pow", "eq", "df",
                         "lt", "gt", "leq", "geq", "ite", "pi", "switch", "case", "exponential",
                         "GLM", "Weibull", "periodic-test", "uniform-deviate", "normal-deviate",
                         "gamma-deviate", "beta-deviate", "lognormal-deviate", "histogram",
                         "bin"), names(table))
  c(table, stats::setNames(rep(list(none), length(operators) + length(functions)),
                           c(operators, functions)))
})

# Refuses the first element of file number `file` that carries an attribute
# it does not take. One query walks the document once: for each element it
# tests which attributes it carries (cheap), and only for those its name;
# elements outside the table (the root, the event-tree layer) are left to
# their readers.
check_mef_attributes <- function(reader, file) {
  # References first: most elements of a large model are references, and
  # the name tests stop at the first that fits.
  table <- mef_element_attributes
  first_names <- c("basic-event", "gate", "event", "house-event", "float", "parameter")
  table <- table[c(first_names, setdiff(names(table), first_names))]
  known <- unique(unlist(table, use.names = FALSE))
  either <- function(x) paste(x, collapse = " or ")
  misplaced <- vapply(known, function(a) {
    sprintf("(@%s and not(%s))", a,
            either(sprintf("self::%s", names(table)[vapply(table, function(x) a %in% x, NA)])))
  }, "")
  unknown <- sprintf("@*[not(%s)]", either(sprintf("name()='%s'", known)))
  # A reference with just its name, most elements of a large model, is
  # passed over by the first test alone.
  plain_reference <- paste("not(@*[not(name()='name')]) and",
                           "(self::basic-event or self::gate or self::event or self::house-event)")
  query <- sprintf("(//*[not(%s)][%s or %s][%s])[1]", plain_reference, either(misplaced), unknown,
                   either(sprintf("self::%s", names(table))))
  found <- mef_find_all(reader$docs[[file]], query)
  first <- if (length(found)) list(node = found[[1L]])
  if (is.null(first)) return(check_mef_units(reader, file))
  node <- first$node
  what <- xml2::xml_name(node)
  takes <- mef_element_attributes[[what]]
  given <- names(xml2::xml_attrs(node))
  stop_mef_at(reader, file, node, sprintf(
    "<%s> takes %s, not the attribute %s; remove it%s.", what,
    if (length(takes)) paste("the attributes", paste(takes, collapse = ", ")) else "no attribute",
    setdiff(given, takes)[1L],
    if (what %in% c("and", "or", "not", "xor", "nand", "nor", "iff", "imply"))
      " (a gate of k out of n is written <atleast min=\"k\">)" else ""))
}

# The units the standard names for parameters and the mission time.
mef_units <- c("bool", "int", "float", "hours", "hours-1", "years", "years-1", "fit", "demands")

check_mef_units <- function(reader, file) {
  test <- paste(sprintf("normalize-space(.)='%s'", mef_units), collapse = " or ")
  found <- mef_find_all(reader$docs[[file]], sprintf("(//*[@unit[not(%s)]])[1]", test))
  if (length(found)) {
    stop_mef_at(reader, file, found[[1L]], sprintf("unit must be one of %s, not \"%s\".",
                                                   paste(mef_units, collapse = ", "),
                                                   mef_attr(found[[1L]], "unit")))
  }
  invisible()
}

# ---- Constructs where they stand ---------------------------------------------------

# Elements of other parts of a PSA model that this reader leaves to others:
# they are left out, and said so.
mef_left_out_elements <- c(
  "define-event-tree", "define-sequence", "define-initiating-event",
  "define-initiating-event-group", "define-rule", "define-branch")

# Where each definition may stand, for messages about one that stands
# elsewhere.
mef_places <- c(
  `define-gate` = "inside a <define-fault-tree> or a <define-component>",
  `define-component` = "inside a <define-fault-tree> or another <define-component>",
  `define-basic-event` = "inside a <define-fault-tree>, a <define-component> or <model-data>",
  `define-house-event` = "inside a <define-fault-tree>, a <define-component> or <model-data>",
  `define-parameter` = "inside a <define-fault-tree>, a <define-component> or <model-data>",
  `define-fault-tree` = "directly under <opsa-mef>",
  `model-data` = "directly under <opsa-mef>",
  `define-substitution` = "directly under <opsa-mef>",
  `define-alignment` = "directly under <opsa-mef>",
  `define-phase` = "inside a <define-alignment>",
  `define-CCF-group` = paste("inside a <define-fault-tree>, a <define-component>, <model-data>",
                             "or directly under <opsa-mef>"))

# An element that is no definition this reader takes where it stands (in
# `where`, "the model" for the root): left out when it belongs to another
# part of a PSA model, an error otherwise, whose message names the construct
# and what to do.
mef_other_element <- function(reader, file, node, where) {
  what <- xml2::xml_name(node)
  fail <- function(...) stop_mef_at(reader, file, node, sprintf(...))
  if (what == "system-mission-time") {
    reader$mission_time[[length(reader$mission_time) + 1L]] <- list(file = file, node = node)
    return(invisible())
  }
  if (collect_event_layer_element(reader, file, node)) return(invisible())
  if (collect_consequence_element(reader, file, node)) return(invisible())
  if (what %in% mef_left_out_elements) {
    reader$left_out <- c(reader$left_out, what)
    return(invisible())
  }
  if (what == "include") {
    fail(paste("included files are not opened (a reader opens only the files its caller names);",
               "pass the file%s to read_mef() with the others instead, e.g.",
               "read_mef(\"model.xml\", \"%s\")."),
         if (is.na(xml2::xml_attr(node, "file"))) "" else
           sprintf(" %s", xml2::xml_attr(node, "file")),
         if (is.na(xml2::xml_attr(node, "file"))) "other.xml" else xml2::xml_attr(node, "file"))
  }
  if (what %in% c("define-extern-library", "define-extern-function", "extern-function")) {
    fail(paste("external libraries and functions are not read: read_mef() does not load",
               "native code named by a model file. Replace the calls with expressions or",
               "parameters and remove <%s>."), what)
  }
  if (what %in% names(mef_places)) {
    fail("<%s> stands %s, not in %s; move it there.", what, mef_places[[what]], where)
  }
  fail(paste("<%s> is not an element the Open-PSA MEF allows in %s; remove it, or check its",
             "spelling (vignette(\"mef\", package = \"brackmoor\") lists what is read)."),
       what, where)
}

# ---- References -----------------------------------------------------------------

# How read_mef() takes a reference to a basic or house event that no file
# defines: "error" (the default: a misspelt name or a missing file), or
# "basic-event" (a partial model: read as a basic event without a
# probability, or a false house event, with a warning).
mef_undefined_policies <- c("error", "basic-event")

check_undefined_policy <- function(undefined) {
  if (!is.character(undefined) || length(undefined) != 1L || is.na(undefined) ||
      !undefined %in% mef_undefined_policies) {
    stop_bad_argument(sprintf(
      "read_mef(): undefined must be %s.",
      paste(sprintf("\"%s\"", mef_undefined_policies), collapse = " or ")))
  }
  undefined
}

# What an undefined reference says when the policy is "error".
undefined_reference_text <- function(name, kind) {
  sprintf(paste(
    "%s %s is defined nowhere in the files read. Define it, pass the file that defines it to",
    "read_mef(), or read a partial model with read_mef(..., undefined = \"basic-event\")."),
    if (kind == "house") "house event" else "basic event", name)
}

# ---- Names and thresholds ----------------------------------------------------------

# A name as the model knows it: without surrounding white space.
mef_name <- function(x) trimws(x)

# The threshold of an <atleast> of n inputs: 2 <= k < n (k = 1 is an OR,
# k = n an AND; the standard writes those as such), and the bounds of a
# <cardinality>: 0 <= min <= max <= n. NULL when they fit, else the message.
mef_threshold_problem <- function(what, n, k, k_max) {
  if (what == "atleast" && k == floor(k) && (k < 2 || k >= n)) {
    return(sprintf(paste("<atleast min=\"%s\"> over %d inputs: the threshold is at least 2 and",
                         "below the number of inputs (write <or> for 1, <and> for all)."),
                   format(k), n))
  }
  NULL
}
