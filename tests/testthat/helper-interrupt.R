# Running R code in a child process: a fresh R (with this session's library
# paths and brackmoor loaded) under a memory cap and a time limit, so that a
# lost interrupt or a runaway allocation fails the test instead of
# exhausting the machine. Returns the child's non-empty output lines (stderr
# included, so that a failure shows in the test's message).
#
# The child's SIGINT disposition is reset to the default first (with perl,
# always present on Debian): a process started in the background by a
# non-interactive shell inherits SIGINT as ignored, and R keeps it ignored.
run_in_child <- function(code, memory_mb = 2000, time_limit = 120) {
  # perl, timeout and POSIX signals are part of every Debian system the tests
  # run on; without them the test fails rather than skips.
  stopifnot(nzchar(Sys.which("perl")), nzchar(Sys.which("timeout")))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "suppressPackageStartupMessages(library(brackmoor))",
    code), script)
  # Rscript by its full path: R CMD check puts a stand-in first on the PATH.
  command <- sprintf("ulimit -v %d; exec timeout %d %s --vanilla %s",
                     as.integer(memory_mb * 1024), as.integer(time_limit),
                     shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script))
  out <- suppressWarnings(system2("perl", c("-e", shQuote("$SIG{INT} = 'DEFAULT'; exec @ARGV"),
                                            "bash", "-c", shQuote(command)),
                                  stdout = TRUE, stderr = TRUE))
  out <- trimws(out)
  out[out != ""]
}

# R code (for the child) that defines rss_mb(what): the resident memory of
# the process ("VmRSS") or its peak ("VmHWM") in megabytes, from /proc.
rss_code <- c(
  "rss_mb <- function(what = 'VmRSS') {",
  "  line <- grep(paste0('^', what, ':'), readLines('/proc/self/status'), value = TRUE)",
  "  as.numeric(gsub('[^0-9]', '', line)) / 1024",
  "}")

# Interrupting a routine for real: the child runs `setup`, then `call` while
# a background shell sends it SIGINT after `after` seconds, prints
# "interrupted" or "finished", then runs `then` (R code that prints more
# lines).
run_interrupted_in_child <- function(setup, call, then = "", after = 1, memory_mb = 2000,
                                     time_limit = 120) {
  run_in_child(c(
    rss_code,
    setup,
    # The subshell puts sleep and kill both in the background: system() ignores
    # SIGINT until the shell returns, so a foreground sleep would let the kill
    # race the restoring of R's handler and sometimes be lost.
    sprintf("system(sprintf('(sleep %s; kill -INT %%d)', Sys.getpid()), wait = FALSE)",
            format(after)),
    "outcome <- tryCatch({",
    call,
    sprintf("  Sys.sleep(%s)", format(after + 1)),
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, '\\n', sep = '')",
    then), memory_mb = memory_mb, time_limit = time_limit)
}

# R code for the child that makes inputs the engines work on far longer
# than an interrupt takes to arrive, each growing its memory as it goes:
# a diagram that grows exponentially (events ordered x1..xn, y1..yn under
# the pairs x_i * y_i), families of vote(20 of 40) that grow without a
# limit, a nine-fold product of sums to expand, and a product of 150 random
# three-literal sums that needs millions of splits (as `expr` over `p`).
long_inputs <- list(
  pairs_tree = c(
    "x <- paste0('x', 1:30); y <- paste0('y', 1:30)",
    "tree <- fault_tree(stats::as.formula('TOP ~ K * P'),",
    "  stats::as.formula(paste('K ~', paste(c(x, y), collapse = ' + '))),",
    "  stats::as.formula(paste('P ~', paste(x, y, sep = ' * ', collapse = ' + '))))"),
  vote_tree = paste("tree <- fault_tree(stats::as.formula(paste('TOP ~ vote(20,',",
                    "paste0('e', 1:40, collapse = ', '), ')')))"),
  product_tree = paste("tree <- fault_tree(stats::as.formula(paste('TOP ~', paste0('(',",
                       "sapply(1:9, function(i) paste0('e', i, '_', 1:8, collapse = ' + ')), ')',",
                       "collapse = ' * '))))"),
  sums = c(
    "set.seed(1)", "names <- paste0('x', 1:60)",
    "lit <- function() { v <- as.name(sample(names, 1)); if (runif(1) < 0.5) call('not', v) else v }",
    "sums <- replicate(150, call('+', call('+', lit(), lit()), lit()), simplify = FALSE)",
    "expr <- Reduce(function(a, b) call('*', a, b), sums)",
    "p <- stats::setNames(rep(0.5, 60), names)")
)
