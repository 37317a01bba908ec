# Whole-plant PSA models (../shared/plant): read_mef() and sequences() in one
# R process, as a user runs them, against the other open-source PSA tool's
# whole process (its figures, measured on this kind of machine, are in
# bench/reference_plant.tsv); then the plant-level analyses of plant-m with
# its consequences.
#
#   Rscript bench/bench_plant.R            every model, writes bench/plant.md
#   Rscript bench/bench_plant.R plant-m    only these models
#
# Each run is a fresh R process (package loading excluded from the times):
# elapsed and CPU seconds of the reading and of the quantification, and the
# process's peak resident memory. Medians of three runs; the verdict goes by
# CPU time, which other jobs on the shared cores change less than elapsed
# time. Run from the repository root after `make install`.

plant_folder <- function() {
  folder <- Sys.getenv("BRACKMOOR_PLANT", file.path("..", "shared", "plant"))
  if (dir.exists(folder)) normalizePath(folder) else NULL
}

# The files of each case.
plant_files <- function(case, folder) {
  aralia <- Sys.getenv("BRACKMOOR_ARALIA", file.path(folder, "..", "aralia"))
  switch(case,
    "deep-et" = c(file.path(folder, "deep-et.xml"), file.path(aralia, "edfpa14b.xml"),
                  file.path(aralia, "edfpa14b-p.xml")),
    file.path(folder, paste0(case, ".xml")))
}

# One run in a child process: the R code `job` after reading `files`;
# returns list(read, read_cpu, job, job_cpu, peak_mb).
plant_run <- function(files, job) {
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(normalizePath("lib"))),
    "suppressPackageStartupMessages(library(brackmoor))",
    sprintf("files <- %s", paste(deparse(files), collapse = "")),
    "t0 <- proc.time()", "model <- read_mef(files)", "t1 <- proc.time()",
    sprintf("result <- %s", job), "t2 <- proc.time()",
    "peak <- grep('^VmHWM:', readLines('/proc/self/status'), value = TRUE)",
    "cpu <- function(t) sum(t[c(1L, 2L, 4L, 5L)], na.rm = TRUE)",
    sprintf(paste("saveRDS(list(read = (t1 - t0)[[3]], read_cpu = cpu(t1 - t0),",
                  "job = (t2 - t1)[[3]], job_cpu = cpu(t2 - t1),",
                  "peak_mb = as.numeric(gsub('[^0-9]', '', peak)) / 1024), %s)"),
            deparse(out))), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = FALSE, stderr = FALSE)
  if (status != 0 || !file.exists(out)) return(NULL)
  readRDS(out)
}

# Medians of `reps` runs of each case: a data frame.
bench_plant <- function(cases = c("plant-s", "plant-m", "plant-l", "deep-et"), reps = 3L) {
  folder <- plant_folder()
  if (is.null(folder)) return(NULL)
  rows <- lapply(cases, function(case) {
    runs <- Filter(Negate(is.null), lapply(seq_len(reps), function(i) {
      plant_run(plant_files(case, folder), "sequences(model)")
    }))
    if (!length(runs)) return(NULL)
    med <- function(field) stats::median(vapply(runs, `[[`, 0, field))
    data.frame(case = case, read = med("read"), read_cpu = med("read_cpu"),
               quantify = med("job"), quantify_cpu = med("job_cpu"),
               peak_mb = med("peak_mb"))
  })
  do.call(rbind, rows)
}

# The plant-level analyses of plant-m with its consequences, one run each.
bench_plant_analyses <- function(case = "plant-m") {
  folder <- plant_folder()
  if (is.null(folder)) return(NULL)
  files <- c(plant_files(case, folder), file.path(folder, paste0(case, "-consequences.xml")))
  jobs <- c("consequences(model)" = "consequences(model)",
            "importance(consequence = \"CORE-DAMAGE\")" =
              "importance(model, consequence = 'CORE-DAMAGE')",
            "cut_sets(consequence = \"CORE-DAMAGE\", cutoff = 1e-12)" =
              "cut_sets(model, consequence = 'CORE-DAMAGE', cutoff = 1e-12)",
            "uncertainty(sequences = TRUE, n = 1000)" =
              "uncertainty(model, n = 1000, seed = 1, sequences = TRUE)")
  rows <- lapply(names(jobs), function(name) {
    run <- plant_run(files, jobs[[name]])
    if (is.null(run)) return(data.frame(analysis = name, seconds = NA, cpu = NA, peak_mb = NA))
    data.frame(analysis = name, seconds = run$job, cpu = run$job_cpu, peak_mb = run$peak_mb)
  })
  do.call(rbind, rows)
}

# The table of bench/plant.md: brackmoor's figures beside the reference.
render_plant <- function(measured, analyses, out = "bench/plant.md") {
  ref <- utils::read.delim("bench/reference_plant.tsv", stringsAsFactors = FALSE)
  both <- merge(ref, measured, by = "case", all.x = TRUE, sort = FALSE)
  both <- both[match(ref$case, both$case), , drop = FALSE]
  total <- both$read + both$quantify
  total_cpu <- both$read_cpu + both$quantify_cpu
  fmt <- function(x, d = 2) ifelse(is.na(x), "-", formatC(x, format = "f", digits = d))
  lines <- c(
    "| model | other tool | brackmoor: read + sequences (read, sequences) | CPU | peak MB (other) | ratio (CPU) |",
    "|---|---|---|---|---|---|",
    sprintf("| %s | %s s | %s s (%s, %s) | %s s | %s (%s) | %s |", both$case,
            fmt(both$other_seconds), fmt(total), fmt(both$read), fmt(both$quantify),
            fmt(total_cpu), fmt(both$peak_mb, 0), fmt(both$other_peak_mb, 0),
            fmt(total_cpu / both$other_seconds)))
  if (!is.null(analyses)) {
    lines <- c(lines, "", "| plant-m with its consequences | seconds | CPU | peak MB |",
               "|---|---|---|---|",
               sprintf("| `%s` | %s | %s | %s |", analyses$analysis, fmt(analyses$seconds),
                       fmt(analyses$cpu), fmt(analyses$peak_mb, 0)))
  }
  writeLines(lines, out)
  cat(lines, sep = "\n")
  invisible(lines)
}

if (sys.nframe() == 0L) {
  args <- commandArgs(TRUE)
  cases <- if (length(args)) args else c("plant-s", "plant-m", "plant-l", "deep-et")
  measured <- bench_plant(cases)
  analyses <- if ("plant-m" %in% cases) bench_plant_analyses()
  if (!is.null(measured)) render_plant(measured, analyses)
}
