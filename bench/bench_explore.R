# Time to the explorer's first view on large models: the Aralia tree
# edfpa14b (290 gates) and the plant-scale PSA plant-m (with its
# consequences), and the bundled plant.xml for scale. For each model a child
# R process reads it (not timed), builds the app (timed: explorer_app()) and
# serves it; headless Chromium then opens the page three times, each a new
# session, and the table gives the medians of the time from navigation to
# P(top) shown (the first view) and, for a PSA, to the event-tree diagram
# drawn (and the time the browser took to load the page itself). Run from the repository root after `make install`:
#   Rscript bench/bench_explore.R
# Needs shiny, DT, chromote, callr, httpuv and Chromium, and ../shared.
.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))

shared <- file.path("..", "shared")
models <- list(
  edfpa14b = file.path(shared, "aralia", c("edfpa14b.xml", "edfpa14b-p.xml")),
  `plant-m` = file.path(shared, "plant", c("plant-m.xml", "plant-m-consequences.xml")),
  plant = system.file("extdata", "plant.xml", package = "brackmoor"))
models <- models[vapply(models, function(f) all(file.exists(f)), NA)]
chromium <- Sys.getenv("CHROMOTE_CHROME", unname(Sys.which("chromium")))
if (!nzchar(chromium)) stop("Chromium is not installed")

serve <- function(files, port, timing) {
  callr::r_bg(function(files, port, timing, lib) {
    .libPaths(c(lib, .libPaths()))
    model <- brackmoor::read_mef(files)
    built <- system.time(app <- brackmoor:::explorer_app(model))[["elapsed"]]
    writeLines(format(built), timing)
    shiny::runApp(app, host = "127.0.0.1", port = port, launch.browser = FALSE, quiet = TRUE)
  }, args = list(files = normalizePath(files), port = port, timing = timing,
                 lib = normalizePath("lib", mustWork = FALSE)))
}

wait_until <- function(session, condition, seconds = 300) {
  start <- Sys.time()
  repeat {
    ok <- session$Runtime$evaluate(condition, returnByValue = TRUE)$result$value
    if (isTRUE(ok)) return(as.numeric(difftime(Sys.time(), start, units = "secs")))
    if (difftime(Sys.time(), start, units = "secs") > seconds) return(NA_real_)
    Sys.sleep(0.05)
  }
}

chrome <- chromote::Chrome$new(path = chromium, args = c(
  "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage"))
browser <- chromote::Chromote$new(browser = chrome)
rows <- list()
for (name in names(models)) {
  port <- httpuv::randomPort()
  timing <- tempfile()
  app <- serve(models[[name]], port, timing)
  url <- sprintf("http://127.0.0.1:%d/", port)
  repeat {
    up <- tryCatch({ suppressWarnings(readLines(url, n = 1L, warn = FALSE)); TRUE },
                   error = function(e) FALSE)
    if (up || !app$is_alive()) break
    Sys.sleep(0.2)
  }
  times <- t(vapply(1:3, function(i) {
    # The work a session starts after its first view (importance) ends
    # before the next one opens: one user at a time.
    Sys.sleep(if (i > 1) 20 else 0)
    session <- chromote::ChromoteSession$new(parent = browser, width = 1280, height = 900)
    on.exit(session$close())
    session$Page$navigate(url, wait_ = FALSE)
    first <- wait_until(session, "!!document.getElementById('bm-ptop')")
    diagram <- wait_until(session, paste(
      "!document.getElementById('bm-et') ||",
      "document.querySelectorAll('#bm-et .bm-et-sequence').length > 0"))
    loaded <- session$Runtime$evaluate(paste(
      "(performance.timing.domContentLoadedEventEnd - performance.timing.navigationStart) / 1000"),
      returnByValue = TRUE)$result$value
    c(first, first + diagram, loaded)
  }, c(0, 0, 0)))
  rows[[name]] <- data.frame(model = name, build_app_s = as.numeric(readLines(timing)),
                             first_view_s = stats::median(times[, 1]),
                             diagram_s = stats::median(times[, 2]),
                             page_loaded_s = stats::median(times[, 3]))
  app$kill()
}
browser$close()
out <- do.call(rbind, rows)
print(out, row.names = FALSE, digits = 3)
