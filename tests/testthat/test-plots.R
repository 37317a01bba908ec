# Every plot draws without error, with ggplot2 and with base graphics.
draw_to_png <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  force(expr)
}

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
  g <- draw_to_png(plot(tree))
  labels <- igraph::V(g)$label
  expect_true(all(c("TOP\nor", "PUMPS\nand", "vote 2", "not", "h\n(house)", "bus") %in% labels))
  expect_identical(igraph::graph_attr(g, "levels"), 3L)
  cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  expect_message(g <- draw_to_png(plot(cooling, max_nodes = 10)), "levels below the top gate")
  expect_lte(igraph::vcount(g), 10)
  expect_true(any(grepl("\\.\\.\\.$", igraph::V(g)$label)))
})
