# Time and peak memory of read_mef() on a large generated model, each run in
# its own R process (peak resident memory from /proc, less the process's size
# before reading). Run from the repository root after `make install`:
#   Rscript bench/bench_read_mef.R [n_gates n_events inputs_per_gate] [document]
# ("document" also measures read_mef() through the document reader, as it
# reads files outside the streamed part of the format: minutes and GBs.)
# The default is a model of about 150 MB: 2,000 gates over 3,000 basic events.

# Writes an MEF model of `n_gates` OR/AND/atleast gates, each over
# `inputs_per_gate` basic events (and the next two gates, so that every gate
# is used), and a float probability for each of `n_events` events.
write_large_mef <- function(path, n_gates = 2000L, n_events = 3000L, inputs_per_gate = 2600L,
                            seed = 1L) {
  set.seed(seed)
  con <- file(path, "w")
  on.exit(close(con))
  writeLines(c('<?xml version="1.0"?>', "<opsa-mef>", '<define-fault-tree name="large">'), con)
  kinds <- c("or", "and", "atleast")
  for (g in seq_len(n_gates)) {
    kind <- kinds[(g %% 3L) + 1L]
    events <- sample.int(n_events, inputs_per_gate)
    below <- if (g < n_gates) seq(g + 1L, min(n_gates, g + 2L)) else integer()
    open <- if (kind == "atleast") sprintf('<atleast min="%d">', 2L) else paste0("<", kind, ">")
    writeLines(c(sprintf('<define-gate name="G%d">', g), open,
                 sprintf('  <basic-event name="e%d"/>', events),
                 sprintf('  <gate name="G%d"/>', below),
                 paste0("</", kind, ">"), "</define-gate>"), con)
  }
  writeLines(c(sprintf('<define-basic-event name="e%d"><float value="%.6g"/></define-basic-event>',
                       seq_len(n_events), stats::runif(n_events, 1e-4, 1e-2)),
               "</define-fault-tree>", "</opsa-mef>"), con)
  invisible(path)
}

# Peak resident memory (VmHWM) and time of `what` on `path` in a fresh R process.
measure_read <- function(path, what = c("read_mef", "read_xml", "read_mef_document")) {
  what <- match.arg(what)
  script <- tempfile(fileext = ".R")
  writeLines(c(
    '.libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))',
    "suppressPackageStartupMessages(library(brackmoor))",
    'hwm <- function() { s <- readLines("/proc/self/status"); as.numeric(gsub("[^0-9]", "", s[grepl("^VmHWM", s)])) / 1024 }',
    "invisible(gc()); before <- hwm()",
    sprintf("path <- %s", deparse(path)),
    "t <- system.time(x <- ",
    switch(what, read_mef = "read_mef(path)", read_xml = "xml2::read_xml(path)",
           read_mef_document = "withr::with_options(list(brackmoor.mef_stream = FALSE), read_mef(path))"),
    ")[['elapsed']]",
    'cat(sprintf("%.1f\\t%.0f\\t%.0f\\n", t, hwm() - before, before))'), script)
  out <- system2("Rscript", script, stdout = TRUE)
  fields <- as.numeric(strsplit(utils::tail(out, 1L), "\t")[[1L]])
  data.frame(what = what, seconds = fields[1L], peak_mb = fields[2L], base_mb = fields[3L])
}

if (sys.nframe() == 0L) {
  given <- commandArgs(trailingOnly = TRUE)
  document <- "document" %in% given
  args <- suppressWarnings(as.integer(setdiff(given, "document")))
  if (length(args) < 3L) args <- c(2000L, 3000L, 2600L)
  path <- tempfile(fileext = ".xml")
  write_large_mef(path, args[1L], args[2L], args[3L])
  size_mb <- file.size(path) / 2^20
  results <- rbind(measure_read(path, "read_xml"), measure_read(path, "read_mef"),
                   if (document) measure_read(path, "read_mef_document"))
  results$file_mb <- round(size_mb)
  results$ratio <- round(results$peak_mb / size_mb, 1)
  print(results, row.names = FALSE)
  unlink(path)
}
