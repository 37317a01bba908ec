# CPU seconds of the diagram engine alone (the probability routine with
# method "table", max_nodes 3e6) on the trees whose diagrams stress the node
# table, with the live node count and the probability's bits, so that two
# builds of the package can be compared run for run.
#
# From the repository root, for the build installed into LIB (default ./lib):
#   Rscript bench/bench_node_table.R [LIB] [reps] [tree ...]
# Run it for the two builds in turn, twice over, on a machine as idle as can
# be had: the figures are the least CPU time of `reps` runs.

args <- commandArgs(TRUE)
lib <- if (length(args) >= 1L) args[1] else "lib"
reps <- if (length(args) >= 2L) as.integer(args[2]) else 5L
trees <- if (length(args) >= 3L) args[-(1:2)] else
  c("elf9601", "edfpa14o", "edfpa14b", "das9601", "cea9601", "baobab1")
.libPaths(c(lib, .libPaths()))
suppressMessages(library(brackmoor))

dir <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
if (!dir.exists(dir)) stop("the aralia trees are not in ", dir, "; set BRACKMOOR_ARALIA.")

for (tree in trees) {
  model <- read_mef(file.path(dir, paste0(tree, c(".xml", "-p.xml"))))
  expr <- brackmoor:::as_expression(model)$expr
  probs <- brackmoor:::case_rows(model, NULL, NULL, NULL, "probability")
  attr(probs, "case_ids") <- NULL
  result <- NULL
  seconds <- vapply(seq_len(reps), function(i) {
    gc()
    took <- system.time(result <<- brackmoor:::routine_prob_direct(
      expr, colnames(probs), probs, 1e6, "table", 3e6))
    took[["user.self"]] + took[["sys.self"]]
  }, numeric(1))
  cat(sprintf("%s\t%s\tleast %.3f s\tnodes %s\tprobability %s\n", tree, result$status,
              min(seconds), format(result$nodes), sprintf("%a", result$prob[1])))
}
