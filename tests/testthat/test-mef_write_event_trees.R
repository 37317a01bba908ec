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

# The analyses of every sequence of a model: its cut sets and probability,
# or the error of the package an analysis gives.
sequence_results <- function(model) {
  lapply(stats::setNames(nm = sort(unique(sequences(model)$sequence))), function(s) {
    tryCatch(list(sort(as.character(cut_sets(model, sequence = s))),
                  probability(model, sequence = s)),
             brackmoor_error = function(e) conditionMessage(e))
  })
}

test_that("random models of event trees round-trip with the same sequences and analyses", {
  set.seed(11)
  trees <- et_fault_trees()
  for (trial in 1:15) {
    model <- read_mef(et_file(random_event_layer()), trees)
    again <- read_mef(write_mef(model))
    expect_equal(sequences(again), sequences(model), info = trial)
    expect_equal(sequence_results(again), sequence_results(model), info = trial)
  }
})

test_that("events and house events that only event trees or phases use are written", {
  # The reproductions: a house event set only along a path, a basic event
  # only collected, a house event only set by a phase.
  for (name in c("rt_house_only_in_et.xml", "rt_event_only_in_et.xml")) {
    model <- read_mef(shared_file("hostile-3", name))
    again <- read_mef(write_mef(model))
    expect_equal(sequences(again), sequences(model), info = name)
  }
  model <- read_mef(shared_file("hostile-3", "rt_phase_only_house.xml"))
  again <- read_mef(write_mef(model))
  expect_equal(probability(again, phase = "year"), probability(model, phase = "year"))
})
