# Exact top-event probability of the real trees by both methods, for one row
# and for many rows of event probabilities: time and peak memory.
#
# From the repository root, after `make install`:
#   Rscript bench/bench_probability.R
# or, in R: source("bench/bench_probability.R"); bench_probability(trees = "baobab1")
# The trees are read from ../shared/aralia (or $BRACKMOOR_ARALIA). A full run
# takes minutes: cea9601 by the table method compiles about two million steps,
# which the evaluation takes one row at a time.

# Peak resident memory since the last reset, in MB; NA where the system does
# not expose it. Writing 5 to clear_refs resets the peak (Linux).
reset_peak <- function() {
  ok <- tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  ok
}

memory_kb <- function(field) {
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character())
  line <- grep(paste0("^", field, ":"), status, value = TRUE)
  if (length(line) == 0L) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line))
}

# One row per tree, method and row count: the status, the seconds taken (median
# of `reps` runs), the peak memory of the call above what the process held
# before it (MB; 0 when
# the call fitted in memory the process already had), the engines' counters,
# the probability of the first row and its error relative to the reference.
bench_probability <- function(aralia = NULL, trees = NULL, rows = c(1L, 10000L),
                              methods = c("split", "table"), max_splits = 1e6,
                              max_nodes = 1e7, seed = 1L, reps = 1L) {
  if (is.null(aralia)) {
    aralia <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
  }
  expected <- utils::read.delim(file.path(aralia, "expected.tsv"), stringsAsFactors = FALSE)
  if (!is.null(trees)) expected <- expected[expected$tree %in% trees, , drop = FALSE]
  set.seed(seed)
  out <- list()
  for (i in seq_len(nrow(expected))) {
    row <- expected[i, ]
    tree <- brackmoor:::read_mef(file.path(aralia, row$tree_file),
                                 file.path(aralia, row$prob_file))
    e <- brackmoor:::as_expression(tree)
    p <- unname(tree$probabilities[e$event_names])
    for (n in rows) {
      # The first row holds the file's probabilities, the others vary them.
      probs <- matrix(pmin(1, p * stats::runif(n * length(p), 0.5, 2)), n, byrow = TRUE)
      probs[1L, ] <- p
      for (method in methods) {
        message(row$tree, ", ", method, ", ", n, " rows")
        invisible(gc())
        before <- memory_kb("VmRSS")
        reset <- reset_peak()
        r <- NULL
        seconds <- stats::median(vapply(seq_len(reps), function(k) {
          system.time(
            r <<- brackmoor:::routine_prob_direct(e$expr, e$event_names, probs,
                        max_splits, method, max_nodes))[["elapsed"]]
        }, 0))
        peak <- if (reset) (memory_kb("VmHWM") - before) / 1024 else NA_real_
        out[[length(out) + 1L]] <- data.frame(
          tree = row$tree, events = length(e$event_names), method = method, rows = n,
          status = r$status, seconds = seconds, peak_mb = round(max(peak, 0), 1),
          splits = if (is.null(r$splits)) NA_integer_ else r$splits,
          nodes = if (is.null(r$nodes)) NA_integer_ else r$nodes,
          p = if (identical(r$status, "ok")) r$prob[1L] else NA_real_,
          rel_error = if (identical(r$status, "ok")) abs(r$prob[1L] / row$p_exact - 1) else NA_real_,
          stringsAsFactors = FALSE)
      }
    }
  }
  do.call(rbind, out)
}

if (sys.nframe() == 0L) {
  .libPaths(c("lib", .libPaths()))
  suppressPackageStartupMessages(library(brackmoor))
  trees <- commandArgs(trailingOnly = TRUE)
  result <- bench_probability(trees = if (length(trees)) trees else NULL)
  print(result, row.names = FALSE)
}
