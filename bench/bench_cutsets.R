# Time and peak memory of the cut-set engines, one child R process per case so
# that each peak is the case's own (VmHWM of the child, from /proc).
#
#   Rscript bench/bench_cutsets.R            all cases, printed as a table
#   source("bench/bench_cutsets.R"); bench_cutsets(cases = generated_cases())
#
# Run from the repository root after `make install` (the package in ./lib).
# The real trees are read from ../shared/aralia or BRACKMOOR_ARALIA.

# The children run this very file; when it is sourced by another script, the
# running script is not this file, so fall back to its place in the checkout.
bench_file <- local({
  arg <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  normalizePath(if (length(arg) && basename(arg[1]) == "bench_cutsets.R") arg[1]
                else file.path("bench", "bench_cutsets.R"))
})

# Each method takes a gate table and the limits, and returns what its routine
# returns: a character vector of cut sets, a list whose first element is the
# status of a limit, or (counts only) a list of orders and counts.
bdd_max_nodes <- 1e7  # a blow-up ends in seconds with "too many nodes"
cutset_methods <- list(
  "bottom-up" = function(g, max_order, max_sets) {
    brackmoor:::routine_cutsets_bottomup(g$type, g$child, g$child_begin, g$child_end,
          g$child_is_gate, g$order, g$event_names, g$gate_names, as.integer(max_order),
          as.numeric(max_sets))
  },
  "bdd" = function(g, max_order, max_sets) {
    brackmoor:::routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end,
          g$child_is_gate, g$order, g$event_names, as.integer(max_order),
          as.numeric(max_sets), bdd_max_nodes, FALSE)
  },
  "bdd counts" = function(g, max_order, max_sets) {
    brackmoor:::routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end,
          g$child_is_gate, g$order, g$event_names, as.integer(max_order),
          as.numeric(max_sets), bdd_max_nodes, TRUE)
  },
  # Top-down expansion, then absorption and the order limit.
  "mocus" = function(g, max_order, max_sets) {
    m <- mocus_input(g)
    sets <- brackmoor:::routine_mocus(m$gate_id, m$gate_type, m$child_id,
                  m$child_begin, m$child_end, m$top_id)
    if (max_order > 0) sets <- sets[lengths(sets) <= max_order]
    n_events <- length(g$event_names)
    brackmoor:::routine_absorb_strings(as.integer(unlist(sets)), lengths(sets),
          n_events, seq_len(n_events), g$event_names)
  }
)

# The same tree in the identifier form of the top-down expansion: event i is
# identifier i, gate row r is identifier n_events + r + 1.
mocus_input <- function(g) {
  n_events <- length(g$event_names)
  ids <- ifelse(g$child_is_gate, g$child + n_events + 1L, g$child + 1L)
  list(gate_id = n_events + seq_along(g$type), gate_type = as.integer(g$type == 1L),
       child_id = as.integer(ids), child_begin = g$child_begin, child_end = g$child_end,
       top_id = n_events + g$order[length(g$order)] + 1L)
}

aralia_folder <- function() {
  dir <- Sys.getenv("BRACKMOOR_ARALIA", file.path("..", "shared", "aralia"))
  if (dir.exists(dir)) normalizePath(dir) else NULL
}

# Gate tables made by a rule, growing with `size`:
# - "and_of_ors": AND of `size` OR gates over two events each, 2^size cut sets;
# - "layered": a random DAG of `size` gates over `size` events, AND and OR
#   levels alternating, each gate taking 2 to 4 inputs among events and the
#   gates of the level below, so gates are shared.
generated_table <- function(kind, size, seed = 1L) {
  set.seed(seed)
  rows <- list()
  add <- function(type, kids_gate, kids) {
    rows[[length(rows) + 1L]] <<- list(type = type, is_gate = kids_gate, child = kids)
    length(rows) - 1L
  }
  n_events <- 0L
  if (kind == "and_of_ors") {
    ors <- vapply(seq_len(size), function(i) add(1L, c(FALSE, FALSE), 2L * i - 2:1), 0L)
    add(2L, rep(TRUE, size), ors)
    n_events <- 2L * size
  } else if (kind == "layered") {
    n_events <- size
    below <- integer()
    level <- 0L
    made <- 0L
    while (made < size - 1L) {
      width <- min(max(2L, size %/% 8L), size - 1L - made)
      type <- if (level %% 2L == 0L) 1L else 2L
      this <- vapply(seq_len(width), function(i) {
        n_kids <- sample(2:4, 1)
        use_gate <- length(below) > 0 & stats::runif(n_kids) < 0.5
        kids <- ifelse(use_gate, below[sample.int(max(length(below), 1L), n_kids, TRUE)],
                       sample.int(n_events, n_kids, TRUE) - 1L)
        add(type, use_gate, as.integer(kids))
      }, 0L)
      made <- made + width
      below <- this
      level <- level + 1L
    }
    add(if (level %% 2L == 0L) 1L else 2L, rep(TRUE, length(below)), below)
  } else {
    stop("unknown generated tree kind: ", kind)
  }
  kids <- lapply(rows, `[[`, "child")
  ends <- cumsum(lengths(kids))
  list(type = vapply(rows, `[[`, 0L, "type"),
       child = as.integer(unlist(kids)),
       child_begin = as.integer(ends - lengths(kids)),
       child_end = as.integer(ends),
       child_is_gate = as.logical(unlist(lapply(rows, `[[`, "is_gate"))),
       order = seq_along(rows) - 1L,
       event_names = paste0("e", seq_len(n_events)),
       gate_names = paste0("g", seq_along(rows)))
}

# A case names its tree as "generated:<kind>:<size>" or "aralia:<tree>".
case_table <- function(tree) {
  parts <- strsplit(tree, ":", fixed = TRUE)[[1]]
  if (parts[1] == "generated") return(generated_table(parts[2], as.integer(parts[3])))
  ns <- asNamespace("brackmoor")
  ns$as_gate_table(ns$read_mef(file.path(aralia_folder(), paste0(parts[2], ".xml")),
                                 undefined = "basic-event"))
}

generated_cases <- function() {
  rbind(data.frame(tree = paste0("generated:and_of_ors:", c(10L, 14L, 18L)), max_order = 0L),
        data.frame(tree = paste0("generated:layered:", c(200L, 800L, 3200L, 12800L)),
                   max_order = 6L))
}

# Far too many cut sets to list: only the diagram engine's counts answer.
counted_cases <- function() {
  cases <- data.frame(tree = paste0("generated:and_of_ors:", c(40L, 60L)), max_order = 0L)
  if (!is.null(aralia_folder())) {
    cases <- rbind(cases, data.frame(tree = "aralia:isp9602", max_order = 0L))
  }
  cases
}

# The coherent aralia trees, each under the order limit that keeps its listing
# near a million sets.
aralia_cases <- function() {
  dir <- aralia_folder()
  if (is.null(dir)) return(data.frame(tree = character(), max_order = integer()))
  expected <- utils::read.delim(file.path(dir, "expected.tsv"), stringsAsFactors = FALSE)
  expected <- expected[expected$coherent, ]
  data.frame(tree = paste0("aralia:", expected$tree),
             max_order = as.integer(expected$list_order_limit))
}

# Runs one case `reps` times in this process and returns the figures (median
# seconds) as one line of text.
run_one <- function(tree, method, max_order, max_sets, reps = 1L) {
  suppressPackageStartupMessages(library(brackmoor))
  g <- case_table(tree)
  run <- cutset_methods[[method]]
  base <- peak_kb()
  result <- NULL
  seconds <- stats::median(vapply(seq_len(if (is.na(reps)) 1L else max(1L, reps)), function(i) {
    system.time(result <<- run(g, max_order, max_sets))[["elapsed"]]
  }, 0))
  counted <- is.list(result) && is.null(result$status)
  status <- if (counted) "ok (counted)" else if (is.list(result)) result$status else "ok"
  n <- if (counted) sum(result$n) else if (is.list(result)) NA else length(result)
  paste(seconds, base, peak_kb(), format(n, scientific = FALSE), gsub(" ", "_", status))
}

peak_kb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("^VmHWM:\\s*(\\d+) kB$", "\\1", grep("^VmHWM:", status, value = TRUE)))
}

# One row per case and method: seconds of the routine call alone, peak memory
# of the child process (MB) and the part of it above the peak before the call,
# the number of cut sets (NA on a limit) and the status.
# Each child runs under a memory cap (`memory_gb`) and a time limit, so that a
# blow-up (the top-down expansion on a large tree) ends as "failed".
bench_cutsets <- function(cases = rbind(generated_cases(), aralia_cases()),
                          methods = names(cutset_methods), max_sets = 1e7, reps = 1L,
                          timeout = 600, memory_gb = 8) {
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  rows <- list()
  for (i in seq_len(nrow(cases))) {
    for (method in methods) {
      command <- paste(
        sprintf("ulimit -v %d;", as.integer(memory_gb * 1024^2)),
        shQuote(file.path(R.home("bin"), "Rscript")), shQuote(bench_file), "--one",
        shQuote(cases$tree[i]), shQuote(method), cases$max_order[i], max_sets, reps)
      out <- suppressWarnings(system2("bash", c("-c", shQuote(command)), stdout = TRUE,
                                      stderr = FALSE, env = paste0("R_LIBS=", shQuote(libs)),
                                      timeout = timeout))
      fig <- strsplit(utils::tail(c("NA NA NA NA failed", out), 1), " ")[[1]]
      rows[[length(rows) + 1L]] <- data.frame(
        tree = cases$tree[i], method = method, max_order = cases$max_order[i],
        seconds = as.numeric(fig[1]), peak_mb = round(as.numeric(fig[3]) / 1024, 1),
        engine_mb = round((as.numeric(fig[3]) - as.numeric(fig[2])) / 1024, 1),
        n_cut_sets = as.numeric(fig[4]), status = gsub("_", " ", fig[5]))
    }
  }
  do.call(rbind, rows)
}

if (!interactive() && identical(sys.nframe(), 0L)) {
  args <- commandArgs(TRUE)
  if (length(args) >= 1 && args[1] == "--one") {
    .libPaths(c(strsplit(Sys.getenv("R_LIBS"), .Platform$path.sep)[[1]], .libPaths()))
    cat(run_one(args[2], args[3], as.integer(args[4]), as.numeric(args[5]),
                as.integer(args[6])), "\n")
  } else {
    .libPaths(c(normalizePath("lib", mustWork = FALSE), .libPaths()))
    options(width = 200)
    print(bench_cutsets(), row.names = FALSE)
    print(bench_cutsets(cases = counted_cases(), methods = "bdd counts"), row.names = FALSE)
  }
}
