# Event trees built in R give the model that read_mef() gives for the same
# event tree in a file.

test_that("an event tree built in R matches the same tree read from a file", {
  trees <- list(fault_tree(G1 ~ a + b, probabilities = c(a = 0.1, b = 0.2)),
                fault_tree(G2 ~ b + c * h, probabilities = c(b = 0.2, c = 0.3),
                           house = c(h = FALSE)))
  paths <- data.frame(F1 = c("success", "failure", "failure"),
                      F2 = c(NA, "success", "failure"), sequence = c("OK", "S2", "S3"))
  built <- event_tree(trees, "IE", 0.01, c(F1 = "G1", F2 = "G2"), paths, name = "ET")
  read <- read_mef(et_file(c(ie(frequency = 0.01), et_tree("ET", c("F1", "F2"),
                                                          c("OK", "S2", "S3"),
                                                          initial = two_forks()))),
                   et_fault_trees())
  expect_equal(sequences(built), sequences(read))
  expect_equal(as.vector(probability(built, sequence = "S3")),
               as.vector(probability(read, sequence = "S3")))
  # written out and read back with the fault trees
  again <- read_mef(et_file(brackmoor:::mef_write_event_layer(built)), et_fault_trees())
  expect_equal(sequences(again), sequences(built))
  # a second event tree added to the model
  more <- event_tree(model = built, initiating_event = "IE2", frequency = 2,
                     functional_events = c(F2 = "G2"),
                     paths = data.frame(F2 = c("success", "failure"), sequence = c("OK", "S9")))
  s <- sequences(more)
  expect_equal(sum(s$frequency[s$initiating_event == "IE2"]), 2)
})

test_that("paths that do not make a tree are refused", {
  tree <- fault_tree(G1 ~ a + b, probabilities = c(a = 0.1, b = 0.2))
  cases <- list(
    list(data.frame(F1 = c("success", "success"), sequence = c("A", "B")), "same states"),
    list(data.frame(F1 = c("success", NA), sequence = c("A", "B")), "some fork"),
    list(data.frame(F9 = "success", sequence = "A"), "no column"),
    list(data.frame(F1 = "success"), "column sequence"))
  for (case in cases) {
    expect_error(event_tree(tree, "IE", 1, c(F1 = "G1"), case[[1L]]), case[[2L]],
                 class = "brackmoor_bad_argument")
  }
  expect_error(event_tree(tree, "IE", 1, c(F1 = "nope"), cases[[1L]][[1L]]), "no gate",
               class = "brackmoor_bad_argument")
})

test_that("the bundled PSA model: each initiating event's sequences sum to its frequency", {
  model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  s <- sequences(model)
  expect_equal(nrow(s), 10L)
  totals <- tapply(s$frequency, s$initiating_event, sum)
  expect_equal(as.vector(totals[c("LOSS-OF-FEEDWATER", "SMALL-LOCA")]), c(0.5, 3e-3))
  # the LOCA tree sets LOW-STEAM-PRESSURE: the turbine-driven pump is gone,
  # so AFW fails with the motor-driven pumps alone (each set written with
  # its initiating event first)
  cs <- as.character(cut_sets(model, sequence = "L-COOLDOWN-FAILS"))
  expect_true("SMALL-LOCA*[MDP-A MDP-B]" %in% cs)
  expect_false(any(grepl("TDP", cs)))
})

test_that("plot_event_tree draws every sequence with its frequency", {
  skip_if_not_installed("ggplot2")
  model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  file <- tempfile(fileext = ".png")
  grDevices::png(file, 900, 500)
  plot <- plot_event_tree(model, "LOCA")
  grDevices::dev.off()
  expect_s3_class(plot, "ggplot")
  expect_gt(file.size(file), 5000)
  d <- event_tree_diagram(model, "LOCA", NULL)
  expect_identical(d$leaves$sequence, c("L-OK", "L-RECIRC-FAILS", "L-COOLDOWN-FAILS",
                                        "L-HPI-FAILS", "L-ATWS"))
  expect_equal(d$leaves$frequency[5L], 3e-8)
  expect_error(plot_event_tree(model, "NOPE"), "no event tree", class = "brackmoor_bad_argument")
})
