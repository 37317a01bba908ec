# A time limit of setTimeLimit() that expires while an engine runs ends the
# computation as an error of the package, not as an interrupt: the engine's
# poll for Ctrl-C tells them apart.

test_that("an expired time limit is a brackmoor_limit error, Ctrl-C an interrupt", {
  calls <- c(vote_tree = "cut_sets(tree, method = 'bottom-up', max_sets = Inf)",
             sums = "probability(expr, p, method = 'split', max_splits = Inf)",
             pairs_tree = "cut_set_counts(tree, method = 'bdd', max_nodes = Inf)")
  for (input in names(calls)) {
    out <- run_in_child(c(
      long_inputs[[input]],
      "outcome <- tryCatch({",
      "  setTimeLimit(elapsed = 1, transient = TRUE)",
      calls[[input]],
      "  'finished'",
      "}, brackmoor_limit = function(e) paste(class(e)[1], e$status),",
      "   interrupt = function(e) 'interrupt', error = function(e) paste('other', class(e)[1]))",
      "cat(outcome, '\\n')"), memory_mb = 3000, time_limit = 120)
    expect_identical(out, "brackmoor_limit time limit", info = input)
  }
  out <- run_interrupted_in_child(long_inputs$vote_tree,
                                  "cut_sets(tree, method = 'bottom-up', max_sets = Inf)")
  expect_identical(out, "interrupted")
})
