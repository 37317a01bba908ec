# plot_event_tree(): the classic diagram. Its geometry (event_tree_diagram())
# is checked for what the eye checks on the PNG: every label in its own
# place, success up, the frequencies of the sequences.

test_that("a wide event tree is laid out without overlapping labels", {
  skip_if_not_installed("ggplot2")
  model <- read_mef(wide_event_tree_file())
  d <- event_tree_diagram(model, "GAS-LEAK", NULL)
  leaves <- d$leaves
  expect_identical(nrow(leaves), 60L)
  # One row per sequence, a row apart, top to bottom in the order of the walk.
  expect_equal(diff(leaves$y), rep(-et_row, 59L))
  # Headers: the initiating event and the ten functional events, wrapped to
  # their column.
  centred <- d$headers[d$headers$align == "centre", ]
  expect_identical(nrow(centred), 11L)
  header_lines <- unlist(strsplit(centred$text, "\n", fixed = TRUE))
  expect_true(all(nchar(header_lines) <= et_column_chars))
  expect_identical(gsub("\n", "", centred$text[2L]), "FE01-GAS-DETECTION-BY-POINT-DETECTORS")
  width_of <- function(text, char) nchar(text) * char
  column <- diff(d$columns)[1L]
  expect_true(all(width_of(header_lines, et_bold_char) <= column))
  # The columns at the right hold their widest text.
  right <- d$right
  expect_lte(d$columns[length(d$columns)], right[["sequence"]])
  expect_lte(right[["sequence"]] + max(width_of(leaves$sequence, et_char)), right[["end_state"]])
  expect_lte(right[["end_state"]] + max(width_of(leaves$end_state, et_char)), right[["frequency"]])
  expect_lte(right[["frequency"]] + width_of("Frequency", et_bold_char), d$width)
  # Branch labels: one per branch place, each within its column.
  expect_false(anyDuplicated(paste(d$branches$x, d$branches$y)) > 0)
  expect_true(all(width_of(d$branches$text, et_char) <= column))
  expect_true(any(grepl("^partial-is\u2026 0.02$", d$branches$text)))
  # Links name the tree they continue in.
  expect_identical(leaves$end_state[leaves$sequence %in% sprintf(
    "GAS-LEAK-SEQUENCE-ESCALATION-%02d", c(20, 40))], rep("-> ESCALATION", 2L))

  # Success up: at every fork the success branch's row is above the others.
  forks <- d$forks
  at <- split(forks, forks$fork)
  for (f in at) {
    if (!"success" %in% f$state) next
    expect_true(all(f$y[f$state == "success"] >= f$y), info = f$fe[1])
  }
  # Each sequence's frequency: the initiating event's times its branches'
  # numbers (a linked one sums the tree it links to: 0.9 + 0.1).
  value <- c(success = 0.97, "partial-isolation" = 0.02, failure = 0.01)
  expected <- vapply(strsplit(leaves$states, ";", fixed = TRUE), function(s) {
    1e-3 * prod(value[sub("^.*=", "", s)])
  }, 0)
  expect_equal(leaves$frequency, expected)

  size <- event_tree_size(model, "GAS-LEAK")
  expect_equal(c(size$width, size$height), c(d$width, d$height))
  file <- artefact_path("event-tree-wide.png")
  grDevices::png(file, width = size$width, height = size$height, units = "in", res = 96)
  plot_event_tree(model, "GAS-LEAK")
  grDevices::dev.off()
  expect_gt(file.size(file), 20000)
})

test_that("a diagram's frequencies follow changed probabilities and house events", {
  model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  d <- event_tree_diagram(model, "TRANSIENT", NULL, p = c(`RODS-STUCK` = 0.01))
  s <- sequences(model, p = c(`RODS-STUCK` = 0.01))
  expect_equal(d$leaves$frequency, s$frequency[match(d$leaves$sequence, s$sequence)])
  h <- event_tree_diagram(model, "TRANSIENT", NULL, house = c(`LOW-STEAM-PRESSURE` = TRUE))
  s <- sequences(model, house = c(`LOW-STEAM-PRESSURE` = TRUE))
  expect_equal(h$leaves$frequency, s$frequency[match(h$leaves$sequence, s$sequence)])
  # Branches tell what they collect; a rule's formula counts as the branch's.
  rt <- d$forks[d$forks$fe == "RT", ]
  expect_identical(rt$collects[rt$state == "success"], "not(RT-FAILS)")
  expect_identical(rt$gates[rt$state == "failure"], "RT-FAILS")
})

test_that("a branch names the gates it collects apart, whatever their names hold", {
  file <- et_file(c(
    ie("IE", "ET", 0.1),
    et_tree("ET", "F", c("OK", "LOST"), initial = et_fork(
      "F", et_path("success", et_seq("OK")),
      et_path("failure", et_gate("A,B"), et_gate("C"), et_seq("LOST")))),
    '<define-fault-tree name="FT">',
    '<define-gate name="A,B"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '<define-gate name="C"><and><basic-event name="a"/><basic-event name="c"/></and></define-gate>',
    "</define-fault-tree>",
    "<model-data>", sprintf('<define-basic-event name="%s"><float value="0.1"/></define-basic-event>',
                            c("a", "b", "c")), "</model-data>"))
  d <- event_tree_diagram(read_mef(file), "ET", NULL)
  failed <- d$forks$gates[d$forks$state == "failure"]
  expect_identical(strsplit(failed, "\037", fixed = TRUE)[[1L]], c("A,B", "C"))
})
