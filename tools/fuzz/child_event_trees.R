# The fuzz check's child side for drawn models of event trees: valid ones
# against the oracle (event_tree_oracle.R) and through write_mef(), broken
# ones refused by the reader, deep and long ones read or refused.

# Writes `text` to a new file; its path (the directory goes with the case).
write_event_tree_file <- function(text, dir) {
  path <- file.path(dir, "model.xml")
  writeLines(text, path, useBytes = TRUE)
  path
}

# The frequencies of sequences() summed by initiating event and sequence,
# named as oracle_sequence_frequencies() names them.
package_sequence_frequencies <- function(s) {
  total <- tapply(s$frequency, paste(s$initiating_event, s$sequence), sum)
  stats::setNames(as.vector(total), names(total))
}

check_frequencies <- function(got, expected, what) {
  if (!identical(sort(names(got)), sort(names(expected))) ||
      any(abs(got[names(expected)] - expected) > 1e-9 * pmax(1, abs(expected)))) {
    fuzz_mismatch(sprintf("%s gives %s; the oracle %s", what,
                          paste(names(got), format(got, digits = 12), collapse = ", "),
                          paste(names(expected), format(expected, digits = 12), collapse = ", ")))
  }
}

# A valid model: read, its sequences and one sequence's cut sets as the
# oracle has them, with the model's probabilities or `p`; then written and
# read again, with the same sequences.
fuzz_event_tree_model <- function(model, text, p) {
  dir <- tempfile("fuzz-et")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  read <- tryCatch(brackmoor::read_mef(write_event_tree_file(text, dir)),
                   brackmoor_error = function(e) e)
  if (inherits(read, "error")) fuzz_mismatch("read_mef() refused a valid model: ", conditionMessage(read))
  # p overrides events that every path asks about (sequences() quantifies
  # each path's own tree, which takes p of its own events).
  p <- p[intersect(names(p), oracle_common_events(model))]
  if (length(p) == 0L) p <- NULL
  frequencies <- package_sequence_frequencies(brackmoor::sequences(read, p = p))
  own <- model$p
  own[names(p)] <- p
  check_frequencies(frequencies, oracle_sequence_frequencies(model, own), "sequences()")
  reached <- unique(sub("^\\S+ ", "", names(frequencies)))
  if (length(reached)) {
    s <- pick(reached)
    sets <- allowing_package_errors(as.character(brackmoor::cut_sets(read, sequence = s)))
    # Plant-level sets: the initiating event first (numbered " [k]" when its
    # paths carry different frequencies), then the failed events.
    expected <- oracle_plant_cut_sets(model, s)
    key <- function(x) sort(vapply(strsplit(x, "*", fixed = TRUE), function(e) {
      paste(c(sub(" \\[[0-9]+\\]$", "", e[1L]), sort(e[-1L])), collapse = "*")
    }, ""))
    if (!is.null(sets) && !identical(key(sets), key(expected))) {
      fuzz_mismatch(sprintf("cut_sets(sequence = \"%s\") gives %s; the oracle %s", s,
                            paste(sets, collapse = " "), paste(expected, collapse = " ")))
    }
  }
  again <- brackmoor::read_mef(brackmoor::write_mef(read, file.path(dir, "again.xml")))
  check_frequencies(package_sequence_frequencies(brackmoor::sequences(again, p = p)),
                    frequencies, "sequences() of read_mef(write_mef(model))")
  print(read)
  invisible()
}

# A model with one fault: refused with an error of the package.
fuzz_event_tree_mutant <- function(text, kind) {
  dir <- tempfile("fuzz-et")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  read <- tryCatch(brackmoor::read_mef(write_event_tree_file(text, dir)),
                   brackmoor_mef_error = function(e) e)
  if (!inherits(read, "brackmoor_mef_error")) {
    fuzz_mismatch(sprintf("read_mef() read a model with a fault (%s)", kind))
  }
}

# A model nested deep or long: read (and walked) or refused with an error
# of the package; rules doubled many times are stopped by the step budget.
fuzz_deep_event_tree <- function(text, kind, depth) {
  dir <- tempfile("fuzz-et")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  read <- tryCatch(brackmoor::read_mef(write_event_tree_file(text, dir), max_walk_steps = 1e4),
                   brackmoor_error = function(e) e)
  if (kind == "doubling" && depth >= 14L && !inherits(read, "brackmoor_limit")) {
    fuzz_mismatch(sprintf("rules doubled %d times were walked past the step budget", depth))
  }
  if (!inherits(read, "error")) allowing_package_errors(brackmoor::sequences(read))
  invisible()
}
