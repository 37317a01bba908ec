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
  # Inputs that each engine works on far longer than the interrupt takes:
  # a diagram that grows exponentially (events ordered x1..xn, y1..yn under
  # the pairs x_i * y_i), families of vote(20 of 40) that grow without a
  # limit, a nine-fold product of sums to expand, and a product of 150
  # random three-literal sums that needs millions of splits.
  pairs_tree <- c(
    "x <- paste0('x', 1:30); y <- paste0('y', 1:30)",
    "tree <- fault_tree(stats::as.formula('TOP ~ K * P'),",
    "  stats::as.formula(paste('K ~', paste(c(x, y), collapse = ' + '))),",
    "  stats::as.formula(paste('P ~', paste(x, y, sep = ' * ', collapse = ' + '))))")
  vote_tree <- "tree <- fault_tree(stats::as.formula(paste('TOP ~ vote(20,', paste0('e', 1:40, collapse = ', '), ')')))"
  product_tree <- paste("tree <- fault_tree(stats::as.formula(paste('TOP ~', paste0('(',",
                        "sapply(1:9, function(i) paste0('e', i, '_', 1:8, collapse = ' + ')), ')',",
                        "collapse = ' * '))))")
  sums <- c(
    "set.seed(1)", "names <- paste0('x', 1:60)",
    "lit <- function() { v <- as.name(sample(names, 1)); if (runif(1) < 0.5) call('not', v) else v }",
    "sums <- replicate(150, call('+', call('+', lit(), lit()), lit()), simplify = FALSE)",
    "expr <- Reduce(function(a, b) call('*', a, b), sums)",
    "p <- stats::setNames(rep(0.5, 60), names)")
  cases <- list(
    bdd = list(pairs_tree, "cut_sets(tree, max_nodes = Inf)"),
    counts = list(pairs_tree, "cut_set_counts(tree, max_nodes = Inf)"),
    bottom_up = list(vote_tree, "cut_sets(tree, method = 'bottom-up', max_sets = Inf)"),
    mocus = list(product_tree, "cut_sets(tree, method = 'mocus', max_sets = Inf)"),
    split = list(sums, "probability(expr, p, max_splits = Inf)"),
    table = list(sums, "probability(expr, p, method = 'table', max_nodes = Inf)")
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
