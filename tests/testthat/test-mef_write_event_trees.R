# The event-tree layer written as MEF lines reads back as the same event
# trees, with the same sequence frequencies.

strip_places <- function(x) {
  if (!is.list(x)) return(x)
  x$at <- NULL
  lapply(x, strip_places)
}

test_that("every instruction written out reads back the same", {
  cases <- et_instruction_cases()
  trees <- et_fault_trees()
  for (name in names(cases)) {
    model <- read_mef(et_file(cases[[name]][[1L]]), trees)
    lines <- brackmoor:::mef_write_event_layer(model)
    expect_type(lines, "character")
    again <- read_mef(et_file(lines), trees)
    expect_equal(strip_places(again$event_trees), strip_places(model$event_trees), info = name)
    expect_equal(strip_places(again$event_paths), strip_places(model$event_paths), info = name)
    expect_equal(sequences(again), sequences(model), info = name)
  }
  expect_identical(brackmoor:::mef_write_event_layer(read_mef(trees, top = "G1")), character())
})
