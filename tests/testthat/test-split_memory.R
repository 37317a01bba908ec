# The split limit bounds memory as well as the count of splits: a split over
# a formula of many events (each node carries a bit per event) is granted
# 1 kB, and splitting stops when the formulas outgrow what max_splits grants.

test_that("splits over thousands of events stop within the memory max_splits grants", {
  # Two of the twelve members of an alpha-factor group (4,095 events).
  members <- paste0("m", 1:12)
  path <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="t">',
               '<define-gate name="top"><atleast min="2">',
               sprintf('<basic-event name="%s"/>', members), '</atleast></define-gate>',
               '<define-CCF-group name="g" model="alpha-factor"><members>',
               sprintf('<basic-event name="%s"/>', members),
               '</members><distribution><float value="0.01"/></distribution><factors>',
               sprintf('<factor level="%d"><float value="%g"/></factor>', 1:12, c(0.9, rep(0.1 / 11, 11))),
               '</factors></define-CCF-group></define-fault-tree></opsa-mef>'), path)
  taken <- function(max_splits) {
    out <- run_in_child(c(
      rss_code,
      sprintf("model <- read_mef('%s')", path),
      "invisible(gc()); before <- rss_mb()",
      sprintf("e <- tryCatch(probability(model, method = 'split', max_splits = %g),", max_splits),
      "              brackmoor_limit = function(e) e)",
      "grown <- rss_mb('VmHWM') - before",
      "if (inherits(e, 'brackmoor_limit')) cat('limit', e$splits, grown, '\\n') else",
      "  cat('value', round(e, 10), grown, '\\n')"), memory_mb = 3000, time_limit = 300)
    strsplit(out, " ")[[1L]]
  }
  # What any analysis of this tree holds (its formula, the R side) before a split.
  base <- as.numeric(taken(0)[3L])
  for (max_splits in c(1e3, 1e4)) {
    got <- taken(max_splits)
    # Stopped within the limit, or finished within its memory.
    expect_true(got[1L] %in% c("limit", "value"), info = paste(got, collapse = " "))
    if (got[1L] == "limit") expect_lte(as.numeric(got[2L]), max_splits, label = "splits made")
    expect_lte(as.numeric(got[3L]) - base, (max_splits * 1000 + 8 * 2^20) / 2^20 + 10,
               label = paste("MB the splits took under max_splits =", max_splits))
  }
  # The message says which bound stopped the splits.
  e <- tryCatch(stop_limit("probability", list(status = "too many splits", splits = 85),
                           list(max_splits = 1000), "Raise max_splits."),
                brackmoor_limit = function(e) e)
  expect_match(conditionMessage(e),
               "the formulas of 85 Shannon splits outgrew the memory that max_splits = 1,000 grants")
})
