# The built site in a real browser: headless Chromium (through chromote)
# opens the home page, the reference index and an article, checks that each
# shows its content and its pictures, and keeps a screenshot of each in
# build/test-artefacts. Then every internal link of every page of the site
# must lead to a file of the site and, with a #fragment, to an element of
# that id. The browser gets no network: the site must stand on its own.
#   Rscript tools/site_check.R [site]        (after make site)
args <- commandArgs(trailingOnly = TRUE)
site <- normalizePath(if (length(args)) args[[1L]] else "site", mustWork = TRUE)
artefacts <- file.path("build", "test-artefacts")
dir.create(artefacts, recursive = TRUE, showWarnings = FALSE)
problems <- character()
problem <- function(...) problems <<- c(problems, sprintf(...))

# ---- Every internal link of every page, read from the files -------------------

pages <- list.files(site, pattern = "[.]html$", recursive = TRUE, full.names = TRUE)
ids_of <- local({
  cache <- new.env()
  function(page) {
    if (is.null(cache[[page]])) {
      html <- xml2::read_html(page)
      cache[[page]] <- c(xml2::xml_attr(xml2::xml_find_all(html, "//*[@id]"), "id"),
                         xml2::xml_attr(xml2::xml_find_all(html, "//a[@name]"), "name"))
    }
    cache[[page]]
  }
})

# The target of a link (href or src) of `page`, or NULL when it leaves the site.
internal_target <- function(link, page) {
  if (is.na(link) || !nzchar(link) || grepl("^(https?|mailto|javascript|data):|^//", link)) {
    return(NULL)
  }
  parts <- strsplit(link, "#", fixed = TRUE)[[1L]]
  path <- utils::URLdecode(sub("[?].*$", "", parts[1L]))
  file <- if (!nzchar(path)) {
    page
  } else if (startsWith(path, "file://")) {
    sub("^file://", "", path) # Debian's pkgdown takes MathJax from the system's copy
  } else {
    file.path(dirname(page), path)
  }
  if (dir.exists(file)) file <- file.path(file, "index.html")
  list(file = file, fragment = if (length(parts) > 1L) parts[2L] else "")
}

checked <- 0L
for (page in pages) {
  html <- xml2::read_html(page)
  links <- c(xml2::xml_attr(xml2::xml_find_all(html, "//a[@href]"), "href"),
             xml2::xml_attr(xml2::xml_find_all(html, "//link[@href]"), "href"),
             xml2::xml_attr(xml2::xml_find_all(html, "//img[@src] | //script[@src]"), "src"))
  for (link in unique(links)) {
    target <- internal_target(link, page)
    if (is.null(target)) next
    checked <- checked + 1L
    shown <- sub(paste0(site, "/"), "", page, fixed = TRUE)
    if (!file.exists(target$file)) {
      problem("%s: the link %s leads to no file", shown, link)
    } else if (nzchar(target$fragment) && grepl("[.]html$", target$file) &&
               !target$fragment %in% ids_of(normalizePath(target$file))) {
      problem("%s: the link %s leads to no element of that id", shown, link)
    }
  }
}
cat(sprintf("%d internal links on %d pages checked\n", checked, length(pages)))

# ---- Three pages in the browser -----------------------------------------------

source(file.path("tools", "headless_chromium.R"))
browser <- chromium_browser()

visit <- function(path, name, expect) {
  s <- chromote::ChromoteSession$new(parent = browser, width = 1100, height = 900)
  on.exit(s$close())
  s$Network$enable()
  s$Network$setBlockedURLs(urls = list("http://*", "https://*"))
  s$Page$navigate(paste0("file://", file.path(site, path)), wait_ = TRUE)
  deadline <- Sys.time() + 30
  while (!identical(js(s, "document.readyState"), "complete") && Sys.time() < deadline) {
    Sys.sleep(0.2)
  }
  text <- js(s, "document.querySelector('main') ? document.querySelector('main').innerText : ''")
  for (e in expect) if (!grepl(e, text, fixed = TRUE)) problem("%s: the page does not show \"%s\"", path, e)
  broken <- js(s, paste(
    "Array.from(document.querySelectorAll('main img'))",
    ".filter(i => !i.src.startsWith('http') && !(i.complete && i.naturalWidth > 0))",
    ".map(i => i.getAttribute('src'))"))
  for (b in unlist(broken)) problem("%s: the picture %s does not load", path, b)
  shot <- file.path(artefacts, paste0("site-", name, ".png"))
  s$screenshot(shot, selector = "html", cliprect = c(0, 0, 1100, 1400))
  cat(sprintf("%-28s shown, %d pictures, screenshot %s\n", path,
              js(s, "document.querySelectorAll('main img').length"), shot))
}

visit("index.html", "home", c("Two commands", "A first fault-tree analysis", "What it does"))
visit("reference/index.html", "reference",
      c("Models", "Cut sets", "Event trees", "Conditions", "cut_sets()", "read_mef()"))
visit("articles/study.html", "article",
      c("Time: the value at the mission time", "Importance", "rank_correlations(u)"))
close_chromium(browser)

if (length(problems)) {
  cat("The site has faults:\n", paste0("  ", problems, "\n"), sep = "")
  quit(status = 1)
}
cat("The site's pages show, and every internal link resolves.\n")
