# Alignments: each phase analysed with its house events, and the total
# weighted by the time fractions, by hand.

phased_model <- function(phases) {
  mef_text(c(
    '<define-gate name="top"><or><basic-event name="a"/>',
    '  <and><house-event name="test"/><basic-event name="b"/></and></or></define-gate>',
    '<define-basic-event name="a"><float value="0.01"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.5"/></define-basic-event>',
    '<define-house-event name="test"/>'),
    outside = c('<define-alignment name="year">', phases, '</define-alignment>'))
}

two_phases <- c(
  '<define-phase name="operation" time-fraction="0.9"/>',
  '<define-phase name="testing" time-fraction="0.1">',
  '<set-house-event name="test"><constant value="true"/></set-house-event></define-phase>')

test_that("a two-phase alignment: one result per phase and the weighted total", {
  model <- read_mef(phased_model(two_phases))
  expect_identical(names(phase_models(model)), c("operation", "testing"))
  expect_true(any(grepl("phases:       year.operation, year.testing", capture.output(summary(model)),
                        fixed = TRUE)))
  expect_equal(without_method(probability(model)), 0.01)
  testing <- probability(model, phase = "testing")
  expect_equal(as.vector(testing), 1 - 0.99 * 0.5)
  expect_identical(attr(testing, "phase"), "testing")
  whole <- probability(model, phase = "year")
  expect_identical(whole$phase, c("operation", "testing", "total"))
  expect_equal(whole$time_fraction, c(0.9, 0.1, 1))
  expect_equal(whole$probability, c(0.01, 0.505, 0.9 * 0.01 + 0.1 * 0.505))
  by_time <- probability(model, phase = "year", time = c(1, 2))
  expect_identical(by_time$case, rep(1:2, 3))
  sets <- cut_sets(model, phase = "year")
  expect_identical(lapply(sets, as.character), list(operation = "a", testing = c("a", "b")))
  expect_identical(attr(sets, "time_fraction"), c(operation = 0.9, testing = 0.1))
  expect_true(any(grepl("phase testing (time fraction 0.1)", capture.output(print(sets)),
                        fixed = TRUE)))
  expect_identical(as.character(cut_sets(model, phase = "operation")), "a")
  expect_error(probability(model, phase = "night"), "night is no phase or alignment",
               class = "brackmoor_bad_argument")
})

test_that("alignments that do not fit are refused at their element", {
  cases <- list(
    list(sub("0.1", "0.2", two_phases, fixed = TRUE), "define-alignment",
         "the time fractions of an alignment's phases sum to 1, these to 1.1"),
    list(c(two_phases[1L], two_phases[1L]), "define-alignment", "the phase operation is defined twice"),
    list(sub('name="test"', 'name="a"', two_phases, fixed = TRUE), "set-house-event",
         "a is a basic event, not a house event"),
    list(sub('name="test"', 'name="nowhere"', two_phases, fixed = TRUE), "set-house-event",
         "house event nowhere is defined nowhere"),
    list(gsub("set-house-event", "set-basic-event", two_phases, fixed = TRUE), "set-basic-event",
         "<set-basic-event> is not read in a phase"),
    list(sub('time-fraction="0.9"', "", two_phases, fixed = TRUE), "define-phase",
         "a phase needs a time-fraction"))
  for (case in cases) {
    err <- expect_error(read_mef(phased_model(case[[1L]])), case[[3L]], fixed = TRUE,
                        class = "brackmoor_mef_error", info = case[[3L]])
    expect_identical(err$element, case[[2L]], info = case[[3L]])
  }
})
