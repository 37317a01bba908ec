# The fuzz check's parent side: draws cases, runs each in a child R session
# (callr) under a memory cap and a time limit, judges the outcome, and
# saves every failing case with its input so that it can be replayed.
#
# The oracle. A case fails when
# * the child dies (a crash: segfault, abort) or does not answer within the
#   time limit and then not within a few seconds of an interrupt (a hang that
#   Ctrl-C cannot stop); a case that does stop on the interrupt is counted as
#   slow, not failed, since some drawn inputs are legitimately long;
# * a user function raises an R error that is not a condition of the
#   package (class brackmoor_error), or a routine raises one that is neither
#   the package's nor the routine's own (class C++Error: its checks and
#   Rcpp's conversion errors);
# * a user function raises a warning that is not of class brackmoor_warning,
#   or a routine one other than R's own coercion warnings while Rcpp
#   converts its arguments (a double outside the integer range becomes NA,
#   a complex number loses its imaginary part: the routine then judges the
#   converted value);
# * a cross-check finds two results that contradict each other (methods of
#   the same analysis, enumeration, a brute-force reduction), or read_mef()
#   puts the content of a file it was not given into the tree, or report()
#   of a model with hostile names lets one act as markup (an event handler,
#   a javascript: link, a name in an attribute or a script, a local file
#   embedded, a name missing from the text: child_report.R).

fuzz_files <- function(dir) {
  file.path(dir, c("values.R", "trees.R", "models.R", "oracle.R", "child.R", "child_models.R",
                   "child_report.R", "child_substitutions.R", "event_trees.R",
                   "event_tree_oracle.R", "child_event_trees.R"))
}

# A child R session with brackmoor and the child's functions loaded, its
# address space capped (prlimit) so that a runaway allocation fails there;
# with memory_mb = Inf it is not capped (AddressSanitizer reserves terabytes
# of address space for its shadow memory).
start_child <- function(lib, dir, memory_mb) {
  session <- callr::r_session$new(options = callr::r_session_options(
    libpath = c(lib, .libPaths()), env = c(R_TESTS = "")))
  if (is.finite(memory_mb)) {
    system2("prlimit", c(sprintf("--pid=%d", session$get_pid()),
                         sprintf("--as=%.0f", memory_mb * 2^20)))
  }
  session$run(function(files) {
    suppressPackageStartupMessages(library(brackmoor))
    env <- new.env(parent = asNamespace("brackmoor"))
    for (f in files) sys.source(f, envir = env)
    assign("fuzz_run_case", function(case) env$fuzz_execute(case), envir = globalenv())
    invisible()
  }, list(fuzz_files(dir)))
  session
}

# Runs one case: the child's report, or list(kind = "crash" | "hang" |
# "slow", ...) from what the process did.
run_case <- function(session, case, time_limit) {
  session$call(function(case) fuzz_run_case(case), list(case))
  if (session$poll_process(time_limit * 1000) == "timeout") {
    session$interrupt()
    if (session$poll_process(5000) == "timeout") {
      return(list(kind = "hang", message = sprintf(
        "no answer within %d s, nor within 5 s of an interrupt", time_limit)))
    }
    answer <- session$read()
    return(list(kind = "slow", message = sprintf("stopped by an interrupt after %d s",
                                                 time_limit), report = answer$result))
  }
  answer <- session$read()
  if (!session$is_alive() || answer$code >= 500) {
    return(list(kind = "crash", message = paste(answer$message, answer$stderr)))
  }
  if (!is.null(answer$error)) {
    return(list(kind = "crash", message = conditionMessage(answer$error)))
  }
  answer$result
}

# NULL when the outcome is acceptable, else why the case failed.
fuzz_verdict <- function(case, outcome) {
  if (outcome$kind %in% c("crash", "hang")) return(paste(outcome$kind, outcome$message, sep = ": "))
  if (outcome$kind == "slow") return(NULL)
  foreign <- Filter(function(w) {
    !"brackmoor_warning" %in% w$class &&
      !(case$level == "routine" && grepl("coercion", w$message, fixed = TRUE))
  }, outcome$warnings)
  if (length(foreign)) {
    return(sprintf("warning not of the package (%s): %s", foreign[[1L]]$class[1L],
                   foreign[[1L]]$message))
  }
  if (outcome$kind != "error") return(NULL)
  if ("fuzz_mismatch" %in% outcome$class) return(paste("contradiction:", outcome$message))
  allowed <- if (case$level == "routine") c("brackmoor_error", "C++Error") else "brackmoor_error"
  if (any(allowed %in% outcome$class)) return(NULL)
  sprintf("error not of the package (%s): %s", outcome$class[1L], outcome$message)
}

# Runs cases drawn from `targets` (a named list of generators) round robin
# until `minutes` have passed or `max_cases` have run; returns a summary
# table and the failures (each saved under `out`).
fuzz_run <- function(targets, seed, minutes, max_cases, out, lib, dir, time_limit = 20,
                     memory_mb = 4096) {
  set.seed(seed)
  dir.create(out, recursive = TRUE, showWarnings = FALSE)
  deadline <- Sys.time() + minutes * 60
  session <- start_child(lib, dir, memory_mb)
  on.exit(session$kill())
  tally <- matrix(0L, length(targets), 4L,
                  dimnames = list(names(targets), c("cases", "errors", "slow", "failed")))
  failures <- list()
  i <- 0L
  while (i < max_cases && Sys.time() < deadline) {
    i <- i + 1L
    target <- names(targets)[(i - 1L) %% length(targets) + 1L]
    case <- tryCatch(targets[[target]](), error = function(e) NULL)
    if (is.null(case)) next
    outcome <- run_case(session, case, time_limit)
    verdict <- fuzz_verdict(case, outcome)
    tally[target, "cases"] <- tally[target, "cases"] + 1L
    if (outcome$kind == "error") tally[target, "errors"] <- tally[target, "errors"] + 1L
    if (outcome$kind == "slow") tally[target, "slow"] <- tally[target, "slow"] + 1L
    if (!is.null(verdict)) {
      tally[target, "failed"] <- tally[target, "failed"] + 1L
      file <- file.path(out, sprintf("case-%s-%d-%05d.rds", target, seed, i))
      saveRDS(list(case = case, outcome = outcome, verdict = verdict, seed = seed, index = i),
              file)
      failures[[length(failures) + 1L]] <- list(target = target, verdict = verdict, file = file)
    }
    if (outcome$kind %in% c("crash", "hang") || !session$is_alive()) {
      session$kill()
      session <- start_child(lib, dir, memory_mb)
    }
  }
  list(tally = tally, failures = failures, cases = i)
}

# Runs one saved case again in a fresh child; returns the outcome and verdict.
fuzz_replay <- function(file, lib, dir, time_limit = 20, memory_mb = 4096) {
  saved <- readRDS(file)
  session <- start_child(lib, dir, memory_mb)
  on.exit(session$kill())
  outcome <- run_case(session, saved$case, time_limit)
  list(case = saved$case, outcome = outcome, verdict = fuzz_verdict(saved$case, outcome))
}

# Runs the cases the oracle must fail, with a short time limit; returns the
# names of those it did not fail (none when the check works).
fuzz_self_check <- function(lib, dir, memory_mb = 4096) {
  session <- start_child(lib, dir, memory_mb)
  on.exit(session$kill())
  expected <- c(fuzz_self_crash = "crash", fuzz_self_hang = "hang",
                fuzz_self_error = "error not of the package",
                fuzz_self_mismatch = "contradiction")
  missed <- character()
  for (fn in names(expected)) {
    case <- list(target = "self-check", level = "user", fn = fn, args = list())
    outcome <- run_case(session, case, time_limit = 2)
    verdict <- fuzz_verdict(case, outcome)
    if (is.null(verdict) || !startsWith(verdict, expected[[fn]])) missed <- c(missed, fn)
    if (!session$is_alive() || outcome$kind == "hang") {
      session$kill()
      session <- start_child(lib, dir, memory_mb)
    }
  }
  missed
}
