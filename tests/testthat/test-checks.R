# Argument checks: each call below once stopped with a raw R error (from
# match.arg(), a subscript, an integer overflow, a shiny or httpuv call);
# each must now be an error of the package whose message names the
# function and the argument.

extdata_model <- function(file) read_mef(system.file("extdata", file, package = "brackmoor"))

test_that("bad arguments of the analyses are the package's errors naming the argument", {
  plant <- extdata_model("plant.xml")
  trip <- extdata_model("protection.xml")
  cooling <- extdata_model("cooling.xml")
  cases <- list(
    list(quote(sequences(plant, method = NA)), "method"),
    list(quote(sequences(plant, method = 1)), "method"),
    list(quote(sequences(plant, method = c("split", "table"))), "method"),
    list(quote(sil(trip, time_step = 100, method = NA_character_)), "method"),
    list(quote(probability_curve(trip, time = 10, method = 3)), "method"),
    list(quote(probability(cooling, method = NA)), "method"),
    list(quote(cut_sets(cooling, method = 1)), "method"),
    list(quote(cut_sets(cooling, type = NA)), "type"),
    list(quote(cut_set_counts(cooling, type = "all")), "type"),
    list(quote(importance(cooling, method = TRUE)), "method"),
    list(quote(uncertainty(cooling, n = 10, sampling = NA)), "sampling"),
    list(quote(uncertainty(plant, n = 2, seed = 1, sequences = TRUE, sampling = NA)), "sampling"),
    list(quote(uncertainty(plant, n = 2, seed = 1, sequences = TRUE, method = 2)), "method"),
    list(quote(uncertainty(plant, n = 2, seed = 1, sequences = NA)), "sequences"),
    list(quote(sequences(plant, p = data.frame())), "p has no rows"),
    list(quote(sequences(plant, p = matrix(numeric(0), 0, 0))), "p has no rows"),
    list(quote(probability_curve(plant, time = numeric(0), sequence = "T-ATWS")), "time"),
    list(quote(probability(plant, sequence = "T-ATWS", time = numeric(0))), "time"),
    list(quote(cut_sets(plant, sequence = "T-ATWS", time = numeric(0))), "time"),
    list(quote(importance(plant, sequence = "T-ATWS", time = NA)), "time"),
    list(quote(plot_event_tree(plant, event_tree = character(0))), "event_tree"),
    list(quote(plot_event_tree(plant, event_tree = -1)), "event_tree"),
    list(quote(plot_event_tree(plant, event_tree = .Machine$integer.max)), "event_tree"),
    list(quote(plot_event_tree(plant, event_tree = NA)), "event_tree"),
    list(quote(plot(plant, event_tree = -1)), "event_tree"),
    list(quote(plot_event_tree(plant, "LOCA", initiating_event = character(0))), "initiating_event"),
    list(quote(plot_event_tree(plant, "LOCA", initiating_event = NA)), "initiating_event"),
    list(quote(plot_event_tree(plant, "LOCA", initiating_event = "LOSS-OF-FEEDWATER")),
         "initiating_event"))
  skip_if_not_installed("ggplot2")
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = function(e) e)
    label <- deparse(case[[1]])
    expect_s3_class(err, "brackmoor_error")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE, info = label)
    expect_match(conditionMessage(err), "^[a-z_]+\\(\\): ", info = label)
  }
})

test_that("a choice is matched as match.arg() matches it: in full, by a unique prefix, or the default", {
  cooling <- extdata_model("cooling.xml")
  exact <- as.numeric(probability(cooling, method = "table"))
  expect_equal(as.numeric(probability(cooling, method = "tab")), exact)
  expect_equal(as.numeric(probability(cooling)), exact, tolerance = 1e-12)
  expect_error(probability(cooling, method = "x"), "method", class = "brackmoor_bad_argument")
  expect_error(probability(cooling, method = ""), "method", class = "brackmoor_bad_argument")
})

test_that("uncertainty of sequences is refused when its samples cannot fit in memory", {
  plant <- extdata_model("plant.xml")
  # Ten times the machine's memory, whatever the machine.
  paths <- length(plant$event_paths)
  n <- ceiling(10 * memory_room() / sequence_uncertainty_bytes(1, paths))
  skip_if(!is.finite(n) || n > .Machine$integer.max, "the memory free is not known or is huge")
  expect_error(uncertainty(plant, n = n, seed = 1, sequences = TRUE), "memory",
               class = "brackmoor_bad_argument")
})

test_that("ports and browser launching are checked before the explorer starts", {
  cooling <- extdata_model("cooling.xml")
  for (port in list("x", c(8001, 8002), 1e6, 0, -1, 80.5, NA, 65536)) {
    expect_error(explore(cooling, port = port, launch.browser = FALSE), "port",
                 class = "brackmoor_bad_argument", info = deparse(port))
  }
  for (launch in list("x", NA, c(TRUE, FALSE), 1)) {
    expect_error(explore(cooling, port = 8001, launch.browser = launch), "launch.browser",
                 class = "brackmoor_bad_argument", info = deparse(launch))
  }
  expect_identical(check_port("explore", 65535), 65535L)
  expect_null(check_port("explore", NULL))
})
