# Minimal cut sets above a probability cut-off, bounded while they are listed
# (cut_sets(tree, cutoff = )), against the way it was done before: list every
# set (under max_sets = 1e7), then drop those below the cut-off.
#
# From the repository root, after `make install`:
#   Rscript bench/bench_cutoff.R                      # every tree and cut-off
#   Rscript bench/bench_cutoff.R isp9602 baobab1      # some trees
#   BENCH_CUTOFFS="1e-6 1e-9" Rscript bench/bench_cutoff.R edfpa14b
# The trees are read from ../shared/aralia (or $BRACKMOOR_ARALIA). Prints a
# Markdown table with the machine's load average when it started. Times are
# CPU seconds of this process (user + system), with the elapsed seconds
# beside them: the machine is shared, so elapsed time says as much about the
# other jobs. A case stops at a time limit of BENCH_SECONDS (600).
.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))

aralia <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
if (!dir.exists(aralia)) stop("the aralia trees are not in ", aralia)
trees <- commandArgs(trailingOnly = TRUE)
if (!length(trees)) trees <- c("edfpa14b", "baobab1", "isp9602", "jbd9601", "cea9601")
cutoffs <- as.numeric(strsplit(Sys.getenv("BENCH_CUTOFFS", "1e-6 1e-7 1e-8 1e-9 1e-10 1e-11 1e-12"),
                               " +")[[1L]])
seconds <- as.numeric(Sys.getenv("BENCH_SECONDS", "600"))

# The value of `expr` (or the error that stopped it) with its CPU and
# elapsed seconds; the closure a non-coherent tree keeps from the previous
# case is dropped first, so that every case builds its own.
timed <- function(expr) {
  assign("key", NULL, envir = get("closure_cache", asNamespace("brackmoor")))
  setTimeLimit(elapsed = seconds, transient = TRUE)
  on.exit(setTimeLimit())
  t <- system.time(value <- tryCatch(suppressMessages(expr), error = function(e) e))
  list(value = value, cpu = t[["user.self"]] + t[["sys.self"]], elapsed = t[["elapsed"]])
}

# What stopped a case, short.
stopped <- function(e) {
  if (inherits(e, "brackmoor_limit") && identical(e$status, "too many sets")) return("max_sets")
  if (grepl("time limit|elapsed time", conditionMessage(e))) return("time limit")
  class(e)[1L]
}

cell <- function(run, what) {
  if (inherits(run$value, "error")) {
    sprintf("%s after %.1f s (%.0f s)", stopped(run$value), run$cpu, run$elapsed)
  } else {
    sprintf("%.2f s (%.1f s)%s", run$cpu, run$elapsed, what)
  }
}

load <- tryCatch(scan("/proc/loadavg", what = "", n = 1L, quiet = TRUE),
                 error = function(e) "unknown")
cat(sprintf("load average %s on %d cores; CPU seconds (elapsed)\n\n", load,
            parallel::detectCores()))
cat("| tree | cut-off | sets kept | listed | before: list all, then cut | after: `cutoff =` |\n",
    "|---|---|---|---|---|---|\n", sep = "")
for (name in trees) {
  model <- read_mef(file.path(aralia, paste0(name, c(".xml", "-p.xml"))))
  # Before: one listing of every set, with each set's probability and the
  # exact P(top) that a cut list refers to, serves every cut-off.
  whole <- timed({
    sets <- cut_sets(model)
    probability(model)
    as.data.frame(sets)$probability
  })
  values <- if (!inherits(whole$value, "error")) whole$value
  for (cutoff in cutoffs) {
    before <- if (is.null(values)) whole else {
      filtered <- system.time(kept <- sum(!(values < cutoff)))
      list(value = kept, cpu = whole$cpu + filtered[["user.self"]] + filtered[["sys.self"]],
           elapsed = whole$elapsed + filtered[["elapsed"]])
    }
    after <- timed(cut_sets(model, cutoff = cutoff))
    cut <- if (!inherits(after$value, "error")) attr(after$value, "truncation")
    cat(sprintf("| %s | %s | %s | %s | %s | %s |\n", name, format(cutoff),
                if (is.null(cut)) "" else format(cut$kept, big.mark = ","),
                if (is.null(cut)) "" else format(cut$listed, big.mark = ","),
                cell(before, ""),
                cell(after, if (!is.null(cut$after)) ", listed whole first" else "")))
  }
}
