# Computations whose result cannot fit in memory are refused before they start.

test_that("uncertainty() refuses sample counts whose samples cannot fit", {
  tree <- fault_tree(TOP ~ a * b, probabilities = c(a = 0.1, b = 0.2))
  room <- memory_room()
  expect_true(room > 0)
  # Twice the room: the free memory moves between this reading and the call's
  # own, and a count just past it would then be run rather than refused.
  n <- min(.Machine$integer.max, ceiling(2 * room / 24))
  if (uncertainty_bytes(n) > room) {
    expect_error(uncertainty(tree, n = n), "needs about .* of memory, more than the .* free",
                 class = "brackmoor_bad_argument")
  }
  # Fixed probabilities: the warning that nothing varies is expected here.
  expect_length(suppressWarnings(uncertainty(tree, n = 10, seed = 1))$samples, 10L)
  expect_identical(format_bytes(c(2.4e9)), "2.4 GB")
})

test_that("the room left under an address-space limit is what counts", {
  skip_if_not(file.exists("/proc/self/limits") && nzchar(Sys.which("prlimit")))
  skip_if_not_installed("callr")
  out <- callr::r(function(lib) {
    .libPaths(c(lib, .libPaths()))
    pid <- Sys.getpid()
    system2("prlimit", c(sprintf("--pid=%d", pid), sprintf("--as=%.0f", 3e9)))
    tree <- brackmoor::fault_tree(TOP ~ a * b, probabilities = c(a = 0.1, b = 0.2))
    tryCatch(brackmoor::uncertainty(tree, n = 2e8), error = function(e) class(e))
  }, list(lib = dirname(system.file(package = "brackmoor"))))
  expect_true("brackmoor_bad_argument" %in% out)
})
