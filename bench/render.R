# Lays bench/results.tsv out per tree as bench/results.md (shown in the README).
#   Rscript bench/render.R      re-renders from the TSV without measuring again
render_results <- function(long, listed, reps = 3L) {
  cell <- function(tree, task, method, rows = NA, memory = FALSE) {
    r <- long[long$tree == tree & long$task == task & long$method == method &
                (is.na(rows) | (!is.na(long$rows) & long$rows == rows)), ]
    if (nrow(r) == 0) return("")
    if (!startsWith(r$status[1], "ok")) return(r$status[1])
    if (memory) sprintf("%.2f s, %.0f MB", r$seconds[1], r$peak_mb[1]) else sprintf("%.3f s", r$seconds[1])
  }
  trees <- unique(long$tree[long$task != "minimal sets"])
  header <- c("tree", "minimal cut sets", "count (bdd)", "list: bdd", "list: bottom-up",
              "list: mocus", "p split 1 row", "p split 10^4 rows", "p table 1 row",
              "p table 10^4 rows")
  body <- vapply(trees, function(t) {
    n <- long$result[long$tree == t & long$task == "count cut sets"]
    # Without a count, the listing tells (all methods that finished agree).
    if (!length(n)) n <- stats::na.omit(long$result[long$tree == t & long$task == "list cut sets"])
    listed_order <- listed$max_order[listed$tree == t]
    n <- if (length(n)) format(n[1], big.mark = ",", scientific = FALSE) else "not coherent"
    if (length(listed_order) && listed_order[1] > 0) n <- paste0(n, " (listed to order ", listed_order[1], ")")
    paste0("| ", paste(c(t, n, cell(t, "count cut sets", "bdd", memory = TRUE),
                         cell(t, "list cut sets", "bdd", memory = TRUE),
                         cell(t, "list cut sets", "bottom-up", memory = TRUE),
                         cell(t, "list cut sets", "mocus", memory = TRUE),
                         cell(t, "probability", "split", 1), cell(t, "probability", "split", 10000),
                         cell(t, "probability", "table", 1), cell(t, "probability", "table", 10000)),
                       collapse = " | "), " |")
  }, "")
  lines <- c(sprintf("Measured on %s, %d cores; medians of %d runs; memory: peak resident memory of the process (cut sets) or the call's own peak (probability).",
                     format(Sys.Date()), parallel::detectCores(), reps), "",
             paste0("| ", paste(header, collapse = " | "), " |"),
             paste0("|", strrep("---|", length(header))), body, "",
             "An empty cell was not run (non-coherent tree, or a listing too large to be sensible); \"failed\" means over the memory or time cap, \"too many ...\" an engine limit.")
  sets <- long[long$task == "minimal sets", ]
  if (nrow(sets) > 0) {
    lines <- c(lines, "", "Minimal-set reduction alone (C++ engine, random families with many duplicates and supersets):", "",
               "| family | sets | seconds | sets per second |", "|---|---|---|---|",
               sprintf("| %s | %s | %.3f | %s |", sets$tree, format(sets$rows, big.mark = ","),
                       sets$seconds, format(round(as.numeric(sets$result)), big.mark = ",")))
  }
  writeLines(lines, "bench/results.md")
  cat(lines, sep = "\n")
}

if (sys.nframe() == 0L) {
  source("bench/bench_cutsets.R")
  long <- utils::read.delim("bench/results.tsv", stringsAsFactors = FALSE)
  render_results(long, rbind(aralia_cases(), generated_cases()))
}
