# Drawing a tree whose gates house events turn into constants.

test_that("a tree with gates made constant by house events is drawn", {
  png_file <- tempfile(fileext = ".png")
  cases <- list(fault_tree(TOP ~ a + G2, G2 ~ b * h, house = c(h = FALSE)),
                fault_tree(TOP ~ a * G2, G2 ~ b + h, house = c(h = TRUE)),
                fault_tree(TOP ~ h, house = c(h = TRUE)))
  for (tree in cases) {
    grDevices::png(png_file)
    expect_no_error(plot(tree))
    grDevices::dev.off()
    expect_gt(file.size(png_file), 0)
  }
})
