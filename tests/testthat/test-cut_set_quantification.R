quantified_tree <- function() {
  fault_tree(TOP ~ pump_a * pump_b + power, power ~ vote(2, grid, diesel_1, diesel_2),
             probabilities = c(pump_a = 0.01, pump_b = 0.02, grid = 0.1, diesel_1 = 0.05,
                               diesel_2 = 0.04))
}

test_that("the table of cut sets: probability, contribution, cumulative, by hand", {
  sets <- cut_sets(quantified_tree())
  table <- as.data.frame(sets)
  expect_identical(names(table), c("cut_set", "order", "probability", "contribution",
                                   "cumulative"))
  expected_p <- c("pump_a*pump_b" = 2e-4, "grid*diesel_1" = 5e-3, "grid*diesel_2" = 4e-3,
                  "diesel_1*diesel_2" = 2e-3)
  expect_identical(table$cut_set, as.character(sets))
  expect_equal(table$probability, unname(expected_p[table$cut_set]), tolerance = 1e-15)
  expect_equal(table$contribution, table$probability / sum(expected_p), tolerance = 1e-15)
  expect_equal(table$cumulative, cumsum(table$contribution), tolerance = 1e-15)
  expect_identical(table$order, rep(2L, 4))
  # Other probabilities for the same sets.
  other <- as.data.frame(sets, p = c(pump_a = 0.5, pump_b = 0.5, grid = 0, diesel_1 = 0,
                                     diesel_2 = 0))
  expect_equal(other$probability[other$cut_set == "pump_a*pump_b"], 0.25)
  expect_equal(other$contribution[other$cut_set == "pump_a*pump_b"], 1)
  # The same table as a tibble; inside data.frame() the sets are one column.
  if (requireNamespace("tibble", quietly = TRUE)) {
    expect_equal(as.data.frame(tibble::as_tibble(sets)), table)
  }
  expect_identical(data.frame(cut_set = sets, n = 1)$cut_set, as.character(sets))
  # The empty set of a top event that always occurs has probability 1.
  always <- as.data.frame(cut_sets(fault_tree(TOP ~ 1)))
  expect_identical(always[, c("cut_set", "order", "probability")],
                   data.frame(cut_set = "", order = 0L, probability = 1))
})

test_that("sort() and head() show the dominant sets first", {
  sets <- sort(cut_sets(quantified_tree()))
  expect_s3_class(sets, "cut_sets")
  expect_identical(as.character(sets),
                   c("grid*diesel_1", "grid*diesel_2", "diesel_1*diesel_2", "pump_a*pump_b"))
  expect_identical(as.character(head(sets, 2)), c("grid*diesel_1", "grid*diesel_2"))
  expect_identical(as.list(head(sets, 1)), list(c("grid", "diesel_1")))
  expect_equal(as.data.frame(sets)$cumulative[4], 1)
  expect_output(print(head(sets, 2)), "\\[1\\] grid\\*diesel_1")
  expect_identical(as.character(sort(sets, decreasing = FALSE))[1], "pump_a*pump_b")
})

test_that("cutoff drops the improbable sets and says how much of P(top) the rest leave out", {
  tree <- quantified_tree()
  exact <- as.vector(probability(tree))
  # The kept sets grid*diesel_1 (5e-3) and grid*diesel_2 (4e-3).
  bound <- 1 - (1 - 5e-3) * (1 - 4e-3)
  expect_message(kept <- cut_sets(tree, cutoff = 3e-3), sprintf(paste(
    "Cut-off 0.003, applied while the sets were listed: 2 sets kept; the exact P\\(top\\) is",
    "%s and the kept sets' min-cut upper bound is %s: they leave out %s of it"),
    format(signif(exact, 4)), format(signif(bound, 4)), sprintf("%.3g%%", 100 * (1 - bound / exact))))
  expect_identical(as.character(kept), c("grid*diesel_1", "grid*diesel_2"))
  truncation <- attr(kept, "truncation")
  expect_identical(truncation[c("cutoff", "kept")], list(cutoff = 3e-3, kept = 2L))
  expect_null(truncation$after)
  expect_silent(all <- cut_sets(tree, cutoff = 0))
  expect_length(all, 4)
  for (bad in list(-1, 2, NA, "x", c(0.1, 0.2))) {
    expect_error(cut_sets(tree, cutoff = bad), "cutoff must be one probability",
                 class = "brackmoor_bad_argument")
  }
})

test_that("without probabilities the table has NA, and sorting or a cutoff says why not", {
  sets <- cut_sets(fault_tree(TOP ~ a * b + c))
  expect_true(all(is.na(as.data.frame(sets)$probability)))
  expect_error(sort(sets), "carry no probabilities", class = "brackmoor_bad_probabilities")
  expect_error(cut_sets(fault_tree(TOP ~ a * b + c), cutoff = 0.1), "carries none",
               class = "brackmoor_bad_probabilities")
  partial <- expect_warning(fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2)),
                            "taken as basic events of their own: c", class = "brackmoor_warning")
  expect_equal(as.data.frame(cut_sets(partial))$probability, c(NA, 0.02))
  expect_error(cut_sets(partial, cutoff = 0.1), "gives none for c",
               class = "brackmoor_bad_probabilities")
})

test_that("the aralia trees: the rare-event sum of the table is probability(rare-event)", {
  expected <- aralia_expected()
  row <- expected[expected$tree == "das9205", ]
  tree <- aralia_tree(row, probabilities = TRUE)
  table <- as.data.frame(sort(cut_sets(tree)))
  expect_identical(nrow(table), as.integer(row$n_mcs))
  expect_true(all(diff(table$probability) <= 0))
  expect_equal(sum(table$probability), probability(tree, method = "rare-event"),
               tolerance = 1e-12)
  expect_true(probability(tree, method = "mcub") >= row$p_exact * (1 - 1e-12))
})
