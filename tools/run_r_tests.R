# Runs the R test suite against the package installed in ./lib and prints a
# closing "N passed, N failed" line; exits non-zero when any test fails.
.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(testthat))
options(testthat.progress.max_fails = Inf)
library(brackmoor)
results <- as.data.frame(testthat::test_dir("tests/testthat", package = "brackmoor",
                                             load_package = "installed",
                                             reporter = "progress", stop_on_failure = FALSE))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
skipped <- sum(results$skipped)
cat(sprintf("testthat: %d passed, %d failed, %d skipped\n", passed, failed, skipped))
if (failed > 0) quit(status = 1)
