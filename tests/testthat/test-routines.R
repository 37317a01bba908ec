test_that("routine calls leave the caller's random-number state as it was", {
  env <- globalenv()
  saved <- if (exists(".Random.seed", envir = env)) get(".Random.seed", envir = env)
  on.exit(if (is.null(saved)) suppressWarnings(rm(".Random.seed", envir = env)) else
    assign(".Random.seed", saved, envir = env))

  # No state yet: a call that draws nothing does not create one.
  suppressWarnings(rm(".Random.seed", envir = env))
  probability(~ a * b, c(a = 0.1, b = 0.2))
  cut_sets(fault_tree(TOP ~ a * b + c))
  absorb(list("a", c("a", "b")))
  expect_false(exists(".Random.seed", envir = env))

  # A state: the next draw is the one it would have been.
  set.seed(42)
  expected <- stats::runif(3)
  set.seed(42)
  probability(~ a * b, c(a = 0.1, b = 0.2))
  cut_set_counts(fault_tree(TOP ~ a * b + c))
  expect_identical(stats::runif(3), expected)
})

test_that("every long computation stops on an interrupt, leaving R usable and its memory returned", {
  cases <- list(
    bdd = list(long_inputs$pairs_tree, "cut_sets(tree, max_nodes = Inf)"),
    counts = list(long_inputs$pairs_tree, "cut_set_counts(tree, max_nodes = Inf)"),
    bottom_up = list(long_inputs$vote_tree, "cut_sets(tree, method = 'bottom-up', max_sets = Inf)"),
    mocus = list(long_inputs$product_tree, "cut_sets(tree, method = 'mocus', max_sets = Inf)"),
    split = list(long_inputs$sums, "probability(expr, p, method = 'split', max_splits = Inf)"),
    table = list(long_inputs$sums, "probability(expr, p, method = 'table', max_nodes = Inf)")
  )
  for (name in names(cases)) {
    out <- run_interrupted_in_child(
      setup = c(cases[[name]][[1]], "invisible(gc()); before <- rss_mb()"),
      call = cases[[name]][[2]],
      then = c("invisible(gc())",
               "cat(sprintf('memory %.0f %.0f %.0f', before, rss_mb('VmHWM'), rss_mb()), '\\n')",
               "cat(as.character(cut_sets(fault_tree(TOP ~ a * b + c))), '\\n')",
               "cat(probability(~ a * b, c(a = 0.5, b = 0.5)), '\\n')"),
      after = 3, memory_mb = 3000)
    expect_identical(out[-2], c("interrupted", "c a*b", "0.25"), info = name)
    # What the call took is given back, but for what the allocator may keep:
    # at most a quarter of its growth, or 40 MB.
    mb <- as.numeric(strsplit(sub("memory ", "", out[2]), " ")[[1]])
    expect_lte(mb[3] - mb[1], max(40, 0.25 * (mb[2] - mb[1])), label = paste(name, out[2]))
  }
})
