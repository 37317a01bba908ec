# Gate formulas of MEF files: the references of an operator read from its
# text agree with reading them element by element, or the text is not used.

test_that("an operator's references are read from its text only when it shows them all", {
  operators <- c(
    '<or><basic-event name="a"/><gate name="g"/><event name="e.1"/><house-event name="h"/></or>',
    '<and><basic-event label="x" name="a"/>\n  <gate  name="g" ></gate></and>',
    '<or><basic-event name="a"/><!-- <basic-event name="hidden"/> --></or>',
    '<or><basic-event name="a&amp;b"/><basic-event name="c"/></or>',
    '<or><basic-event name="a"/><basic-event label="&quot; name=&quot;z" name="b"/></or>',
    '<or><basic-event name="a"/><and><basic-event name="b"/></and></or>',
    '<or><basic-event name=""/></or>',
    '<or/>')
  for (text in operators) {
    node <- xml2::xml_root(xml2::read_xml(text))
    kids <- xml2::xml_children(node)
    flat <- flat_references(node)
    one_by_one <- list(name = xml2::xml_attr(kids, "name"),
                       kind = unname(mef_leaf_kinds[xml2::xml_name(kids)]))
    if (is.null(flat)) {
      # Only operators that hold something else than named references, or
      # whose text would mislead, are left to the element-by-element reading.
      expect_true(anyNA(one_by_one$kind) || any(!nzchar(one_by_one$name)) ||
                    length(kids) == 0L || any(grepl("&", one_by_one$name)) ||
                    grepl("<!--", text, fixed = TRUE), info = text)
    } else {
      expect_identical(flat, one_by_one, info = text)
    }
  }
  expect_identical(flat_references(xml2::xml_root(xml2::read_xml(operators[1L])))$name,
                   c("a", "g", "e.1", "h"))
})
