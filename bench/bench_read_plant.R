# Time of read_mef() on the plant-scale models of ../shared/plant (each with
# its consequences file) and on deep-et.xml with the Aralia tree edfpa14b:
# for each model, one fresh R process loads the package, reads the model
# once untimed, then three times timed; the table gives the medians of the
# three (elapsed and CPU seconds) and the process's peak resident memory.
# Run from the repository root after `make install`:
#   Rscript bench/bench_read_plant.R [document] [s m l deep]
# ("document" also measures the document reader, as it reads the files when
# the stream gives up: several times slower; the other arguments choose
# models, all four by default.)

plant_bench_models <- function(shared = file.path("..", "shared")) {
  plant <- file.path(shared, "plant")
  list(
    `plant-s` = file.path(plant, c("plant-s.xml", "plant-s-consequences.xml")),
    `plant-m` = file.path(plant, c("plant-m.xml", "plant-m-consequences.xml")),
    `plant-l` = file.path(plant, c("plant-l.xml", "plant-l-consequences.xml")),
    `deep-et` = c(file.path(plant, "deep-et.xml"),
                  file.path(shared, "aralia", c("edfpa14b.xml", "edfpa14b-p.xml"))))
}

# Medians of three timed reads of `files` in a fresh R process, the stream
# on or off: data frame of seconds (elapsed), cpu (user + system) and peak
# resident memory (MB) of the process.
measure_plant_read <- function(files, stream = TRUE) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    '.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))',
    "suppressPackageStartupMessages(library(brackmoor))",
    sprintf("options(brackmoor.mef_stream = %s)", if (stream) "NULL" else "FALSE"),
    sprintf("files <- %s", paste(deparse(files), collapse = "")),
    "invisible(read_mef(files))",
    "times <- replicate(3, { t <- system.time(read_mef(files)); c(t[['elapsed']], t[['user.self']] + t[['sys.self']]) })",
    'hwm <- function() { s <- readLines("/proc/self/status"); as.numeric(gsub("[^0-9]", "", s[grepl("^VmHWM", s)])) / 1024 }',
    'cat(sprintf("%.3f\\t%.3f\\t%.0f\\n", stats::median(times[1, ]), stats::median(times[2, ]), hwm()))'),
    script)
  out <- system2("Rscript", script, stdout = TRUE)
  fields <- as.numeric(strsplit(utils::tail(out, 1L), "\t")[[1L]])
  data.frame(seconds = fields[1L], cpu = fields[2L], peak_mb = fields[3L])
}

if (sys.nframe() == 0L) {
  given <- commandArgs(trailingOnly = TRUE)
  readers <- c(stream = TRUE, if ("document" %in% given) c(document = FALSE))
  models <- plant_bench_models()
  chosen <- intersect(sub("^(s|m|l)$", "plant-\\1", sub("^deep$", "deep-et", given)), names(models))
  if (length(chosen)) models <- models[chosen]
  rows <- list()
  for (name in names(models)) {
    files <- models[[name]]
    if (!all(file.exists(files))) {
      message("skipping ", name, ": ", paste(files[!file.exists(files)], collapse = ", "), " not found")
      next
    }
    for (reader in names(readers)) {
      found <- measure_plant_read(files, readers[[reader]])
      rows[[length(rows) + 1L]] <- cbind(data.frame(model = name, reader = reader,
                                                    mb = round(sum(file.size(files)) / 2^20, 2)),
                                         found)
    }
  }
  table <- do.call(rbind, rows)
  cat(sprintf("load average: %s\n",
              paste(utils::head(strsplit(readLines("/proc/loadavg"), " ")[[1L]], 3L), collapse = " ")))
  print(table, row.names = FALSE)
}
