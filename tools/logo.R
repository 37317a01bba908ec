# Draws the package's logo, man/figures/logo.png (the site shows it on every
# page), and the site's favicons in pkgdown/favicon (made here rather than by
# pkgdown, which would send the logo to a web service): a small fault tree,
# an OR gate over an AND gate and a basic event, in a hexagon.
#   Rscript tools/logo.R
ink <- "#f2f5f8"

# An OR gate: a shield whose point is up, centred at (x, y), of half-width w.
or_gate <- function(x, y, w) {
  t <- seq(0, 1, length.out = 30)
  a <- seq(0, pi, length.out = 30)
  polygon(c(x - w + w * t^1.6, rev(x + w - w * t^1.6), x + w * cos(a)),
          c(y - 0.9 * w + 1.9 * w * t, rev(y - 0.9 * w + 1.9 * w * t),
            y - 0.9 * w + 0.35 * w * sin(a)), col = ink, border = NA)
}

# An AND gate: a dome on a flat base.
and_gate <- function(x, y, w) {
  a <- seq(0, pi, length.out = 40)
  polygon(c(x + w * cos(a), x - w, x + w), c(y - 0.4 * w + 1.3 * w * sin(a), y - 0.9 * w, y - 0.9 * w),
          col = ink, border = NA)
}

draw_logo <- function(file, width, label) {
  png(file, width = width, height = round(width * 1.155), bg = "transparent", res = 96 * width / 240)
  on.exit(dev.off())
  par(mar = c(0, 0, 0, 0))
  plot.new()
  plot.window(xlim = c(-1, 1), ylim = c(-1.155, 1.155), asp = 1)
  angles <- seq(90, 450, by = 60) * pi / 180
  polygon(cos(angles) * 1.15, sin(angles) * 1.15, col = "#1f3a5f", border = "#0d1b2a", lwd = 4)
  segments(0, 0.78, 0, 0.62, col = ink, lwd = 5)
  or_gate(0, 0.42, 0.2)
  segments(c(-0.38, 0.38, -0.38), c(0.05, 0.05, 0.05), c(0.38, 0.38, -0.38), c(0.05, -0.1, -0.1),
           col = ink, lwd = 5)
  segments(0, 0.24, 0, 0.05, col = ink, lwd = 5)
  and_gate(-0.38, -0.3, 0.19)
  symbols(0.38, -0.3, circles = 0.17, inches = FALSE, add = TRUE, bg = "#e3a72f", fg = ink, lwd = 3)
  segments(c(-0.5, -0.26), -0.47, c(-0.5, -0.26), -0.6, col = ink, lwd = 4)
  if (label) text(0, -0.8, "brackmoor", col = ink, cex = 1.2, font = 2)
}

dir.create("man/figures", recursive = TRUE, showWarnings = FALSE)
draw_logo("man/figures/logo.png", 240, label = TRUE)
dir.create("pkgdown/favicon", recursive = TRUE, showWarnings = FALSE)
icons <- c("favicon-16x16.png" = 16, "favicon-32x32.png" = 32, "apple-touch-icon.png" = 180,
           "apple-touch-icon-120x120.png" = 120, "apple-touch-icon-76x76.png" = 76,
           "apple-touch-icon-60x60.png" = 60)
for (name in names(icons)) draw_logo(file.path("pkgdown", "favicon", name), icons[[name]], label = FALSE)
