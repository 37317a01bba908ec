# Draws a plot into a PNG file that is thrown away; returns what the plot returned.
draw_to_png <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  force(expr)
}
