# Components, public and private names, references by path, and references
# that are undefined, ambiguous or of the wrong kind.

# Fault tree t with component c (private) holding gate E1 over private event
# x and gate E2; fault tree u refers to E1 by its full path.
private_model <- function() {
  mef_text(c(
    '<define-gate name="top"><or><gate name="c.E1"/><gate name="u_top"/></or></define-gate>',
    '<define-component name="c" role="private">',
    '  <define-gate name="E1"><and><basic-event name="x"/><gate name="E2"/></and></define-gate>',
    '  <define-gate name="E2" role="public"><or><event name="x"/><basic-event name="y"/></or></define-gate>',
    '  <define-basic-event name="x"><float value="0.5"/></define-basic-event>',
    '  <define-basic-event name="y"><float value="0.25"/></define-basic-event>',
    '</define-component>'),
    outside = c('<define-fault-tree name="u">',
                '<define-gate name="u_top"><and><gate name="t.c.E1"/><gate name="E2"/>',
                '  <basic-event name="t.c.x"/></and></define-gate>',
                '<define-basic-event name="x"><float value="0.125"/></define-basic-event>',
                '<define-gate name="v"><or><basic-event name="x"/></or></define-gate>',
                '</define-fault-tree>'))
}

test_that("a private name is seen by its own name inside and by its path from anywhere", {
  model <- read_mef(private_model(), top = "top")
  # One gate t.c.E1, reached from t by the relative path and from u by the
  # full path; E2 is public and keeps its name.
  # y is private by its component's role, E2 public by its own.
  expect_identical(model$gates, c("top", "t.c.E1", "E2", "u_top"))
  expect_identical(model$events, c("t.c.x", "t.c.y"))
  expect_identical(model$probabilities, c(t.c.x = 0.5, t.c.y = 0.25))
  expect_identical(deparse(as_expression(model)$expr), deparse(str2lang(
    "{ E2 <- t.c.x + t.c.y; t.c.E1 <- t.c.x * E2; t.c.E1 + t.c.E1 * E2 * t.c.x }")))
  # u's own public x is another event, which the private x shadows inside c.
  other <- read_mef(private_model(), top = "v")
  expect_identical(other$probabilities, c(x = 0.125))
  x <- random_states(model$events, n = 32L)
  expect_identical(eval_expression(as_expression(model), x), x[, "t.c.x"] & (x[, "t.c.x"] | x[, "t.c.y"]))
})

test_that("private names in two components do not clash; a public one does", {
  component <- function(name, role) c(
    sprintf('<define-component name="%s" role="%s">', name, role),
    '<define-gate name="G"><or><basic-event name="e"/></or></define-gate>',
    '<define-basic-event name="e"><float value="0.1"/></define-basic-event>', '</define-component>')
  model <- read_mef(mef_text(c(
    '<define-gate name="top"><and><gate name="a.G"/><gate name="t.b.G"/></and></define-gate>',
    component("a", "private"), component("b", "private"))))
  expect_identical(model$events, c("t.a.e", "t.b.e"))
  expect_error(read_mef(mef_text(c(
    '<define-gate name="top"><and><gate name="G"/></and></define-gate>',
    component("a", "public"), component("b", "public")))),
    "the name G is defined twice: as a gate at", class = "brackmoor_mef_error")
})

test_that("references that name nothing, too much or the wrong kind", {
  # c.G from fault tree t: G of t's component c, or G of fault tree c.
  ambiguous <- mef_text(c(
    '<define-gate name="top"><or>', '<gate name="c.G"/></or></define-gate>',
    '<define-component name="c" role="private">',
    '  <define-gate name="G"><or><basic-event name="x"/></or></define-gate>',
    '</define-component>'),
    outside = c('<define-fault-tree name="c"><define-gate name="G" role="private"><or>',
                '<basic-event name="y"/></or></define-gate></define-fault-tree>'))
  expect_error(read_mef(ambiguous),
               "line 5, <gate name=\"c.G\">: the path c.G is ambiguous here", fixed = TRUE,
               class = "brackmoor_mef_error")
  full <- sub("c.G", "t.c.G", paste(readLines(ambiguous), collapse = "\n"), fixed = TRUE)
  writeLines(full, ambiguous)
  expect_identical(read_mef(ambiguous, top = "top", undefined = "basic-event")$events, "x")
  typo <- mef_text(c(
    '<define-gate name="top"><or><event name="pump"/><event name="pmup"/></or></define-gate>',
    '<define-basic-event name="pump"><float value="0.1"/></define-basic-event>'))
  expect_error(read_mef(typo), "line 4, <event name=\"pmup\">: basic event pmup is defined nowhere",
               fixed = TRUE, class = "brackmoor_mef_error")
  expect_warning(model <- read_mef(typo, undefined = "basic-event"), "pmup is referenced but defined in no file read",
                 class = "brackmoor_assumption")
  expect_identical(model$probabilities, c(pump = 0.1, pmup = NA))
  expect_error(probability(model), "no probability for pmup", class = "brackmoor_bad_probabilities")
  # A private parameter, by its own name inside and by path outside.
  params <- mef_text(c(
    '<define-gate name="top"><or><gate name="c.G"/><basic-event name="b"/></or></define-gate>',
    '<define-component name="c" role="private">',
    '  <define-gate name="G"><or><basic-event name="a"/></or></define-gate>',
    '  <define-parameter name="rate"><float value="0.3"/></define-parameter>',
    '  <define-basic-event name="a"><parameter name="rate"/></define-basic-event>',
    '</define-component>',
    '<define-basic-event name="b"><mul><parameter name="t.c.rate"/><float value="0.5"/></mul></define-basic-event>'))
  expect_equal(read_mef(params)$probabilities, c(b = 0.15, t.c.a = 0.3))
  unknown_path <- mef_text('<define-gate name="top"><or><gate name="t.none.G"/></or></define-gate>')
  expect_error(read_mef(unknown_path), "gate t.none.G is defined nowhere", class = "brackmoor_mef_error")
})
