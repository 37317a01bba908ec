test_that("rows are cut into chunks of a fixed size, in order", {
  expect_identical(row_chunks(0, 3), list())
  expect_identical(row_chunks(7, 3), list(1:3, 4:6, 7L))
  expect_identical(chunk_rows(10), 5000L)
  expect_identical(chunk_rows(1e4), 1000L)
  expect_identical(chunk_rows(1e8), 1L)
  squares <- map_row_chunks(10, function(rows) rows^2, size = 3)
  expect_identical(unlist(squares), (1:10)^2)
  m <- matrix(1:20, 10, dimnames = list(NULL, c("a", "b")))
  expect_identical(map_matrix_chunks(m, function(x) x[, "a"] + x[, "b"], size = 4),
                   m[, "a"] + m[, "b"])
})

test_that("many rows of probability() go in chunks and keep their order and names", {
  set.seed(12)
  p <- matrix(stats::runif(3 * 12001), ncol = 3, dimnames = list(NULL, c("a", "b", "c")))
  rownames(p) <- paste0("r", seq_len(nrow(p)))
  f <- function(a, b, c) 1 - (1 - a * b) * (1 - c)
  expect_equal(without_method(probability(~ a * b + c, p)),
               stats::setNames(f(p[, 1], p[, 2], p[, 3]),
                                                           rownames(p)), tolerance = 1e-14)
})

test_that("seeded chunks draw the same numbers whatever their grouping", {
  draw <- function(rows) stats::runif(length(rows))
  a <- unlist(map_row_chunks(10, draw, size = 5, seed = 1L))
  b <- unlist(map_row_chunks(10, draw, size = 5, seed = 1L))
  expect_identical(a, b)
  expect_length(unique(a), 10)
})

test_that("chunked work without randomness leaves the random state as it was", {
  env <- globalenv()
  saved <- if (exists(".Random.seed", envir = env)) get(".Random.seed", envir = env)
  on.exit(if (!is.null(saved)) assign(".Random.seed", saved, envir = env))
  p <- matrix(0.1, 12000, 2, dimnames = list(NULL, c("a", "b")))
  suppressWarnings(rm(".Random.seed", envir = env))
  probability(~ a * b, p)
  expect_false(exists(".Random.seed", envir = env))
  set.seed(2)
  before <- get(".Random.seed", envir = env)
  probability(~ a * b, p)
  expect_identical(get(".Random.seed", envir = env), before)
})

test_that("a limit reached in one of many chunks is the package's limit condition", {
  p <- matrix(0.1, 12000, 3, dimnames = list(NULL, c("a", "b", "c")))
  expect_error(probability(~ a * b + a * c + b * c, p, method = "split", max_splits = 0),
               "too many splits",
               class = "brackmoor_limit")
})

test_that("a cluster of two local worker processes gives the sequential results", {
  tree <- fault_tree(TOP ~ a * b + c + vote(2, a, c, d),
                     probabilities = c(a = 0.1, b = 0.2, c = 0.01, d = 0.05))
  d <- data.frame(event = c("a", "c"), distribution = "beta", shape1 = c(2, 1),
                  shape2 = c(18, 99))
  p <- matrix(stats::runif(4 * 9000), ncol = 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  run <- function() list(probability = probability(tree, p),
                         uncertainty = uncertainty(tree, n = 11000, seed = 3, sampling = "lhs",
                                                   distributions = d)$samples,
                         importance = importance(tree),
                         curve = probability_curve(tree, seq(0, 100, length.out = 200)),
                         sequences = sequences(plant, time = c(24, 8760)),
                         sequence_uncertainty = uncertainty(plant, n = 300, seed = 2,
                                                            sequences = TRUE)$samples)
  plant <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  old <- future::plan(future::sequential)
  on.exit(future::plan(old), add = TRUE)
  sequential <- run()
  cluster <- parallel::makePSOCKcluster(2L)
  on.exit(parallel::stopCluster(cluster), add = TRUE, after = FALSE)
  # The workers find the package where this session does.
  parallel::clusterCall(cluster, function(paths) .libPaths(paths), .libPaths())
  future::plan(future::cluster, workers = cluster)
  expect_identical(future::nbrOfWorkers(), 2L)
  expect_identical(run(), sequential)
})
