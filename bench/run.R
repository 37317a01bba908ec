# `make bench`: every benchmark, one table.
#   bench/results.tsv  one line per measurement (long form)
#   bench/results.md   the same laid out per tree, as shown in the README
#   bench/comparison.md  ratios against the other tool's figures (bench/reference.tsv)
# Run from the repository root after `make install`. Cut-set cases run in
# child processes (own peak memory, memory cap, time limit); timings are
# medians of three runs inside one process.
.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))
options(stringsAsFactors = FALSE, width = 200)
source("bench/bench_cutsets.R")
source("bench/bench_probability.R")
reps <- 3L

note <- function(...) message(format(Sys.time(), "%H:%M:%S "), ...)

# Cut sets: listing by the three methods (the top-down expansion gets less time:
# it blows up on the larger trees), then counts only.
listed <- rbind(aralia_cases(), generated_cases())
note("cut sets: ", nrow(listed), " trees")
cut <- rbind(bench_cutsets(listed, c("bdd", "bottom-up"), reps = reps, timeout = 240),
             bench_cutsets(listed, "mocus", reps = 1L, timeout = 60, memory_gb = 6))
counted <- counted_cases()
if (!is.null(aralia_folder())) {
  counted <- unique(rbind(counted, transform(aralia_cases(), max_order = 0L)))
}
note("counts: ", nrow(counted), " trees")
counts <- bench_cutsets(counted, "bdd counts", reps = reps, timeout = 240)

# Probability: every real tree, both methods, 1 and 10^4 rows. cea9601 needs
# about two million evaluation steps, which the block rule runs one row at a
# time, so it is measured on one row only.
prob <- NULL
if (!is.null(aralia_folder())) {
  note("probability")
  all_trees <- utils::read.delim(file.path(aralia_folder(), "expected.tsv"))$tree
  prob <- rbind(bench_probability(trees = setdiff(all_trees, "cea9601"), reps = reps),
                bench_probability(trees = "cea9601", rows = 1L, methods = "table",
                                  max_nodes = 5e6, reps = 1L))
}

# Set algebra: the C++ reduction benchmark.
note("minimal sets")
sets <- tryCatch({
  stopifnot(system("cmake -S bench -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build/bench -j2 --target minimal_sets_bench >/dev/null") == 0)
  utils::read.delim(text = system("build/bench/minimal_sets_bench", intern = TRUE))
}, error = function(e) NULL)

# Long form.
long <- rbind(
  data.frame(tree = cut$tree, task = "list cut sets", method = cut$method, rows = NA,
             seconds = cut$seconds, peak_mb = cut$peak_mb, result = cut$n_cut_sets,
             status = cut$status),
  data.frame(tree = counts$tree, task = "count cut sets", method = "bdd", rows = NA,
             seconds = counts$seconds, peak_mb = counts$peak_mb, result = counts$n_cut_sets,
             status = counts$status),
  if (!is.null(prob)) data.frame(tree = paste0("aralia:", prob$tree), task = "probability",
                                 method = prob$method, rows = prob$rows,
                                 seconds = prob$seconds, peak_mb = prob$peak_mb,
                                 result = prob$p, status = prob$status),
  if (!is.null(sets)) data.frame(tree = sets$case, task = "minimal sets", method = "reduce",
                                 rows = sets$n_sets, seconds = sets$seconds, peak_mb = NA,
                                 result = sets$sets_per_second, status = "ok"))
utils::write.table(long, "bench/results.tsv", sep = "\t", quote = FALSE, row.names = FALSE,
                   na = "")

source("bench/render.R")
render_results(long, listed)

# Side by side with the other tool's reference figures (bench/reference.tsv).
source("bench/compare.R")
note("comparison with the reference figures")
compare_with_reference()

# Whole-plant PSA models beside the other tool's whole process.
source("bench/bench_plant.R")
note("plant models")
measured <- bench_plant()
if (!is.null(measured)) render_plant(measured, bench_plant_analyses())
