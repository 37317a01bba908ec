# Builds the package's site with pkgdown into site/ (see _pkgdown.yml), from
# the package installed in ./lib, without network access.
#   Rscript tools/site.R          (after make install; make site does both)
.libPaths(c(normalizePath("lib"), .libPaths()))
if (!requireNamespace("pkgdown", quietly = TRUE)) {
  stop("the site needs pkgdown: install the Debian package r-cran-pkgdown (make setup does).")
}
# pkgdown asks CRAN whether the package is published there, and downlit
# looks up on CRAN the home page of a package that code names but that is
# not installed: offline, the first is skipped and the second finds nothing,
# so such a name stays unlinked.
options(pkgdown.internet = FALSE)
utils::assignInNamespace("CRAN_urls", function() data.frame(Package = character(), URL = character()),
                         ns = "downlit")
pkgdown::build_site(".", install = FALSE, new_process = FALSE, preview = FALSE)

# The home page is the README, whose links point into the sources (a
# vignette's .Rmd, NEWS.md): on the site they lead to the pages made of them.
home <- file.path("site", "index.html")
html <- readLines(home, warn = FALSE, encoding = "UTF-8")
html <- gsub('href="vignettes/([A-Za-z0-9_-]+)[.]Rmd"', 'href="articles/\\1.html"', html)
html <- gsub('href="NEWS[.](md|html)"', 'href="news/index.html"', html)
writeLines(html, home, useBytes = TRUE)
