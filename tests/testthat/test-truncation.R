test_that("a shortened list states the share of the exact P(top) that it covers", {
  tree <- fault_tree(TOP ~ a + b * c, probabilities = c(a = 0.1, b = 0.2, c = 0.3))
  exact <- 1 - 0.9 * (1 - 0.06)
  for (case in list(list(max_order = 1, cutoff = 0), list(max_order = Inf, cutoff = 0.08))) {
    sets <- suppressMessages(cut_sets(tree, max_order = case$max_order, cutoff = case$cutoff))
    expect_identical(as.character(sets), "a")
    expect_equal(attr(sets, "top_probability"), exact, tolerance = 1e-14)
    table <- as.data.frame(sets)
    expect_equal(table$contribution, 0.1 / exact)
    expect_lt(table$cumulative[nrow(table)], 1)
    expect_output(print(sets), sprintf("cover %.3g%% of the exact P\\(top\\)", 100 * 0.1 / exact))
  }
  expect_message(cut_sets(tree, cutoff = 0.08), paste(
    "1 set kept; the exact P\\(top\\) is 0.154 and the kept sets' min-cut upper bound is 0.1:",
    "they leave out 35.1% of it"))
  # A whole list: contributions are shares of the sets' sum, and no coverage is printed.
  whole <- cut_sets(tree)
  expect_null(attr(whole, "top_probability"))
  expect_equal(sum(as.data.frame(whole)$contribution), 1)
  expect_false(any(grepl("cover", capture.output(print(whole)))))
})

test_that("the coverage of a real tree's short cut sets against its reference P(top)", {
  expected <- aralia_expected()
  row <- expected[expected$tree == "baobab2", ]
  tree <- aralia_tree(row, probabilities = TRUE)
  sets <- cut_sets(tree, max_order = 3)
  expect_equal(attr(sets, "top_probability"), row$p_exact, tolerance = 1e-12)
  table <- as.data.frame(sets)
  rare <- as.vector(probability(tree, method = "rare-event", max_order = 3))
  # The rare-event sum of the sets up to order 3 over the exact value.
  expect_equal(table$cumulative[nrow(table)], rare / row$p_exact, tolerance = 1e-12)
  # Here the sum exceeds the exact value, and the print says why.
  expect_gt(rare, row$p_exact)
  expect_output(print(sets), "above 100 % as the")
})

test_that("the sets' probabilities and the exact P(top) follow time and house", {
  file <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="ft">',
               '<define-gate name="top"><or><basic-event name="a"/>',
               '<and><basic-event name="b"/><house-event name="h"/></and></or></define-gate>',
               '<define-basic-event name="a"><exponential><float value="1e-3"/>',
               '<system-mission-time/></exponential></define-basic-event>',
               '<define-basic-event name="b"><float value="0.5"/></define-basic-event>',
               '<define-house-event name="h"><constant value="true"/></define-house-event>',
               '</define-fault-tree></opsa-mef>'), file)
  m <- read_mef(file, mission_time = 100)
  at_10 <- cut_sets(m, max_order = 1, time = 10)
  pa <- 1 - exp(-1e-2)
  expect_equal(as.data.frame(at_10)$probability, c(pa, 0.5))
  expect_equal(attr(at_10, "top_probability"), 1 - (1 - pa) * 0.5)
  off <- cut_sets(m, max_order = 1, time = 10, house = c(h = FALSE))
  expect_equal(as.data.frame(off)$cumulative, 1)
  expect_identical(as.character(cut_sets(m, house = c(h = FALSE))), "a")
})
