# After make check: the package that R CMD check installed from the built
# tarball lists every vignette of vignettes/ (what browseVignettes() shows),
# each with its HTML. Exits non-zero and names what is missing otherwise.
#   Rscript tools/check_vignettes.R brackmoor.Rcheck
args <- commandArgs(trailingOnly = TRUE)
library_dir <- if (length(args)) args[[1L]] else "brackmoor.Rcheck"

expected <- sub("[.]Rmd$", "", list.files("vignettes", pattern = "[.]Rmd$"))
listed <- as.data.frame(vignette(package = "brackmoor", lib.loc = library_dir)$results)
html <- file.path(library_dir, "brackmoor", "doc", paste0(expected, ".html"))

missing <- setdiff(expected, listed$Item)
unbuilt <- expected[!file.exists(html)]
if (length(missing) || length(unbuilt)) {
  if (length(missing)) cat("not listed by vignette():", paste(missing, collapse = ", "), "\n")
  if (length(unbuilt)) cat("no HTML in the installed package:", paste(unbuilt, collapse = ", "), "\n")
  quit(status = 1)
}
cat(sprintf("The package installed from the tarball lists its %d vignettes:\n", length(expected)))
cat(sprintf("  %-20s %s\n", listed$Item, sub(" [(]source, html[)]$", "", listed$Title)), sep = "")
