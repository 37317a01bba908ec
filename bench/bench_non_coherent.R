# Minimal cut sets and prime implicants of the two non-coherent real trees
# (das9601, cea9601), each case in a fresh state (the closure kept by the
# previous analysis of a tree is dropped first), timed in CPU seconds (user +
# system of this process): the machine is shared, so elapsed time says more
# about the other jobs than about brackmoor.
#
# From the repository root, after `make install`:
#   Rscript bench/bench_non_coherent.R            # every case
#   Rscript bench/bench_non_coherent.R das9601    # the cases of one tree
# The trees are read from ../shared/aralia (or $BRACKMOOR_ARALIA). Prints a
# Markdown table with the machine's load average when it started.
.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))

aralia <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
if (!dir.exists(aralia)) stop("the aralia trees are not in ", aralia)
only <- commandArgs(trailingOnly = TRUE)

cases <- list(
  list(tree = "das9601", what = "counts", type = "minimal", max_order = Inf),
  list(tree = "das9601", what = "listing", type = "minimal", max_order = Inf),
  list(tree = "das9601", what = "listing", type = "minimal", max_order = 3),
  list(tree = "das9601", what = "counts", type = "prime", max_order = 3),
  list(tree = "cea9601", what = "counts", type = "minimal", max_order = 3),
  list(tree = "cea9601", what = "counts", type = "minimal", max_order = 4),
  list(tree = "cea9601", what = "listing", type = "minimal", max_order = 4),
  list(tree = "cea9601", what = "counts", type = "minimal", max_order = 5),
  list(tree = "cea9601", what = "listing", type = "minimal", max_order = 5),
  list(tree = "cea9601", what = "counts", type = "minimal", max_order = 6)
)
if (length(only)) cases <- Filter(function(x) x$tree %in% only, cases)

cpu <- function(expr) {
  t <- system.time(value <- force(expr))
  list(seconds = t[["user.self"]] + t[["sys.self"]], value = value)
}

load <- tryCatch(scan("/proc/loadavg", what = "", n = 1L, quiet = TRUE),
                 error = function(e) "unknown")
cat(sprintf("load average %s on %d cores\n\n", load, parallel::detectCores()))
cat("| tree | analysis | type | max_order | sets | CPU |\n|---|---|---|---|---|---|\n")
trees <- list()
for (case in cases) {
  if (is.null(trees[[case$tree]])) {
    trees[[case$tree]] <- read_mef(file.path(aralia, paste0(case$tree, c(".xml", "-p.xml"))))
  }
  assign("key", NULL, envir = get("closure_cache", asNamespace("brackmoor")))
  tree <- trees[[case$tree]]
  run <- cpu(if (case$what == "counts") {
    sum(cut_set_counts(tree, max_order = case$max_order, type = case$type)$n)
  } else {
    length(cut_sets(tree, max_order = case$max_order, type = case$type))
  })
  cat(sprintf("| %s | %s | %s | %s | %s | %.2f s |\n", case$tree, case$what, case$type,
              format(case$max_order), format(run$value, big.mark = ","), run$seconds))
}
