# Headless Chromium for the scripts that take pictures of pages
# (tools/screenshots.R, tools/site_check.R), with the flags of a machine
# without a display and a new empty profile. Sourced; chromium_browser()
# returns the chromote browser, js() evaluates JavaScript in a page, and
# close_chromium() stops the browser and removes its profile.
chromium_browser <- function() {
  path <- Sys.getenv("CHROMOTE_CHROME", unname(Sys.which("chromium")))
  if (!nzchar(path)) path <- unname(Sys.which("chromium-browser"))
  if (!nzchar(path) || !requireNamespace("chromote", quietly = TRUE)) {
    stop("this needs Chromium and the R package chromote (make setup installs both).")
  }
  profile <- tempfile("chromium-profile-")
  dir.create(profile)
  chrome <- chromote::Chrome$new(path = path, args = c(
    "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-dev-shm-usage", "--hide-scrollbars", paste0("--user-data-dir=", profile)))
  browser <- chromote::Chromote$new(browser = chrome)
  attr(browser, "profile") <- profile
  browser
}

close_chromium <- function(browser) {
  browser$close()
  unlink(attr(browser, "profile"), recursive = TRUE)
}

js <- function(s, code) s$Runtime$evaluate(code, returnByValue = TRUE)$result$value
