# Cases for drawn MEF models (models.R, event_trees.R), hostile files,
# memory against the limits, time limits and future plans. The child runs
# them with the functions of child_models.R and child_event_trees.R.

model_targets <- list(
  event_tree_model = function() {
    model <- random_event_tree_model()
    used <- et_used_events(model)
    p <- if (coin(0.3) && length(used)) {
      stats::setNames(round(stats::runif(length(used), 0.05, 0.6), 3), used)
    }
    list(target = "event_tree_model", level = "user", fn = "fuzz_event_tree_model",
         args = list(model = model, text = event_tree_model_text(model), p = p))
  },
  event_tree_fault = function() {
    mutant <- et_mutation(random_event_tree_model())
    list(target = "event_tree_fault", level = "user", fn = "fuzz_event_tree_mutant",
         args = list(text = event_tree_model_text(mutant$model), kind = mutant$kind))
  },
  event_tree_depth = function() {
    kind <- pick(c("blocks", "ifs", "tests", "forks", "rules", "branches", "doubling"))
    depth <- if (kind == "doubling") sample(8:40, 1L) else sample(100:400, 1L)
    list(target = "event_tree_depth", level = "user", fn = "fuzz_deep_event_tree",
         args = list(text = deep_event_tree_text(kind, depth), kind = kind, depth = depth))
  },
  mef_model = function() {
    model <- random_model()
    files <- lapply(model_files(model), encoded_file)
    mission_time <- if (coin(0.5)) pick(c(1, 24, 100, 8760)) else NULL
    list(target = "mef_model", level = "user", fn = "fuzz_model",
         args = list(model = model, files = files, mission_time = mission_time,
                     extras = model_extras(model)))
  },
  hostile_file = function() {
    list(target = "hostile_file", level = "user", fn = "fuzz_hostile_file",
         args = list(bytes = hostile_file(), gz = coin(0.2)))
  },
  memory_limit = function() {
    case <- pick(memory_cases)
    list(target = "memory_limit", level = "user", fn = "fuzz_memory_limit",
         args = list(setup = case$setup, call = case$call, bytes = case$bytes))
  },
  time_limit = function() {
    case <- pick(memory_cases)
    list(target = "time_limit", level = "user", fn = "fuzz_time_limit",
         args = list(setup = case$setup,
                     call = gsub("max_(nodes|splits|sets) = [0-9e]+", "max_\\1 = Inf", case$call),
                     seconds = pick(c(0.2, 0.5, 1))))
  },
  future_plan = function() {
    gates <- random_gates(kinds = c("or", "and", "atleast"))
    events <- unique(unlist(lapply(gates, `[[`, "inputs")))
    events <- events[!startsWith(events, "G")]
    list(target = "future_plan", level = "user", fn = "fuzz_future_plan",
         args = list(formulas = gates_formulas(gates, 0),
                     p = stats::setNames(stats::runif(length(events)), events),
                     plan = pick(c("sequential", "multicore")), seed = sample.int(1000, 1L)))
  }
)

# Arguments of the other analyses of a model: times, a house override, a
# distributions table (valid or with one thing wrong), sample counts,
# cutoffs, picks of cut sets.
model_extras <- function(model) {
  events <- names(model$events)
  house <- if (length(model$house) && coin(0.5)) !model$house else NULL
  distributions <- if (coin(0.5) && length(events)) {
    e <- sample(events, sample.int(length(events), 1L))
    d <- data.frame(event = e, distribution = "lognormal", mean = 0.01, ef = 3)
    if (coin(0.3)) d[[pick(c("ef", "mean", "sd", "distribution", "event"))]] <-
      pick(list(Inf, -1, NA, "weird", 0))
    d
  }
  list(time = sort(unique(pick(list(c(1, 10), 8760, c(24, 720, 8760), 0)))),
       house = house, distributions = distributions,
       n = pick(list(1, 20, 200, 0, -1, NA)), method = pick(c("monte-carlo", "lhs")),
       times = pick(list(c(1, 100, 1000), 10, numeric(), c(-1, 2), NA)),
       cutoff = pick(list(0, 1e-6, 1e-3, 1, -1, NA)), max_order = pick(list(Inf, 1, 2, 3)),
       pick = pick(list(1, 1:2, -1, c(1, 1), NA, 1e6, "x", TRUE)))
}

# Analyses run under a limit, with the memory the limit grants: a diagram
# node 64 bytes, a split 1 kB (plus the 8 MiB any computation may take),
# a set of the bottom-up engine over 40 events 128 bytes.
memory_cases <- list(
  list(setup = paste(
         "x <- paste0('x', 1:30); y <- paste0('y', 1:30);",
         "tree <- brackmoor::fault_tree(stats::as.formula('TOP ~ K * P'),",
         "stats::as.formula(paste('K ~', paste(c(x, y), collapse = ' + '))),",
         "stats::as.formula(paste('P ~', paste(x, y, sep = ' * ', collapse = ' + '))))"),
       call = "brackmoor::cut_set_counts(tree, method = 'bdd', max_nodes = 3e5)",
       bytes = 3e5 * 64),
  list(setup = paste(
         "set.seed(1); names <- paste0('x', 1:60);",
         "lit <- function() { v <- as.name(sample(names, 1)); if (runif(1) < 0.5) call('not', v) else v };",
         "sums <- replicate(150, call('+', call('+', lit(), lit()), lit()), simplify = FALSE);",
         "expr <- Reduce(function(a, b) call('*', a, b), sums);",
         "p <- stats::setNames(rep(0.5, 60), names)"),
       call = "brackmoor::probability(expr, p, method = 'split', max_splits = 2e4)",
       bytes = 2e4 * 1000 + 8 * 2^20),
  list(setup = paste("tree <- brackmoor::fault_tree(stats::as.formula(paste('TOP ~ vote(20,',",
                     "paste0('e', 1:40, collapse = ', '), ')')))"),
       call = "brackmoor::cut_sets(tree, method = 'bottom-up', max_sets = 1e5)",
       bytes = 1e5 * 128))
