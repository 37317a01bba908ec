# Time taken to read each aralia tree with its probabilities and to make the
# three inputs of the routines from it (median of a few runs, milliseconds).
# Run from the repository root after `make install`: Rscript bench/trees.R
.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
library(brackmoor)
ns <- asNamespace("brackmoor")

dir <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
if (!dir.exists(dir)) stop("the aralia trees are not in ", dir, "; set BRACKMOOR_ARALIA.")
expected <- utils::read.delim(file.path(dir, "expected.tsv"), stringsAsFactors = FALSE)

median_ms <- function(f, runs = 5L) {
  stats::median(vapply(seq_len(runs), function(i) system.time(f())[["elapsed"]], 0)) * 1000
}

rows <- lapply(seq_len(nrow(expected)), function(i) {
  files <- file.path(dir, c(expected$tree_file[i], expected$prob_file[i]))
  tree <- read_mef(files)
  coherent <- is_coherent(tree)
  g <- if (coherent) ns$as_gate_table(tree)
  data.frame(
    tree = expected$tree[i],
    gates = length(tree$gates),
    events = length(tree$events),
    table_rows = if (coherent) length(g$type) else NA,
    read_ms = median_ms(function() read_mef(files)),
    gate_table_ms = if (coherent) median_ms(function() ns$as_gate_table(tree)) else NA,
    mocus_input_ms = if (coherent) median_ms(function() ns$as_mocus_input(tree)) else NA,
    expression_ms = median_ms(function() ns$as_expression(tree))
  )
})
print(do.call(rbind, rows), row.names = FALSE)
