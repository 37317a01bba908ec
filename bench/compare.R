# Side by side with the other open-source PSA tool: bench/reference.tsv holds
# its whole-process times (and brackmoor's at the time they were taken, both
# measured on this kind of machine); this script times brackmoor's in-session
# call for every case whose tree is at hand and reports the ratio.
#
#   Rscript bench/compare.R      writes bench/comparison.md and prints it
#   Rscript bench/compare.R importance elf9601   only the cases of these tasks or trees
#
# Tasks: "probability" (probability() of the tree with its file's
# probabilities), "list" (cut_sets() up to max_order, 0 for all), "importance"
# and "uncertainty" (10^4 samples, every event lognormal with its file's
# probability as mean and error factor 3). The verdict goes by the ratio of
# CPU times (user + system), which other jobs sharing the cores change less
# than elapsed times; both ratios are shown.
#
# Run from the repository root after `make install`. The trees are read from
# ../shared/aralia or BRACKMOOR_ARALIA; cases whose tree is not there are
# listed with their reference figures only.

compare_with_reference <- function(reference = "bench/reference.tsv",
                                   out = "bench/comparison.md", tasks = NULL) {
  # `tasks`: task or tree names that pick the cases (all when empty).
  ref <- utils::read.delim(reference, stringsAsFactors = FALSE, na.strings = "NA")
  if (length(tasks) > 0) ref <- ref[ref$task %in% tasks | ref$tree %in% tasks, , drop = FALSE]
  folder <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
  seconds <- rep(NA_real_, nrow(ref))
  cpu <- rep(NA_real_, nrow(ref))
  outcome <- rep("tree not at hand", nrow(ref))
  for (i in seq_len(nrow(ref))) {
    files <- file.path(folder, paste0(ref$tree[i], c(".xml", "-p.xml")))
    if (!file.exists(files[1])) next
    message(format(Sys.time(), "%H:%M:%S "), ref$case[i])
    invisible(gc())
    # The call a user makes, reading the file included.
    run <- switch(ref$task[i],
      list = {
        max_order <- if (ref$max_order[i] > 0) ref$max_order[i] else Inf
        function() length(cut_sets(read_mef(files[1], undefined = "basic-event"), method = ref$method[i],
                                   max_order = max_order, max_sets = 1e8))
      },
      importance = function() importance(read_mef(files), method = ref$method[i]),
      uncertainty = function() {
        tree <- read_mef(files)
        p <- tree$probabilities[tree$events]
        spread <- data.frame(event = tree$events, distribution = "lognormal",
                             mean = unname(p), ef = 3)
        suppressWarnings(uncertainty(tree, n = 1e4, seed = 1, distributions = spread,
                                     method = ref$method[i]))
      },
      function() probability(read_mef(files), method = ref$method[i]))
    t0 <- proc.time()
    result <- tryCatch(run(), error = function(e) e)
    used <- proc.time() - t0
    seconds[i] <- used[["elapsed"]]
    cpu[i] <- used[["user.self"]] + used[["sys.self"]]
    outcome[i] <- if (inherits(result, "error")) {
      paste("failed:", sub("\n.*", "", conditionMessage(result)))
    } else if (ref$task[i] == "list") {
      paste(format(result, big.mark = ","), "sets")
    } else if (ref$task[i] == "importance") {
      sprintf("%d events", nrow(result))
    } else if (ref$task[i] == "uncertainty") {
      sprintf("mean %.4g", mean(result$samples))
    } else {
      sprintf("p = %.6g", result[1])
    }
  }
  ratio <- seconds / ref$other_seconds
  cpu_ratio <- cpu / ref$other_seconds
  fmt <- function(x, digits) ifelse(is.na(x), "", formatC(x, format = "f", digits = digits))
  verdict <- ifelse(startsWith(outcome, "failed") | outcome == "tree not at hand", "",
                    ifelse(is.na(cpu_ratio), "answered",
                           ifelse(cpu_ratio <= 0.5, "goal met",
                                  sprintf("missed by %.1fx", cpu_ratio / 0.5))))
  lines <- c(
    sprintf(paste("Measured on %s, %d cores; one in-session call (reading the file included)",
                  "against the other tool's whole process. When other jobs share the cores the",
                  "elapsed time exceeds the CPU time (user + system), so the verdict goes by the",
                  "ratio of CPU times."),
            format(Sys.Date()), parallel::detectCores()), "",
    "| case | other tool (s) | brackmoor when reported (s) | brackmoor now (s) | CPU now (s) | ratio (elapsed) | ratio (CPU) | goal <= 0.5 | outcome |",
    "|---|---|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", ref$case, fmt(ref$other_seconds, 2),
            fmt(ref$issue_seconds, 2), fmt(seconds, 2), fmt(cpu, 2), fmt(ratio, 2),
            fmt(cpu_ratio, 2), verdict,
            ifelse(nzchar(ref$note), paste0(outcome, "; ", ref$note), outcome)))
  writeLines(lines, out)
  cat(lines, sep = "\n")
  invisible(data.frame(ref, seconds = seconds, cpu = cpu, ratio = ratio, cpu_ratio = cpu_ratio,
                       outcome = outcome))
}

if (sys.nframe() == 0L) {
  .libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
  suppressPackageStartupMessages(library(brackmoor))
  compare_with_reference(tasks = commandArgs(trailingOnly = TRUE))
}
