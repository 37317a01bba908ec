# Shared by the event-tree tests: a fault-tree file and event-tree files
# written from text.

# Fault trees G1 = a + b, G2 = b + c * h (house event h, false) and
# G3 = not(a) * c, with P(a) = 0.1, P(b) = 0.2, P(c) = 0.3.
et_fault_trees <- function() {
  path <- tempfile(fileext = ".xml")
  writeLines(c(
    "<opsa-mef>", '<define-fault-tree name="FT">',
    '<define-gate name="G1"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '<define-gate name="G2"><or><basic-event name="b"/>',
    '  <and><basic-event name="c"/><house-event name="h"/></and></or></define-gate>',
    '<define-gate name="G3"><and><not><basic-event name="a"/></not><basic-event name="c"/></and></define-gate>',
    '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>',
    '<define-house-event name="h"><constant value="false"/></define-house-event>',
    "</define-fault-tree>", "</opsa-mef>"), path)
  path
}

# An MEF file of the event-tree layer: `lines` under <opsa-mef> (the first
# on line 2).
et_file <- function(lines) {
  path <- tempfile(fileext = ".xml")
  writeLines(c("<opsa-mef>", lines, "</opsa-mef>"), path)
  path
}

# The frequencies of sequences(), named by sequence (summed over event
# trees and initiating events).
et_frequencies <- function(model) {
  s <- sequences(model)
  f <- tapply(s$frequency, s$sequence, sum)
  stats::setNames(as.vector(f), names(f))
}

# Formula XML snippets.
et_gate <- function(g) sprintf('<collect-formula><gate name="%s"/></collect-formula>', g)
et_not <- function(g) sprintf('<collect-formula><not><gate name="%s"/></not></collect-formula>', g)
et_fork <- function(fe, ...) c(sprintf('<fork functional-event="%s">', fe), ..., "</fork>")
et_path <- function(state, ...) c(sprintf('<path state="%s">', state), ..., "</path>")
et_seq <- function(s) sprintf('<sequence name="%s"/>', s)
et_tree <- function(name, fes, sequences, ..., initial) {
  c(sprintf('<define-event-tree name="%s">', name),
    sprintf('<define-functional-event name="%s"/>', fes),
    sprintf('<define-sequence name="%s"/>', sequences), ...,
    "<initial-state>", initial, "</initial-state>", "</define-event-tree>")
}
