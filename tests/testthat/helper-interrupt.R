# Sends SIGINT to this R process after `after` seconds, from a background
# shell, then evaluates `expr`. Returns "interrupted" when R saw a user
# interrupt, "finished" when `expr` ran to its end first.
run_with_interrupt <- function(expr, after = 0.5) {
  skip_on_os("windows")
  system(sprintf("sleep %s; kill -INT %d", format(after), Sys.getpid()), wait = FALSE)
  outcome <- tryCatch({
    force(expr)
    # Give a late signal the chance to arrive before the next test starts.
    Sys.sleep(after + 1)
    "finished"
  }, interrupt = function(e) "interrupted")
  outcome
}
