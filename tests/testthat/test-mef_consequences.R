# Consequences and consequence groups: read from files as expected, each
# fault refused at its file, line and element (the same with the streamed
# reader as without it), pairs no path reaches read with a warning, and
# written back as read.

# An event tree over the fault trees of et_fault_trees(): IE (0.01 per year)
# starts ET, whose paths end in OK, S2 and S3; sequence S9 ends no path;
# ET2 is started by no initiating event and ends in L1 and L2.
consequence_layer <- function() {
  c(ie(frequency = 0.01),
    et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3", "S9"), initial = two_forks()),
    et_tree("ET2", "F1", c("L1", "L2"), initial = et_fork(
      "F1", et_path("success", et_not("G3"), et_seq("L1")),
      et_path("failure", et_gate("G3"), et_seq("L2")))))
}

# The model of `lines` (consequences) beside consequence_layer(), the
# streamed reader on or off.
read_consequences <- function(lines, stream = NULL) {
  withr::with_options(list(brackmoor.mef_stream = stream), read_mef(
    et_file(c(consequence_layer(), lines)), et_fault_trees()))
}

consequence <- function(name, ie, sequence, inside = character(), tree = NULL) {
  c(sprintf('<define-consequence name="%s"%s>', name,
            if (is.null(tree)) "" else sprintf(' event-tree="%s"', tree)),
    inside, sprintf('<initiating-event name="%s"/>', ie), sprintf('<sequence name="%s"/>', sequence),
    "</define-consequence>")
}
consequence_group <- function(name, consequences = character(), groups = character(), tree = NULL) {
  c(sprintf('<define-consequence-group name="%s"%s>', name,
            if (is.null(tree)) "" else sprintf(' event-tree="%s"', tree)),
    sprintf('<consequence name="%s"/>', consequences),
    sprintf('<consequence-group name="%s"/>', groups), "</define-consequence-group>")
}

test_that("consequences and nested groups read as written, by both readers", {
  lines <- c(
    consequence("FAIL-2", "IE", "S2", c("<label> second fails </label>",
                                        '<attributes><attribute name="release" value="none"/></attributes>')),
    consequence("FAIL-3", "IE", "S3", tree = "ET2"),
    consequence_group("DAMAGE", c("FAIL-2", "FAIL-3")),
    consequence_group("ALL", "FAIL-2", "DAMAGE", tree = "ET2"))
  model <- read_consequences(lines)
  expect_identical(model, read_consequences(lines, stream = FALSE))
  expect_identical(model$consequences, list(
    `FAIL-2` = list(initiating_event = "IE", sequence = "S2", label = "second fails",
                    attributes = c(release = "none"), event_tree = NA_character_),
    `FAIL-3` = list(initiating_event = "IE", sequence = "S3", label = NA_character_,
                    attributes = stats::setNames(character(), character()), event_tree = "ET2")))
  expect_identical(model$consequence_groups$DAMAGE$consequences, c("FAIL-2", "FAIL-3"))
  expect_identical(model$consequence_groups$ALL[c("consequences", "groups", "event_tree")],
                   list(consequences = "FAIL-2", groups = "DAMAGE", event_tree = "ET2"))
  # A model without consequences has neither field.
  plain <- read_consequences(character())
  expect_null(plain$consequences)
  expect_null(plain$consequence_groups)
})

test_that("the plant models' consequences pair every failed sequence with its initiating event", {
  dir <- plant_models_dir()
  files <- file.path(dir, c("plant-s.xml", "plant-s-consequences.xml"))
  model <- expect_silent(read_mef(files))
  # 251 failed sequences (the models' README), each one consequence; the
  # groups CD and LERF share them out, CORE-DAMAGE holds both.
  expect_length(model$consequences, 251L)
  expect_named(model$consequence_groups, c("CD", "LERF", "CORE-DAMAGE"))
  groups <- model$consequence_groups
  expect_identical(groups$`CORE-DAMAGE`$groups, c("CD", "LERF"))
  expect_length(groups$`CORE-DAMAGE`$consequences, 0L)
  expect_setequal(c(groups$CD$consequences, groups$LERF$consequences), names(model$consequences))
  expect_length(intersect(groups$CD$consequences, groups$LERF$consequences), 0L)
  # Each pair is one that a path of the walk takes, independently of the
  # reader's check.
  reached <- unique(vapply(model$event_paths, function(p) {
    paste(p$initiating_event, p$sequence)
  }, ""))
  pairs <- vapply(model$consequences, function(c) paste(c$initiating_event, c$sequence), "")
  expect_true(all(pairs %in% reached))
  expect_false(anyDuplicated(pairs) > 0)
  expect_identical(model, withr::with_options(list(brackmoor.mef_stream = FALSE), read_mef(files)))
})

test_that("faults of consequences are refused at their file, line and element", {
  base <- consequence("C", "IE", "S2")
  cases <- list(
    "an undefined initiating event" = list(consequence("C", "NOPE", "S2"),
      '<initiating-event name="NOPE"', "initiating-event", "initiating event NOPE"),
    "an undefined sequence" = list(consequence("C", "IE", "NOPE"), '<sequence name="NOPE"',
      "sequence", "sequence NOPE"),
    "an undefined consequence" = list(c(base, consequence_group("G", c("C", "NOPE"))),
      '<consequence name="NOPE"', "consequence", "consequence NOPE is defined nowhere"),
    "an undefined group" = list(c(base, consequence_group("G", "C", "NOPE")),
      '<consequence-group name="NOPE"', "consequence-group", "group NOPE is defined nowhere"),
    "a consequence named as a group" = list(c(base, consequence_group("G", groups = "C")),
      '<consequence-group name="C"', "consequence-group", "C is a consequence, not"),
    "a name defined twice" = list(c(base, consequence_group("C", "C")),
      '<define-consequence-group name="C"', "define-consequence-group", "defined twice"),
    "a name of an initiating event" = list(consequence("IE", "IE", "S2"),
      '<define-consequence name="IE"', "define-consequence", "also an initiating event"),
    "a group within itself" = list(c(base, consequence_group("G1", "C", "G2"),
                                     consequence_group("G2", groups = "G1")),
      '<define-consequence-group name="G1"', "define-consequence-group", "holds itself"),
    "a reference listed twice" = list(c(base, consequence_group("G", c("C", "C"))),
      '<consequence name="C"/>', "consequence", "listed twice", 2L),
    "an empty group" = list(c(base, consequence_group("G")), '<define-consequence-group',
      "define-consequence-group", "at least one"),
    "an undefined event tree" = list(consequence("C", "IE", "S2", tree = "NOPE"),
      '<define-consequence name="C"', "define-consequence", "event tree NOPE"),
    "a level-2 tree ending in its own end state" = list(c(
      consequence("C", "IE", "L1", tree = "ET2")), '<define-consequence name="C"',
      "define-consequence", "end again"),
    "two level-2 trees ending in each other's end states" = list(c(
      consequence("C1", "IE", "S3", tree = "ET2"), consequence("C2", "IE", "L1", tree = "ET")),
      '<define-consequence name="C1"', "define-consequence", "(C1 -> C2 -> C1)"),
    "a consequence without its sequence" = list(c('<define-consequence name="C">',
      '<initiating-event name="IE"/>', "</define-consequence>"), '<define-consequence name="C"',
      "define-consequence", "one <sequence>"),
    "another element in a consequence" = list(c('<define-consequence name="C">',
      '<initiating-event name="IE"/><sequence name="S2"/>', '<basic-event name="a"/>',
      "</define-consequence>"), '<basic-event name="a"/>', "basic-event", "not part of"),
    "a nameless consequence" = list(c('<define-consequence>', '<initiating-event name="IE"/>',
      '<sequence name="S2"/></define-consequence>'), "<define-consequence>", "define-consequence",
      "no name"),
    "an attribute not taken" = list(c('<define-consequence name="C" frequency="1">',
      '<initiating-event name="IE"/><sequence name="S2"/></define-consequence>'),
      '<define-consequence name="C"', "define-consequence", "not the attribute frequency"))
  trees <- et_fault_trees()
  for (name in names(cases)) {
    case <- cases[[name]]
    file <- et_file(c(consequence_layer(), case[[1L]]))
    outcome <- function(stream) {
      withr::with_options(list(brackmoor.mef_stream = stream),
                          tryCatch(read_mef(file, trees), brackmoor_mef_error = function(e) e))
    }
    e <- outcome(TRUE)
    expect_s3_class(e, "brackmoor_mef_error")
    if (!inherits(e, "brackmoor_mef_error")) next
    expect_identical(e, outcome(FALSE), info = name)
    expect_equal(e$file, file, info = name)
    occurrence <- if (length(case) > 4L) case[[5L]] else 1L
    expect_equal(e$line, grep(case[[2L]], readLines(file), fixed = TRUE)[occurrence], info = name)
    expect_equal(e$element, case[[3L]], info = name)
    expect_match(conditionMessage(e), case[[4L]], fixed = TRUE, info = name)
  }
})

test_that("a pair that no path reaches is read, with a warning at its definition", {
  lines <- c(consequence("NEVER", "IE", "S9"), consequence("LATER", "IE", "L1"),
             consequence("REACHED", "IE", "S3"))
  file <- et_file(c(consequence_layer(), lines))
  trees <- et_fault_trees()
  said <- function(stream) {
    warnings <- list()
    model <- withr::with_options(list(brackmoor.mef_stream = stream), withCallingHandlers(
      read_mef(file, trees), warning = function(w) {
        warnings[[length(warnings) + 1L]] <<- w
        invokeRestart("muffleWarning")
      }))
    list(model = model, warnings = warnings)
  }
  streamed <- said(TRUE)
  expect_identical(streamed, said(FALSE))
  expect_length(streamed$warnings, 2L)
  expect_named(streamed$model$consequences, c("NEVER", "LATER", "REACHED"))
  w <- streamed$warnings[[1L]]
  expect_s3_class(w, "brackmoor_assumption")
  expect_identical(w$file, file)
  expect_identical(w$line, grep('name="NEVER"', readLines(file), fixed = TRUE))
  expect_identical(w$element, "define-consequence")
  expect_match(conditionMessage(w),
               "no path of initiating event IE ends in sequence S9: the consequence has frequency 0",
               fixed = TRUE)
  expect_match(conditionMessage(streamed$warnings[[2L]]), "sequence L1", fixed = TRUE)
})

test_that("consequences and groups are written back as read", {
  lines <- c(
    consequence("A", "IE", "S2", c("<label>A &amp; B</label>",
                                   '<attributes><attribute name="x" value="1"/></attributes>')),
    consequence("B", "IE", "S3", tree = "ET2"), consequence_group("G", c("A", "B")),
    consequence_group("TOP", "A", "G", tree = "ET2"))
  models <- list(small = read_consequences(lines))
  dir <- tryCatch(plant_models_dir(), condition = function(e) NULL)
  if (!is.null(dir)) {
    models$plant <- read_mef(file.path(dir, c("plant-s.xml", "plant-s-consequences.xml")))
  }
  for (name in names(models)) {
    model <- models[[name]]
    again <- read_mef(write_mef(model))
    expect_identical(again$consequences, model$consequences, info = name)
    expect_identical(again$consequence_groups, model$consequence_groups, info = name)
  }
})
