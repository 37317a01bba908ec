# Listing millions of cut sets: where the CPU time of
# cut_sets(read_mef(c(tree.xml, tree-p.xml)), max_order = k) goes, each case
# in a fresh R process (R keeps one copy of every distinct string, so a
# second listing of the same sets would find its strings already made).
# Per case, in CPU seconds (user + system of the child process):
#   read      read_mef() of the tree and its probabilities
#   counts    the diagram routine counting the sets by order (no listing)
#   routine   the same routine listing the sets, one R string per set
#   gc        the part of `routine` that R's garbage collector took
#   cut_sets  cut_sets() on the model read, after the routine's strings were
#             dropped and collected: the routine again plus every R step
# so `routine` - `counts` is the listing and its strings, and `cut_sets` -
# `routine` is R's share after the routine (the object, the exact P(top)
# that a list shortened by max_order carries).
#
# From the repository root, after `make install`:
#   Rscript bench/bench_listing.R                 # every case (minutes)
#   Rscript bench/bench_listing.R edfpa15b        # the cases of one tree
# The trees are read from ../shared/aralia (or $BRACKMOOR_ARALIA).

cases <- data.frame(tree = c("isp9602", "edfpa14b", "edfpa15b", "elf9601"),
                    max_order = c(0L, 6L, 6L, 0L), stringsAsFactors = FALSE)

measure_case <- function(tree, max_order) {
  .libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
  suppressPackageStartupMessages(library(brackmoor))
  ns <- asNamespace("brackmoor")
  aralia <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
  files <- file.path(aralia, paste0(tree, c(".xml", "-p.xml")))
  cpu <- function(expr) {
    gc0 <- gc.time()[[1]]
    t <- system.time(force(expr), gcFirst = FALSE)
    c(t[["user.self"]] + t[["sys.self"]], gc.time()[[1]] - gc0)
  }
  read <- cpu(model <- read_mef(files))
  tree_form <- ns$cut_set_tree(model, "minimal", "cut_sets", 1e7, max_order)
  g <- ns$as_gate_table(tree_form)
  run <- function(counts_only) {
    ns$routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end, g$child_is_gate,
                          g$order, g$event_names, max_order, 1e8, 1e7, counts_only)
  }
  counts <- cpu(n <- run(TRUE))
  invisible(gc())
  routine <- cpu(sets <- run(FALSE))
  rm(sets)
  invisible(gc())
  whole <- cpu(x <- cut_sets(model, max_order = if (max_order > 0) max_order else Inf,
                             max_sets = 1e8))
  c(sets = sum(n$n), read = read[1], counts = counts[1], routine = routine[1],
    gc = routine[2], cut_sets = whole[1], cut_sets_gc = whole[2],
    peak_mb = sum(gc()[, 6]))
}

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3L && args[1] == "--case") {
  # A child process: one case, its figures printed as one line.
  cat(measure_case(args[2], as.integer(args[3])), "\n")
} else if (sys.nframe() == 0L) {
  if (length(args)) cases <- cases[cases$tree %in% args, , drop = FALSE]
  load <- tryCatch(scan("/proc/loadavg", what = "", n = 1L, quiet = TRUE),
                   error = function(e) "unknown")
  cat(sprintf("load average %s on %d cores\n\n", load, parallel::detectCores()))
  cat("| tree | max_order | sets | read | counts | routine | of which gc | cut_sets | of which gc | R's peak (MB) |\n")
  cat("|---|---|---|---|---|---|---|---|---|---|\n")
  for (i in seq_len(nrow(cases))) {
    out <- system2("Rscript", c("bench/bench_listing.R", "--case", cases$tree[i],
                                cases$max_order[i]), stdout = TRUE)
    v <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
    cat(sprintf("| %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f |\n",
                cases$tree[i], if (cases$max_order[i] > 0) cases$max_order[i] else "all",
                format(v[1], big.mark = ","), v[2], v[3], v[4], v[5], v[6], v[7], v[8]))
  }
}
