# Every plot draws without error, with ggplot2 and with base graphics.

skip_if_not_installed("ggplot2")

test_that("importance, uncertainty and the time curve plot in both styles", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  imp <- importance(tree)
  u <- uncertainty(tree, n = 200, seed = 1, distributions = data.frame(
    event = c("a", "c"), distribution = "lognormal", mean = c(0.1, 0.01), ef = 3))
  curve <- probability_curve(tree, c(1, 10, 100))
  for (ggplot in c(TRUE, FALSE)) {
    old <- options(brackmoor.ggplot2 = ggplot)
    on.exit(options(old), add = TRUE)
    drawn <- draw_to_png(list(plot(imp), plot(imp, measure = "raw", n = 2), plot(u),
                              plot(u, log = FALSE), plot(curve, log = TRUE)))
    expect_identical(vapply(drawn, inherits, TRUE, "ggplot"), rep(ggplot, 5))
  }
})

test_that("plot(tree) draws gates and events, and a large tree its top levels", {
  tree <- fault_tree(TOP ~ PUMPS + POWER + h, PUMPS ~ pump_a * pump_b,
                     POWER ~ vote(2, grid, diesel_1, diesel_2) + not(bus),
                     house = c(h = FALSE))
  b <- draw_to_png(plot(tree))
  expect_true(all(c("TOP", "PUMPS", "POWER", "h", "bus", "grid") %in% b$label))
  gates <- b[b$kind == "gate", ]
  expect_identical(gates$symbol, c("or", "and", "or", "atleast", "not"))
  expect_identical(gates$kind_text[gates$symbol == "atleast"], "2/3")
  expect_identical(b$kind[b$name == "h"], "house")
  expect_identical(attr(b, "levels"), 3L)
  cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  expect_message(b <- draw_to_png(plot(cooling, max_nodes = 10)), "gate levels below")
  expect_lte(nrow(b), 10)
  expect_true(any(b$continues))
})

test_that("mistaken arguments of print and plot methods are package errors", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  imp <- importance(tree)
  zero <- suppressWarnings(uncertainty(fault_tree(TOP ~ a, probabilities = c(a = 0)), n = 20,
                                       seed = 1))
  u <- uncertainty(tree, n = 50, seed = 1, distributions = data.frame(
    event = "a", distribution = "beta", shape1 = 2, shape2 = 18))
  cases <- list(
    list(quote(plot(zero, log = TRUE)), "every sample is 0"),
    list(quote(plot(imp, measure = "foo")), "measure must be one of"),
    list(quote(plot(imp, n = NA)), "n must be one whole number"),
    list(quote(print(imp, n = NA)), "n must be one whole number"),
    list(quote(print(cut_sets(tree), n = -1)), "n must be one whole number"),
    list(quote(print(tree, n = "a")), "n must be one whole number"),
    list(quote(plot(rank_correlations(u), n = 0)), "n must be one whole number"),
    list(quote(plot(u, bins = 0)), "bins must be one whole number"),
    list(quote(plot(u, log = NA)), "log must be TRUE or FALSE"),
    list(quote(plot(u, type = "pie")), "type must be one of"),
    list(quote(plot(probability_curve(fault_tree(TOP ~ a, probabilities = c(a = 0)), 1),
                    log = TRUE)), "every probability is 0")
  )
  for (case in cases) {
    expect_error(draw_to_png(capture.output(eval(case[[1]]))), case[[2]],
                 class = "brackmoor_bad_argument", info = deparse(case[[1]]))
  }
})

test_that("ratio measures on log axes, uncertainty marks, tornado and convergence plots", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  imp <- importance(tree)
  u <- uncertainty(tree, n = 500, seed = 1, distributions = data.frame(
    event = c("a", "c"), distribution = "beta", shape1 = c(2, 1), shape2 = c(18, 99)))
  for (ggplot in c(TRUE, FALSE)) {
    old <- options(brackmoor.ggplot2 = ggplot)
    on.exit(options(old), add = TRUE)
    drawn <- draw_to_png(list(plot(imp, measure = "rrw"), plot(u, type = "convergence"),
                              plot(u, type = "tornado"), plot(u, log = FALSE)))
    expect_identical(vapply(drawn, inherits, TRUE, "ggplot"), rep(ggplot, 4))
  }
  options(brackmoor.ggplot2 = TRUE)
  rrw <- draw_to_png(plot(imp, measure = "rrw"))
  expect_true(any(vapply(rrw$scales$scales, function(s) identical(s$trans$name, "log-10"), TRUE)))
  curve <- draw_to_png(plot(probability_curve(tree, c(0, 10))))
  expect_equal(ggplot2::layer_data(curve, 3)$yintercept, 0.0298)
  marks <- draw_to_png(plot(u))
  lines <- ggplot2::layer_data(marks, 3)
  expect_equal(sort(unique(lines$xintercept)),
               sort(log10(unname(c(u$point, mean(u$samples),
                                   quantile(u, c(0.05, 0.5, 0.95)))))))
})

test_that("plot(tree, root =, depth =, probabilities = TRUE) draws a sub-tree as a diagram", {
  tree <- fault_tree(TOP ~ PUMPS + POWER, PUMPS ~ pump_a * pump_b,
                     POWER ~ vote(2, grid, diesel_1, diesel_2) + PUMPS,
                     probabilities = c(pump_a = 0.01, pump_b = 0.02, grid = 0.1,
                                       diesel_1 = 0.05, diesel_2 = 0.05))
  whole <- draw_to_png(plot(tree, probabilities = TRUE))
  # A gate used twice is drawn once in full, then as a transfer.
  expect_identical(whole$kind[whole$name == "PUMPS"], c("gate", "transfer"))
  expect_equal(whole$probability[whole$name == "grid"], 0.1)
  power <- draw_to_png(plot(tree, root = "POWER"))
  expect_identical(power$name[1], "POWER")
  expect_false("TOP" %in% power$name)
  expect_message(top <- draw_to_png(plot(tree, depth = 1)), "1 of the 3 gate levels")
  expect_identical(top$name, c("TOP", "PUMPS", "POWER"))
  expect_identical(top$continues, c(FALSE, TRUE, TRUE))
  # Inputs sit under their gate, leaves side by side.
  expect_equal(whole$x[whole$name == "TOP"], mean(range(whole$x[whole$parent == 1])))
  for (bad in list(list(root = "nope"), list(root = "pump_a"), list(depth = 0),
                   list(probabilities = NA))) {
    expect_error(draw_to_png(do.call(plot, c(list(tree), bad))), class = "brackmoor_bad_argument")
  }
})

test_that("the model's labels name events in tables, plots and the diagram", {
  file <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="ft">',
               '<define-gate name="top"><label>Loss of cooling</label><or>',
               '<basic-event name="a"/><basic-event name="b"/></or></define-gate>',
               '<define-basic-event name="a"><label>Pump A fails to run</label>',
               '<float value="0.01"/></define-basic-event>',
               '<define-basic-event name="b"><float value="0.02"/></define-basic-event>',
               '</define-fault-tree></opsa-mef>'), file)
  m <- read_mef(file)
  imp <- importance(m)
  expect_identical(names(imp)[1:3], c("event", "label", "p"))
  expect_identical(imp$label[imp$event == "a"], "Pump A fails to run")
  expect_true(is.na(imp$label[imp$event == "b"]))
  old <- options(brackmoor.ggplot2 = TRUE)
  on.exit(options(old))
  drawn <- draw_to_png(plot(imp))
  expect_true("a (Pump A fails to run)" %in% levels(drawn$data$event))
  expect_identical(as.data.frame(cut_sets(m))$labels, c("Pump A fails to run", "b"))
  boxes <- draw_to_png(plot(m))
  expect_identical(boxes$label[boxes$name == "top"], "top\nLoss of cooling")
})
