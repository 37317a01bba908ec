# Checks of every definition of the event-tree layer, reached by a path or
# not: each fault refused at its file, line and element. The fault trees
# are those of et_fault_trees() (G1, G2, G3 over a, b, c and house event h).

# An event tree ET that IE walks straight to sequence S, holding `...`
# (named branches) that no path reaches.
unreached <- function(..., fes = c("F1", "F2"), extra = character()) {
  c(ie(frequency = 1), extra,
    et_tree("ET", fes, c("S", "T"), ..., initial = et_seq("S")))
}
branch <- function(name, ...) c(sprintf('<define-branch name="%s">', name), ..., "</define-branch>")

test_that("faults in branches, rules and sequences that no path reaches are refused at their element", {
  cases <- list(
    "a branch ending in itself" = list(unreached(branch("B", '<branch name="B"/>')),
                                       '<branch name="B"/>', "branch", "B -> B"),
    "a branch reaching itself through a fork" = list(
      unreached(branch("B", et_fork("F1", et_path("s", '<branch name="B" />'),
                                    et_path("f", et_seq("T"))))),
      '<branch name="B" />', "branch", "B -> B"),
    "branches reaching each other" = list(
      unreached(branch("B1", '<branch name="B2"/>'), branch("B2", '<branch name="B1" />')),
      '<branch name="B1" />', "branch", "B1 -> B2 -> B1"),
    "a functional event forked twice" = list(
      unreached(branch("B", et_fork("F1", et_path("s", '<fork functional-event="F1" >',
                                                  et_path("f", et_seq("T")), "</fork>")))),
      '<fork functional-event="F1" >', "fork", "forked twice"),
    "forks out of order within a branch" = list(
      unreached(branch("B", et_fork("F2", et_path("s", '<fork functional-event="F1" >',
                                                  et_path("f", et_seq("T")), "</fork>")))),
      '<fork functional-event="F1" >', "fork", "declared order"),
    "forks out of order into a named branch" = list(
      unreached(branch("B1", et_fork("F2", et_path("s", '<branch name="B2"/>'))),
                branch("B2", '<fork functional-event="F1" >', et_path("f", et_seq("T")), "</fork>")),
      '<fork functional-event="F1" >', "fork", "declared order"),
    "an undeclared functional event" = list(
      unreached(branch("B", '<fork functional-event="F9">', et_path("f", et_seq("T")), "</fork>")),
      '<fork functional-event="F9">', "fork", "not declared"),
    "an undefined sequence" = list(unreached(branch("B", et_seq("NOPE"))), '<sequence name="NOPE"/>',
                                   "sequence", "NOPE"),
    "an undefined named branch" = list(unreached(branch("B", '<branch name="NOPE"/>')),
                                       '<branch name="NOPE"/>', "branch", "NOPE"),
    "an undefined rule" = list(unreached(branch("B", '<rule name="NOPE"/>', et_seq("T"))),
                               '<rule name="NOPE"/>', "rule", "NOPE"),
    "a link in a branch" = list(unreached(branch("B", '<event-tree name="ET"/>', et_seq("T"))),
                                '<event-tree name="ET"/>', "event-tree", "only among"),
    "a rule holding a link applied in a branch" = list(
      unreached(branch("B", '<rule name="R"/>', et_seq("T")),
                extra = c('<define-rule name="R"><block><rule name="R2"/></block></define-rule>',
                          '<define-rule name="R2"><event-tree name="ET"/></define-rule>')),
      '<rule name="R"/>', "rule", "rule R holds an event-tree link"),
    "an undefined event tree linked from a sequence no path ends in" = list(
      c(unreached(), '<define-sequence name="L"><event-tree name="NOPE"/></define-sequence>'),
      '<event-tree name="NOPE"/>', "event-tree", "NOPE"),
    "a sequence that links twice" = list(
      c(unreached(), '<define-sequence name="L"><event-tree name="ET"/>',
        '<event-tree name="ET" /></define-sequence>'),
      '<event-tree name="ET" />', "event-tree", "one event tree only"),
    "a test of a functional event that no tree declares" = list(
      unreached(branch("B", '<if><test-functional-event name="F9" state="s"/>', et_gate("G1"),
                       "</if>", et_seq("T"))),
      "<if><test-functional-event", "if", "functional event F9"),
    "a test of an undefined initiating event" = list(
      unreached(branch("B", '<if><test-initiating-event name="IE9"/>', et_gate("G1"), "</if>",
                       et_seq("T"))),
      "<if><test-initiating-event", "if", "initiating event IE9"),
    "a one-argument and collected" = list(
      unreached(branch("B", "<collect-formula><and>", '<gate name="G1"/></and></collect-formula>',
                       et_seq("T"))),
      "<collect-formula><and>", "and", "takes two or more arguments"),
    "a negation of two arguments collected" = list(
      unreached(branch("B", "<collect-formula><not>",
                       '<gate name="G1"/><gate name="G2"/></not></collect-formula>', et_seq("T"))),
      "<collect-formula><not>", "not", "not\\(\\) takes exactly one input"),
    "a basic event referred to as a gate" = list(
      unreached(branch("B", '<collect-formula><gate name="a"/></collect-formula>', et_seq("T"))),
      '<gate name="a"/>', "gate", "a is a basic event, not a gate"),
    "an undefined basic event collected" = list(
      unreached(branch("B", '<collect-formula><and><gate name="G1"/>',
                       '<basic-event name="zz"/></and></collect-formula>', et_seq("T"))),
      '<basic-event name="zz"/>', "basic-event", "basic event zz is defined nowhere"),
    "an undefined house event collected" = list(
      unreached(branch("B", '<collect-formula><and><gate name="G1"/>',
                       '<house-event name="hh"/></and></collect-formula>', et_seq("T"))),
      '<house-event name="hh"/>', "house-event", "house event hh is defined nowhere"),
    "an expression where a formula is collected" = list(
      unreached(branch("B", '<collect-formula><float value="0.5"/></collect-formula>',
                       et_seq("T"))),
      '<float value="0.5"/>', "float", "not a formula"),
    "formulas and expressions in one tree, one of them unreached" = list(
      c(ie(frequency = 1), et_tree("ET", "F1", c("S", "T"), branch("B", expr(0.5), et_seq("T")),
                                   initial = c(et_gate("G1"), et_seq("S")))),
      '<define-event-tree name="ET">', "define-event-tree", "both formulas and expressions"),
    "a tree of formulas linking into a tree of expressions" = list(
      c(ie(tree = "ET1"),
        '<define-event-tree name="ET1"><define-sequence name="L"><event-tree name="ET2"/></define-sequence>',
        "<initial-state>", et_gate("G1"), et_seq("L"), "</initial-state></define-event-tree>",
        et_tree("ET2", character(), "S", initial = c(expr(0.5), et_seq("S")))),
      '<define-event-tree name="ET1">', "define-event-tree", "which collects expressions")
  )
  trees <- et_fault_trees()
  for (name in names(cases)) {
    do.call(expect_refused_at, c(cases[[name]], list(trees = trees, info = name, fixed = TRUE)))
  }
})

test_that("a rule holding a link applies among a sequence's instructions, as the link would", {
  second <- et_tree("ET2", "F1", c("OK", "FAIL"), initial = et_fork(
    "F1", et_path("success", et_not("G2"), et_seq("OK")),
    et_path("failure", et_gate("G2"), et_seq("FAIL"))))
  first <- function(sequence) {
    c('<define-event-tree name="ET1">',
      sprintf('<define-sequence name="L">%s</define-sequence>', sequence),
      "<initial-state>", et_gate("G1"), et_seq("L"), "</initial-state></define-event-tree>")
  }
  trees <- et_fault_trees()
  direct <- read_mef(et_file(c(ie(tree = "ET1", frequency = 0.5), first('<event-tree name="ET2"/>'),
                               second)), trees)
  by_rule <- read_mef(et_file(c(
    ie(tree = "ET1", frequency = 0.5),
    '<define-rule name="R"><block><rule name="LINK"/></block></define-rule>',
    '<define-rule name="LINK"><event-tree name="ET2"/></define-rule>',
    first('<rule name="R"/>'), second)), trees)
  expect_equal(et_frequencies(by_rule), et_frequencies(direct))
  # With h false, G1 * not(G2) = a * not(b) and G1 * G2 = b.
  expect_equal(et_frequencies(direct)[c("OK", "FAIL")], c(OK = 0.5 * 0.1 * 0.8, FAIL = 0.5 * 0.2))
})

test_that("an undefined event collected is read as a basic event only when asked, with a warning", {
  file <- et_file(c(ie(frequency = 1), et_tree("ET", character(), "S", initial = c(
    '<collect-formula><and><gate name="G1"/><basic-event name="zz"/></and></collect-formula>',
    et_seq("S")))))
  expect_warning(model <- read_mef(file, et_fault_trees(), undefined = "basic-event"),
                 "zz, collected by the event trees", class = "brackmoor_assumption")
  expect_equal(sequences(model, p = c(zz = 0.5))$frequency, 0.28 * 0.5)
})
