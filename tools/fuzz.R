# The fuzz check: random and mutated inputs to every registered routine
# (through its R wrapper) and to the user functions, each case run in a
# child R process so that a crash or hang is caught and reported with its
# input saved to a file. See tools/fuzz/runner.R for what counts as a
# failure.
#
#   Rscript tools/fuzz.R [--seed N] [--minutes M] [--cases N] [--targets REGEX] [--out DIR]
#                        [--lib DIR] [--memory-mb MB]
#   Rscript tools/fuzz.R --replay FILE
#
# Run from the checkout after `make install` (`make fuzz` does both). It
# first checks that it catches a crash, a hang, a foreign error and a
# contradiction, then draws cases for the targets (routines and user
# functions, round robin). Exits with status 1 when a case failed.

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(paste0("--", name), args)
  if (is.na(at)) default else args[at + 1L]
}
seed <- as.integer(option("seed", "1"))
minutes <- as.numeric(option("minutes", "1"))
max_cases <- as.numeric(option("cases", "Inf"))
out <- option("out", file.path("build", "fuzz", format(Sys.time(), "%Y%m%d-%H%M%S")))
replay <- option("replay", NA)
chosen <- option("targets", ".")
memory_mb <- as.numeric(option("memory-mb", "4096"))

lib <- normalizePath(option("lib", "lib"))
dir <- normalizePath(file.path("tools", "fuzz"))
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(brackmoor))
fuzz <- new.env(parent = asNamespace("brackmoor"))
for (f in c("values.R", "trees.R", "models.R", "event_trees.R", "oracle.R", "cases_user.R",
           "cases_models.R", "cases_routines.R", "cases_report.R", "substitutions.R", "runner.R")) {
  sys.source(file.path(dir, f), envir = fuzz)
}

if (!is.na(replay)) {
  r <- fuzz$fuzz_replay(replay, lib, dir, memory_mb = memory_mb)
  cat("target:", r$case$target, "\nfunction:", r$case$fn, "\noutcome:", r$outcome$kind,
      if (!is.null(r$outcome$message)) r$outcome$message, "\nverdict:",
      if (is.null(r$verdict)) "passes" else r$verdict, "\n")
  cat("arguments (readRDS(file)$case$args):\n")
  utils::str(r$case$args, max.level = 2L, give.attr = FALSE)
  quit(status = if (is.null(r$verdict)) 0L else 1L)
}

missed <- fuzz$fuzz_self_check(lib, dir, memory_mb)
if (length(missed)) {
  cat("fuzz check: the oracle does not catch", paste(missed, collapse = ", "), "\n")
  quit(status = 1L)
}
targets <- c(fuzz$routine_targets, fuzz$user_targets, fuzz$model_targets, fuzz$report_targets,
             fuzz$substitution_targets)
targets <- targets[grepl(chosen, names(targets))]
started <- Sys.time()
result <- fuzz$fuzz_run(targets, seed, minutes, max_cases, out, lib, dir,
                        memory_mb = memory_mb)
cat(sprintf("fuzz check: seed %d, %d cases in %.0f s; failing inputs go to %s\n", seed,
            result$cases, as.numeric(difftime(Sys.time(), started, units = "secs")), out))
print(result$tally)
for (f in result$failures) cat(sprintf("FAILED %s: %s\n  replay: Rscript tools/fuzz.R --replay %s\n",
                                       f$target, substr(f$verdict, 1L, 300L), f$file))
cat(sprintf("fuzz check: %d failed\n", length(result$failures)))
quit(status = if (length(result$failures)) 1L else 0L)
