# The analyses of a study on the real trees: importance of the largest trees
# (2n + 1 exact probabilities each), and 10^5 uncertainty samples on one tree
# with one and with two workers (future's multisession plan), for the
# speed-up.
#
# From the repository root, after `make install`:
#   Rscript bench/bench_analyses.R
#   Rscript bench/bench_analyses.R importance     (or uncertainty) one part only
# The trees are read from ../shared/aralia (or $BRACKMOOR_ARALIA). Takes a few
# minutes; timings are medians of `reps` runs of elapsed time. Prints two
# Markdown tables, each with the machine's load average when it started: a
# speed-up needs idle cores.
.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))

aralia <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
if (!dir.exists(aralia)) stop("the aralia trees are not in ", aralia)
expected <- utils::read.delim(file.path(aralia, "expected.tsv"), stringsAsFactors = FALSE)
reps <- 3L
parts <- commandArgs(trailingOnly = TRUE)
if (length(parts) == 0L) parts <- c("importance", "uncertainty")
load_average <- function() {
  load <- tryCatch(scan("/proc/loadavg", what = "", n = 1L, quiet = TRUE),
                   error = function(e) "unknown")
  sprintf("load average %s on %d cores", load, parallel::detectCores())
}

read_tree <- function(name) {
  row <- expected[expected$tree == name, ]
  read_mef(file.path(aralia, c(row$tree_file, row$prob_file)))
}

median_seconds <- function(expr_fn, reps) {
  times <- vapply(seq_len(reps), function(i) {
    started <- proc.time()[["elapsed"]]
    expr_fn()
    proc.time()[["elapsed"]] - started
  }, 0)
  stats::median(times)
}

# ---- Importance of the largest trees ---------------------------------------
bench_importance <- function() {
  trees <- c("jbd9601", "cea9601", "ftr10", "edf9205", "baobab1")
  cat(sprintf("Importance (2n + 1 exact probabilities per tree; %s)\n\n", load_average()))
  cat("| tree | basic events | engine | seconds | P(top) |\n|---|---|---|---|---|\n")
  for (name in trees) {
    tree <- read_tree(name)
    for (engine in c("split", "table")) {
      result <- tryCatch(importance(tree, method = engine, max_splits = 1e6),
                         brackmoor_limit = function(e) e)
      if (inherits(result, "brackmoor_limit")) {
        cat(sprintf("| %s | %d | %s | %s | |\n", name, length(tree$events), engine,
                    result$status))
        next
      }
      seconds <- median_seconds(function() importance(tree, method = engine), reps)
      cat(sprintf("| %s | %d | %s | %.2f | %.6g |\n", name, length(tree$events), engine, seconds,
                  attr(result, "probability")))
    }
}

}

# ---- Uncertainty: 10^5 samples, one and two workers --------------------------
# The control splits a plain R loop over the same plan: the speed-up the
# machine gives any work at the moment, whatever brackmoor does.
spin_workers <- function() {
  future.apply::future_lapply(1:2, function(i) {
    x <- 0
    for (j in seq_len(2e7)) x <- x + j
    x
  })
}

bench_uncertainty <- function() {
  name <- "jbd9601"
  tree <- read_tree(name)
  p <- tree$probabilities[tree$events]
  spread <- data.frame(event = tree$events, distribution = "lognormal", mean = unname(p), ef = 3)
  n <- 1e5
  cat(sprintf("\nUncertainty of %s (%d events, lognormal, error factor 3): %s samples; %s\n\n",
              name, length(tree$events), formatC(n, format = "d", big.mark = ","), load_average()))
  cat(paste("| plan | workers | seconds | speed-up | mean | same samples |",
            "control: pure R loop, speed-up |\n|---|---|---|---|---|---|---|\n"))
  reference <- NULL
  base_control <- NA_real_
  base_seconds <- NA_real_
  for (workers in c(1L, 2L)) {
    if (workers == 1L) {
      future::plan(future::sequential)
    } else {
      future::plan(future::multisession, workers = workers)
    }
    run <- function() suppressWarnings(uncertainty(tree, n = n, seed = 1, distributions = spread))
    run() # warm the workers up: the first call starts them
    seconds <- median_seconds(run, reps)
    u <- run()
    if (is.null(reference)) {
      reference <- u$samples
      base_seconds <- seconds
    }
    control <- median_seconds(spin_workers, reps)
    if (workers == 1L) base_control <- control
    cat(sprintf("| %s | %d | %.2f | %.2f | %.6g | %s | %.2f |\n",
                if (workers == 1L) "sequential" else "multisession", workers, seconds,
                base_seconds / seconds, mean(u$samples),
                if (identical(u$samples, reference)) "yes" else "NO", base_control / control))
}
future::plan(future::sequential)
}

if ("importance" %in% parts) bench_importance()
if ("uncertainty" %in% parts) bench_uncertainty()
