# Shared by the tests of the MEF reader: model files written from text, and
# an evaluator of gates read straight from the XML, independent of the tree
# object.

fixture <- function(name) testthat::test_path("fixtures", name)

# Writes an MEF document whose fault tree "t" holds `body` (one line per
# element; the body starts on line 4) and returns its path.
mef_text <- function(body, outside = "") {
  path <- tempfile(fileext = ".xml")
  writeLines(c("<?xml version=\"1.0\"?>", "<opsa-mef>",
               "<define-fault-tree name=\"t\">", body, "</define-fault-tree>", outside,
               "</opsa-mef>"), path)
  path
}

# A one-gate model over basic event e whose probability is `expression`
# (XML), with `extra` definitions beside it.
mef_event_model <- function(expression, extra = character()) {
  mef_text(c('<define-gate name="top"><or><basic-event name="e"/></or></define-gate>',
             paste0('<define-basic-event name="e">', expression, '</define-basic-event>'), extra))
}

# The values of parameter x, defined by `expression` (XML), at `times`.
mef_parameter_values <- function(expression, times = 8760, extra = character()) {
  model <- read_mef(mef_event_model('<float value="0.5"/>', c(
    paste0('<define-parameter name="x">', expression, '</define-parameter>'), extra)))
  parameter_value("x", new_evaluation(model$parameters, times, length(times)))
}

# Top-gate value per row of event states, read straight from the XML: an
# evaluator independent of the tree object (house events default to false).
eval_mef <- function(file, top, x) {
  doc <- xml2::read_xml(file)
  gates <- xml2::xml_find_all(doc, "//define-gate")
  formula_of <- stats::setNames(lapply(gates, function(g) {
    xml2::xml_find_first(g, "./*[not(self::label or self::attributes)]")
  }), xml2::xml_attr(gates, "name"))
  houses <- xml2::xml_find_all(doc, "//define-house-event")
  house_of <- stats::setNames(xml2::xml_attr(xml2::xml_find_first(houses, "./constant"), "value"),
                              xml2::xml_attr(houses, "name"))
  memo <- new.env()
  gate_value <- function(name) {
    if (is.null(memo[[name]])) assign(name, value(formula_of[[name]]), envir = memo)
    memo[[name]]
  }
  value <- function(node) {
    kind <- xml2::xml_name(node)
    name <- xml2::xml_attr(node, "name")
    inputs <- function() lapply(xml2::xml_children(node), value)
    count <- function() rowSums(do.call(cbind, inputs()))
    switch(kind,
      gate = gate_value(name),
      event = if (name %in% names(formula_of)) gate_value(name) else x[, name],
      `basic-event` = x[, name],
      `house-event` = rep(identical(house_of[name][[1L]], "true"), nrow(x)),
      constant = rep(xml2::xml_attr(node, "value") == "true", nrow(x)),
      and = Reduce(`&`, inputs()),
      or = Reduce(`|`, inputs()),
      atleast = count() >= as.numeric(xml2::xml_attr(node, "min")),
      not = !inputs()[[1L]],
      xor = count() %% 2 == 1,
      nand = !Reduce(`&`, inputs()),
      nor = !Reduce(`|`, inputs()),
      iff = inputs()[[1L]] == inputs()[[2L]],
      imply = !inputs()[[1L]] | inputs()[[2L]],
      cardinality = count() >= as.numeric(xml2::xml_attr(node, "min")) &
        count() <= as.numeric(xml2::xml_attr(node, "max")))
  }
  gate_value(top)
}

# A file of the project's shared folder (../shared beside the checkout),
# read where it stands; the test skips when the folder is absent.
shared_file <- function(...) {
  path <- file.path(testthat::test_path(), "..", "..", "..", "shared", ...)
  if (!file.exists(path)) skip(sprintf("%s is not available", file.path(...)))
  normalizePath(path)
}
