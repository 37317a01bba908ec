# Makes the pictures of report() and explore() in the vignettes with headless
# Chromium: vignettes/figures/report.png (the bundled model's study, at its top
# event and cut sets) and vignettes/figures/explorer.png (the explorer after a
# search and an override).
#   Rscript tools/screenshots.R        (after make install)
.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))

source(file.path("tools", "headless_chromium.R"))
browser <- chromium_browser()
page <- function() chromote::ChromoteSession$new(parent = browser, width = 1000, height = 720)
wait_for <- function(s, condition, seconds = 60) {
  deadline <- Sys.time() + seconds
  while (!isTRUE(js(s, condition))) {
    if (Sys.time() > deadline) stop("the page never showed: ", condition)
    Sys.sleep(0.2)
  }
}

cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
spread <- data.frame(event = cooling$events, distribution = "lognormal",
                     mean = cooling$probabilities[cooling$events], ef = 3)

# The report, scrolled to its top-event results.
file <- report(cooling, file.path(tempdir(), "cooling-study.html"), samples = 2000,
               distributions = spread, n = 8)
s <- page()
s$Page$navigate(paste0("file://", file), wait_ = TRUE)
wait_for(s, "!!document.getElementById('the-top-event')")
top <- js(s, "document.getElementById('the-top-event').getBoundingClientRect().top + window.scrollY")
s$screenshot("vignettes/figures/report.png", cliprect = c(0, top - 10, 1000, 900))
s$close()

# The explorer, after a search and an override.
port <- httpuv::randomPort()
app <- callr::r_bg(function(port) {
  brackmoor::explore(brackmoor::read_mef(system.file("extdata", "cooling.xml", package = "brackmoor")),
                     port = port, launch.browser = FALSE)
}, args = list(port = port), libpath = .libPaths())
on.exit(app$kill(), add = TRUE)
url <- sprintf("http://127.0.0.1:%d/", port)
for (i in 1:150) if (!inherits(try(readLines(url, n = 1, warn = FALSE), silent = TRUE), "try-error")) break else Sys.sleep(0.2)
s <- page()
s$Page$navigate(url, wait_ = TRUE)
wait_for(s, "!!document.getElementById('bm-ptop')")
set <- function(id, value) js(s, sprintf(paste(
  "var x = document.getElementById('%s'); x.value = '%s';",
  "x.dispatchEvent(new Event('change', {bubbles: true})); true"), id, value))
set("whatif_event", "PUMP-A-RUN")
Sys.sleep(1)
set("whatif_value", "0.05")
js(s, "document.getElementById('whatif_apply').click(); true")
wait_for(s, "!!document.getElementById('bm-overrides')")
set("bm-search", "pump-a-run")
js(s, "document.getElementById('bm-search-go').click(); true")
wait_for(s, "!!document.querySelector('#bm-node-detail')")
Sys.sleep(3) # the found row's outline fades
s$screenshot("vignettes/figures/explorer.png", cliprect = c(0, 0, 1000, 640))
s$close()
close_chromium(browser)
cat("wrote vignettes/figures/report.png and vignettes/figures/explorer.png\n")
