# Side by side with the other open-source PSA tool: bench/reference.tsv holds
# its whole-process times (and brackmoor's at the time they were taken, both
# measured on this kind of machine); this script times brackmoor's in-session
# call for every case whose tree is at hand and reports the ratio.
#
#   Rscript bench/compare.R      writes bench/comparison.md and prints it
#
# Run from the repository root after `make install`. The trees are read from
# ../shared/aralia or BRACKMOOR_ARALIA; cases whose tree is not there are
# listed with their reference figures only.

compare_with_reference <- function(reference = "bench/reference.tsv",
                                   out = "bench/comparison.md") {
  ref <- utils::read.delim(reference, stringsAsFactors = FALSE, na.strings = "NA")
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
    run <- if (ref$task[i] == "list") {
      max_order <- if (ref$max_order[i] > 0) ref$max_order[i] else Inf
      function() length(cut_sets(read_mef(files[1], undefined = "basic-event"), method = ref$method[i],
                                 max_order = max_order, max_sets = 1e8))
    } else {
      function() probability(read_mef(files), method = ref$method[i])
    }
    t0 <- proc.time()
    result <- tryCatch(run(), error = function(e) e)
    used <- proc.time() - t0
    seconds[i] <- used[["elapsed"]]
    cpu[i] <- used[["user.self"]] + used[["sys.self"]]
    outcome[i] <- if (inherits(result, "error")) {
      paste("failed:", sub("\n.*", "", conditionMessage(result)))
    } else if (ref$task[i] == "list") {
      paste(format(result, big.mark = ","), "sets")
    } else {
      sprintf("p = %.6g", result[1])
    }
  }
  ratio <- seconds / ref$other_seconds
  fmt <- function(x, digits) ifelse(is.na(x), "", formatC(x, format = "f", digits = digits))
  verdict <- ifelse(is.na(ratio) | startsWith(outcome, "failed"), "",
                    ifelse(ratio <= 0.5, "goal met", "goal missed"))
  lines <- c(
    sprintf(paste("Measured on %s, %d cores; one in-session call (reading the file included)",
                  "against the other tool's whole process. The ratio is of elapsed times; when",
                  "other jobs share the cores the elapsed time exceeds the CPU time, which is",
                  "shown beside it."),
            format(Sys.Date()), parallel::detectCores()), "",
    "| case | other tool (s) | brackmoor when reported (s) | brackmoor now (s) | CPU now (s) | ratio now | goal <= 0.5 | outcome |",
    "|---|---|---|---|---|---|---|---|",
    sprintf("| %s | %s | %s | %s | %s | %s | %s | %s |", ref$case, fmt(ref$other_seconds, 2),
            fmt(ref$issue_seconds, 2), fmt(seconds, 2), fmt(cpu, 2), fmt(ratio, 2), verdict,
            ifelse(nzchar(ref$note), paste0(outcome, "; ", ref$note), outcome)))
  writeLines(lines, out)
  cat(lines, sep = "\n")
  invisible(data.frame(ref, seconds = seconds, cpu = cpu, ratio = ratio, outcome = outcome))
}

if (sys.nframe() == 0L) {
  .libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
  suppressPackageStartupMessages(library(brackmoor))
  compare_with_reference()
}
