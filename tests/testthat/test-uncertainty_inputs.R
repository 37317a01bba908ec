lognormal_rows <- function(events, mean, ef) {
  data.frame(event = events, distribution = "lognormal", mean = mean, ef = ef)
}

test_that("the sampled inputs are kept and give back the top-event samples", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  d <- data.frame(event = c("a", "c"), distribution = c("beta", "uniform"),
                  shape1 = c(2, NA), shape2 = c(18, NA), min = c(NA, 0), max = c(NA, 0.02))
  u <- uncertainty(tree, n = 300, seed = 4, distributions = d)
  table <- as.data.frame(u, inputs = TRUE)
  expect_identical(names(table), c("sample", "probability", "a", "c"))
  expect_equal(table$probability, table$a * 0.2 + table$c - table$a * 0.2 * table$c)
  expect_identical(names(as.data.frame(u)), c("sample", "probability"))
  lean <- uncertainty(tree, n = 300, seed = 4, distributions = d, keep_inputs = FALSE)
  expect_identical(lean$samples, u$samples)
  expect_null(lean$inputs)
  expect_error(rank_correlations(lean), "keep_inputs", class = "brackmoor_bad_argument")
  # Left out, by default, when they would not fit.
  expect_false(expect_warning(brackmoor:::inputs_kept(NA, 1e6, 100), "not kept",
                              class = "brackmoor_assumption"))
  expect_true(brackmoor:::inputs_kept(NA, 1e4, 100))
  expect_true(brackmoor:::inputs_kept(TRUE, 1e6, 100))
})

test_that("rank correlations single out the input that dominates by construction", {
  tree <- fault_tree(TOP ~ a + b + c, probabilities = c(a = 0.01, b = 1e-3, c = 1e-4))
  u <- uncertainty(tree, n = 4000, seed = 2,
                   distributions = lognormal_rows(c("a", "b", "c"), c(0.01, 1e-3, 1e-4),
                                                  c(10, 1.2, 1.2)))
  r <- rank_correlations(u)
  expect_identical(r$input[1], "a")
  expect_gt(r$spearman[1], 0.95)
  expect_gt(r$prcc[1], 0.99)
  expect_true(all(abs(r$spearman[-1]) < 0.2))
  # Spearman's coefficient by hand, and the PRCC as the correlation of the
  # residuals of the ranks regressed on the other inputs' ranks.
  x <- as.data.frame(u, inputs = TRUE)
  ranks <- sapply(x[c("a", "b", "c")], rank)
  y <- rank(x$probability)
  for (input in c("a", "b", "c")) {
    others <- ranks[, setdiff(colnames(ranks), input)]
    prcc <- stats::cor(stats::lm.fit(cbind(1, others), ranks[, input])$residuals,
                       stats::lm.fit(cbind(1, others), y)$residuals)
    expect_equal(r$spearman[r$input == input], stats::cor(ranks[, input], y))
    expect_equal(r$prcc[r$input == input], prcc)
  }
  drawn <- draw_to_png(plot(r))
  expect_s3_class(drawn, "ggplot")
})

test_that("events that share an uncertain parameter are one input", {
  d <- lognormal_rows(c("a", "b", "c"), c(0.1, 0.1, 0.01), 3)
  d$parameter <- c("pump", "pump", NA)
  d$ef <- 2
  u <- uncertainty(fault_tree(TOP ~ a * b + c), n = 500, seed = 1, distributions = d)
  expect_setequal(rank_correlations(u)$input, c("a, b", "c"))
})

test_that("a model's own deviates are inputs, and nothing uncertain is said", {
  file <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><define-fault-tree name="ft">',
               '<define-gate name="top"><or><basic-event name="a"/><basic-event name="b"/>',
               '</or></define-gate>',
               '<define-parameter name="lambda"><lognormal-deviate><float value="1e-4"/>',
               '<float value="3"/><float value="0.95"/></lognormal-deviate></define-parameter>',
               '<define-basic-event name="a"><exponential><parameter name="lambda"/>',
               '<system-mission-time/></exponential></define-basic-event>',
               '<define-basic-event name="b"><float value="0.001"/></define-basic-event>',
               '</define-fault-tree></opsa-mef>'), file)
  m <- read_mef(file, mission_time = 100)
  u <- uncertainty(m, n = 200, seed = 3, time = 10)
  x <- as.data.frame(u, inputs = TRUE)
  expect_identical(names(x), c("sample", "probability", "a"))
  # At time 10 the sampled lambda gives a = 1 - exp(-10 lambda).
  expect_true(all(x$a < 1 - exp(-10 * 1e-2)))
  expect_equal(x$probability, 1 - (1 - x$a) * 0.999)
  # The input is named after the random parameter that drives it.
  expect_identical(rank_correlations(u)$input, "lambda")
  # The point value takes the deviate at its mean.
  expect_equal(u$point, 1 - exp(-10 * 1e-4) * 0.999)
  for (fixed in list(NULL, data.frame(event = "b", distribution = "fixed", value = 0.1))) {
    tree <- fault_tree(TOP ~ a + b, probabilities = c(a = 0.1, b = 0.2))
    expect_warning(u0 <- uncertainty(tree, n = 50, seed = 1, distributions = fixed),
                   "no sampled probability varies", class = "brackmoor_assumption")
    expect_identical(ncol(u0$inputs), 0L)
    expect_identical(nrow(rank_correlations(u0)), 0L)
  }
})

test_that("R's random kind and state after uncertainty() are as before it, under every plan", {
  tree <- fault_tree(TOP ~ a * b + c)
  d <- lognormal_rows(c("a", "b", "c"), c(0.01, 0.02, 1e-3), 3)
  env <- globalenv()
  saved <- if (exists(".Random.seed", envir = env)) get(".Random.seed", envir = env)
  kind <- RNGkind()
  old_plan <- future::plan(future::sequential)
  on.exit({
    future::plan(old_plan)
    RNGkind(kind[1], kind[2], kind[3])
    if (!is.null(saved)) assign(".Random.seed", saved, envir = env)
  }, add = TRUE)
  plans <- list(sequential = function() future::plan(future::sequential),
                multisession = function() future::plan(future::multisession, workers = 2))
  for (plan in names(plans)) {
    plans[[plan]]()
    for (rng in c("Mersenne-Twister", "Knuth-TAOCP-2002")) {
      RNGkind(rng)
      # With a seed, the caller's stream is untouched.
      set.seed(1)
      before <- get(".Random.seed", envir = env)
      uncertainty(tree, n = 6000, seed = 5, distributions = d)
      expect_identical(get(".Random.seed", envir = env), before, info = paste(plan, rng))
      expect_identical(RNGkind(), c(rng, "Inversion", "Rejection"), info = paste(plan, rng))
      # Without one, it moves on by the one draw that seeds the samples.
      set.seed(1)
      sample.int(.Machine$integer.max, 1L)
      after_draw <- get(".Random.seed", envir = env)
      set.seed(1)
      uncertainty(tree, n = 6000, distributions = d)
      expect_identical(get(".Random.seed", envir = env), after_draw, info = paste(plan, rng))
    }
    # A session that drew no random number yet has none after a seeded call.
    RNGkind("Mersenne-Twister")
    rm(".Random.seed", envir = env)
    uncertainty(tree, n = 6000, seed = 5, distributions = d)
    expect_false(exists(".Random.seed", envir = env), info = plan)
    expect_identical(RNGkind()[1], "Mersenne-Twister", info = plan)
  }
})
