# The fuzz check's child side for drawn MEF models, hostile files, limits,
# time limits and future plans. Cross-checks against the oracle (oracle.R),
# which knows the model only from its description.

# Writes `files` (each list(bytes, gz)) into a new directory; their paths.
write_model_files <- function(files, dir) {
  vapply(seq_along(files), function(i) {
    f <- files[[i]]
    path <- file.path(dir, sprintf("model%d.xml%s", i, if (isTRUE(f$gz)) ".gz" else ""))
    con <- if (isTRUE(f$gz)) gzfile(path, "wb") else file(path, "wb")
    writeBin(f$bytes, con)
    close(con)
    path
  }, "")
}

# Two probabilities that should be equal.
check_close <- function(got, expected, what) {
  if (is.null(got) || is.null(expected) || anyNA(expected)) return(invisible())
  got <- as.vector(got)
  if (length(got) != length(expected) || any(abs(got - expected) > 1e-9 * pmax(1, abs(expected)))) {
    fuzz_mismatch(sprintf("%s gives %s; the oracle %s", what, paste(format(got, digits = 15), collapse = " "),
                          paste(format(expected, digits = 15), collapse = " ")))
  }
}

# Reads a drawn model and checks what the package makes of it against the
# oracle; then runs the other analyses on it with `extras` (arguments drawn
# by the parent), which must answer or fail with an error of the package.
fuzz_model <- function(model, files, mission_time, extras) {
  dir <- tempfile("fuzz-model")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  paths <- write_model_files(files, dir)
  read <- tryCatch(suppressWarnings(brackmoor::read_mef(paths, mission_time = mission_time)),
                   brackmoor_error = function(e) e)
  if (inherits(read, "error")) {
    fuzz_mismatch("read_mef() refused a valid model: ", conditionMessage(read))
  }
  m <- read
  t <- if (model$set_time) model$time else if (is.null(mission_time)) 8760 else mission_time
  check_close(allowing_package_errors(brackmoor::probability(m)), oracle_probability(model, t),
              "probability()")
  t2 <- extras$time
  check_close(allowing_package_errors(brackmoor::probability(m, time = t2)),
              vapply(t2, function(x) { o <- oracle_probability(model, x); if (is.null(o)) NA else o }, 0),
              "probability(time = )")
  if (length(model$house)) {
    flipped <- !model$house
    check_close(allowing_package_errors(brackmoor::probability(m, house = flipped)),
                oracle_probability(model, t, flipped), "probability(house = )")
  }
  if (oracle_coherent(model)) {
    exact <- oracle_probability(model, t)
    bounds <- lapply(c("mcub", "rare-event"), function(method) {
      allowing_package_errors(brackmoor::probability(m, method = method))
    })
    if (!is.null(exact) && !is.null(bounds[[1L]]) && !is.null(bounds[[2L]]) &&
        !(exact <= bounds[[1L]] + 1e-12 && bounds[[1L]] <= bounds[[2L]] + 1e-12)) {
      fuzz_mismatch(sprintf("exact %.15g, min-cut upper bound %.15g, rare-event %.15g out of order",
                            exact, bounds[[1L]], bounds[[2L]]))
    }
    check_model_cut_sets(model, m, t)
  }
  run_model_analyses(m, extras)
}

# The minimal cut sets against the minimal failing states of the oracle's
# independent events (CCF events by their names).
check_model_cut_sets <- function(model, m, t) {
  if (any(vapply(model$gates, function(g) g$name == "GW", NA))) return(invisible())
  basis <- oracle_basis(model, t)
  n <- length(basis$p)
  if (n > 12L) return(invisible())
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), n)))
  colnames(states) <- names(basis$p)
  truth <- oracle_top(model, basis, states)
  dimnames(states) <- NULL
  expected <- lapply(strsplit(minimal_failing_states(states, truth, names(basis$p)), "*",
                              fixed = TRUE), sort)
  got <- allowing_package_errors(as.list(brackmoor::cut_sets(m)))
  if (is.null(got)) return(invisible())
  key <- function(sets) sort(vapply(sets, function(s) paste(sort(s), collapse = "\r"), ""))
  if (!identical(key(got), key(expected))) {
    fuzz_mismatch("cut_sets() of a model differ from its minimal failing states")
  }
}

# The other analyses on a model, their results printed, summarised and
# plotted (into a file): each answers or fails with an error of the package.
run_model_analyses <- function(m, extras) {
  device <- tempfile(fileext = ".png")
  grDevices::png(device)
  on.exit({ grDevices::dev.off(); unlink(device) })
  show <- function(x) {
    if (is.null(x)) return(invisible())
    print(x)
    allowing_package_errors(summary(x))
    allowing_package_errors(as.data.frame(x))
    allowing_package_errors(plot(x))
  }
  show(allowing_package_errors(brackmoor::importance(m, house = extras$house)))
  show(allowing_package_errors(suppressWarnings(brackmoor::uncertainty(
    m, n = extras$n, seed = 1, method = extras$method, distributions = extras$distributions))))
  show(allowing_package_errors(brackmoor::probability_curve(m, extras$times)))
  sets <- allowing_package_errors(brackmoor::cut_sets(m, cutoff = extras$cutoff,
                                                      max_order = extras$max_order))
  if (!is.null(sets)) {
    print(sets)
    allowing_package_errors(print(sort(sets)))
    allowing_package_errors(print(sets[extras$pick]))
    allowing_package_errors(as.data.frame(sets))
  }
  show(m)
  allowing_package_errors(plot(m))
  invisible()
}

# A hostile file: read or refused with an error of the package, and never
# a tree holding what a declared entity would expand to.
fuzz_hostile_file <- function(bytes, gz) {
  dir <- tempfile("fuzz-hostile")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  path <- write_model_files(list(list(bytes = bytes, gz = gz)), dir)
  tree <- allowing_package_errors(brackmoor::read_mef(path))
  if (!is.null(tree) && any(grepl("HOSTILEMARKER", c(tree$events, tree$gates), fixed = TRUE))) {
    fuzz_mismatch("read_mef() expanded an entity declared in the file")
  }
}

# An analysis under a limit: the peak resident memory it adds stays within
# what the limit grants (`bytes`, plus 60 MB for R's own work).
fuzz_memory_limit <- function(setup, call, bytes) {
  env <- new.env(parent = globalenv())
  eval(parse(text = setup), env)
  invisible(gc())
  status <- "/proc/self/status"
  if (!file.exists(status) || !file.exists("/proc/self/clear_refs")) return(invisible())
  rss <- function(what) {
    as.numeric(gsub("[^0-9]", "", grep(paste0("^", what, ":"), readLines(status), value = TRUE))) * 1024
  }
  ok <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE }, error = function(e) FALSE,
                 warning = function(w) FALSE)
  if (!ok) return(invisible())
  before <- rss("VmRSS")
  allowing_package_errors(eval(parse(text = call), env))
  grown <- rss("VmHWM") - before
  if (grown > bytes + 60 * 2^20) {
    fuzz_mismatch(sprintf("%s took %.0f MB, more than its limit grants (%.0f MB)", call,
                          grown / 2^20, bytes / 2^20))
  }
}

# A long analysis under a time limit of setTimeLimit(): it ends with an
# error of the package (or finishes), never as an interrupt.
fuzz_time_limit <- function(setup, call, seconds) {
  env <- new.env(parent = globalenv())
  eval(parse(text = setup), env)
  outcome <- tryCatch({
    setTimeLimit(elapsed = seconds, transient = TRUE)
    eval(parse(text = call), env)
    setTimeLimit()
    "finished"
  }, brackmoor_error = function(e) "package error", interrupt = function(e) "interrupt",
  # R's own "reached elapsed time limit", when the limit falls in R code.
  error = function(e) "error")
  setTimeLimit()
  if (outcome == "interrupt") fuzz_mismatch("a time limit reached the caller as an interrupt")
}

# uncertainty() and probability() of many rows under a future plan: the
# same numbers as without it.
fuzz_future_plan <- function(formulas, p, plan, seed) {
  tree <- allowing_package_errors(do.call(brackmoor::fault_tree, c(formulas, list(probabilities = p))))
  if (is.null(tree)) return(invisible())
  before <- allowing_package_errors(brackmoor::uncertainty(tree, n = 200, seed = seed))
  old <- future::plan(plan)
  on.exit(future::plan(old))
  after <- allowing_package_errors(brackmoor::uncertainty(tree, n = 200, seed = seed))
  if (!is.null(before) && !is.null(after) && !identical(before$samples, after$samples)) {
    fuzz_mismatch(sprintf("uncertainty() differs under future plan \"%s\"", plan))
  }
}
