# explore() in a real browser, for the tests: the app runs in a child R
# process, headless Chromium opens it through chromote, and the tests work
# the page as a person would and read what it shows.

chromium_path <- function() {
  path <- Sys.getenv("CHROMOTE_CHROME", unname(Sys.which("chromium")))
  if (!nzchar(path)) path <- unname(Sys.which("chromium-browser"))
  path
}

skip_without_browser <- function() {
  for (p in c("shiny", "DT", "chromote", "callr", "httpuv", "withr")) skip_if_not_installed(p)
  skip_if(!nzchar(chromium_path()), "Chromium is not installed")
}

# The app on `model_code` (evaluated in the child), served on a free port.
spawn_explorer <- function(model_code) {
  port <- httpuv::randomPort()
  app <- callr::r_bg(function(model_code, port) {
    model <- eval(parse(text = model_code))
    brackmoor::explore(model, port = port, launch.browser = FALSE)
  }, args = list(model_code = model_code, port = port), libpath = .libPaths(),
  stdout = "|", stderr = "|")
  list(process = app, url = sprintf("http://127.0.0.1:%d/", port), port = port)
}

# The app once it answers.
explorer_up <- function(app) {
  deadline <- Sys.time() + 60
  repeat {
    up <- tryCatch({
      suppressWarnings(readLines(app$url, n = 1L, warn = FALSE))
      TRUE
    }, error = function(e) FALSE)
    if (up) return(app)
    if (!app$process$is_alive() || Sys.time() > deadline) {
      app$process$kill()
      fail(paste("the explorer did not start:",
                 paste(app$process$read_all_error_lines(), collapse = "\n")))
    }
    Sys.sleep(0.2)
  }
}

# The apps of a test file start together, as each takes seconds to load:
# the first that a test asks for spawns every one the file registered with
# register_explorers().
explorer_apps <- new.env()
register_explorers <- function(codes) {
  explorer_apps$codes <- unique(c(explorer_apps$codes, unlist(codes, use.names = FALSE)))
}
start_explorer <- function(code) {
  if (is.null(explorer_apps$spawned)) explorer_apps$spawned <- list()
  waiting <- setdiff(union(explorer_apps$codes, code), names(explorer_apps$spawned))
  for (c in waiting) {
    app <- spawn_explorer(c)
    explorer_apps$spawned[[c]] <- app
    local({
      process <- app$process
      withr::defer(process$kill(), envir = testthat::teardown_env())
    })
  }
  explorer_up(explorer_apps$spawned[[code]])
}

# A headless Chromium with the flags for a machine without a display or
# network, and a new empty profile (chromote adds --headless and the
# debugging port); one browser serves every test of the file, each in a tab
# of its own.
the_browser <- new.env()
open_browser <- function() {
  if (is.null(the_browser$chrome)) {
    # A loaded machine starts Chromium slowly: wait longer than chromote's 10 s.
    old <- options(chromote.timeout = 60)
    on.exit(options(old), add = TRUE)
    profile <- tempfile("chromium-profile-")
    dir.create(profile)
    chrome <- chromote::Chrome$new(path = chromium_path(), args = c(
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-dev-shm-usage", paste0("--user-data-dir=", profile)))
    the_browser$chrome <- chrome
    the_browser$browser <- chromote::Chromote$new(browser = chrome)
    withr::defer({
      try(the_browser$browser$close(), silent = TRUE)
      unlink(profile, recursive = TRUE)
    }, envir = testthat::teardown_env())
  }
  list(session = chromote::ChromoteSession$new(parent = the_browser$browser, width = 1280,
                                               height = 900))
}

close_browser <- function(b) try(b$session$close(), silent = TRUE)

# The app on `code` in a new tab (closed when the calling test ends), once
# it shows P(top); `before` prepares the tab before the page loads.
open_page <- function(code, before = function(b) NULL, env = parent.frame()) {
  app <- start_explorer(code)
  b <- open_browser()
  withr::defer(close_browser(b), envir = env)
  before(b)
  b$session$Page$navigate(app$url, wait_ = TRUE)
  wait_for(b, "!!document.getElementById('bm-ptop')", "P(top)")
  b
}

# Collects the errors of the page's scripts from their first line on, in
# window.pageErrors.
watch_page_errors <- function(b) {
  b$session$Page$enable()
  b$session$Page$addScriptToEvaluateOnNewDocument(source = paste(
    "window.pageErrors = []; window.addEventListener('error', function (e) {",
    "pageErrors.push(e.message); });"))
}

# The value of a JavaScript expression in the page (`await`: of the promise
# it gives).
page_value <- function(b, code, await = FALSE) {
  b$session$Runtime$evaluate(code, returnByValue = TRUE, awaitPromise = await)$result$value
}

# Waits until the JavaScript condition holds (the page's own work and the
# server's replies take their time); fails with `what` otherwise.
wait_for <- function(b, condition, what, seconds = 30) {
  deadline <- Sys.time() + seconds
  while (Sys.time() < deadline) {
    if (isTRUE(page_value(b, condition))) return(invisible(TRUE))
    Sys.sleep(0.1)
  }
  fail(paste("the page never showed", what))
}

shown_p_top <- function(b) as.numeric(page_value(b, "document.getElementById('bm-ptop').getAttribute('data-value')"))

# A control changed as a person changes it: the value set, then the event
# that Shiny listens to.
set_control <- function(b, id, value) {
  page_value(b, sprintf(paste(
    "(function () { var x = document.getElementById('%s'); x.value = '%s';",
    "x.dispatchEvent(new Event('change', {bubbles: true})); return true; })()"), id, value))
}

artefact_path <- function(name) {
  dir <- file.path(testthat::test_path(), "..", "..", "build", "test-artefacts")
  if (!dir.create(dir, recursive = TRUE, showWarnings = FALSE) && !dir.exists(dir)) dir <- tempdir()
  file.path(normalizePath(dir), name)
}

# Whether a socket listens on `port` on 127.0.0.1 and nowhere else (Linux).
listens_on_loopback_only <- function(port) {
  tables <- c("/proc/net/tcp", "/proc/net/tcp6")
  rows <- unlist(lapply(tables[file.exists(tables)], function(f) readLines(f)[-1L]))
  fields <- strsplit(trimws(rows), "\\s+")
  local <- vapply(fields, `[`, "", 2L)
  state <- vapply(fields, `[`, "", 4L)
  mine <- local[state == "0A" & grepl(sprintf(":%04X$", port), local)]
  length(mine) > 0 && all(mine == sprintf("0100007F:%04X", port))
}

