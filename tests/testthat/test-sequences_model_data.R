# Sequences under what the model data adds to the walk: phases of an
# alignment, declarative substitutions and parameter cases. The fault trees
# of et_fault_trees() with the two forks of two_forks(): S3 collects G1 and
# G2, so S3 = 0.01 P(b) = 0.002 with h false and 0.01 P(b + a c) = 0.00224
# with h true.

et_with <- function(...) {
  read_mef(et_file(c(ie(frequency = 0.01), et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"),
                                                    initial = two_forks()), ...)),
           et_fault_trees())
}

test_that("an alignment gives the sequences of each phase and their time-weighted total", {
  model <- et_with(
    '<define-alignment name="year">', '<define-phase name="run" time-fraction="0.75"/>',
    '<define-phase name="test" time-fraction="0.25">',
    '<set-house-event name="h"><constant value="true"/></set-house-event></define-phase>',
    "</define-alignment>")
  test <- sequences(model, phase = "test")
  expect_equal(test$frequency[test$sequence == "S3"], 0.00224)
  expect_identical(attr(test, "phase"), "test")
  year <- sequences(model, phase = "year")
  s3 <- year[year$sequence == "S3", ]
  expect_identical(s3$phase, c("run", "test", "total"))
  expect_equal(s3$frequency, c(0.002, 0.00224, 0.75 * 0.002 + 0.25 * 0.00224))
  expect_equal(sum(year$frequency[year$phase == "total"]), 0.01)
})

test_that("a delete term constrains every sequence before it is quantified", {
  model <- et_with(
    '<define-substitution name="no_ac" type="delete-terms">',
    '<hypothesis><and><basic-event name="a"/><basic-event name="c"/></and></hypothesis>',
    '<target><constant value="false"/></target></define-substitution>')
  f <- et_frequencies(model)
  # OK: not a, not b (a c impossible anyway); S2: a, not b, not c; S3: b, not (a c).
  expect_equal(f[c("OK", "S2", "S3")], c(OK = 0.0072, S2 = 0.01 * 0.1 * 0.8 * 0.7,
                                          S3 = 0.01 * 0.2 * (1 - 0.1 * 0.3)))
  expect_equal(as.numeric(probability(model, sequence = "S3")), f[["S3"]])
})

test_that("parameter cases are evaluated through the model's expressions", {
  trees <- readLines(et_fault_trees())
  trees <- sub('<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
               paste0('<define-basic-event name="a"><parameter name="pa"/></define-basic-event>',
                      '<define-parameter name="pa"><float value="0.1"/></define-parameter>'),
               trees, fixed = TRUE)
  file <- tempfile(fileext = ".xml")
  writeLines(trees, file)
  model <- read_mef(et_file(c(ie(frequency = 0.01), et_tree("ET", c("F1", "F2"),
                                                             c("OK", "S2", "S3"),
                                                             initial = two_forks()))), file)
  one <- sequences(model, parameters = c(pa = 0.5))
  expect_equal(one$frequency[one$sequence == "OK"], 0.01 * 0.5 * 0.8)
  cases <- sequences(model, parameters = data.frame(case = c("low", "high"), pa = c(0.1, 0.5)))
  ok <- cases[cases$sequence == "OK", ]
  expect_identical(ok$case, c("low", "high"))
  expect_equal(ok$frequency, 0.01 * c(0.9, 0.5) * 0.8)
})
