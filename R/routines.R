# The native module's nine routines, one thin R function each. This is the only
# file that calls .Call; the symbols are the registered routines themselves
# (useDynLib(brackmoor, .registration = TRUE) binds them in the namespace), so
# no routine is looked up by a string name. Each function takes the routine's
# arguments in the routine's order and passes them on unchanged (the routine
# converts them); callers prepare the types noted here.

# Calls a routine and leaves R's random-number state as it found it. The
# routines' call frame fetches and stores the state on every call, which
# creates .Random.seed when it did not exist yet; a call that draws no random
# numbers must not change what the caller's next draw gives.
call_routine <- function(routine, ...) {
  env <- globalenv()
  had_seed <- exists(".Random.seed", envir = env, inherits = FALSE)
  if (had_seed) seed <- get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had_seed) {
    assign(".Random.seed", seed, envir = env)
  } else if (exists(".Random.seed", envir = env, inherits = FALSE)) {
    rm(".Random.seed", envir = env)
  })
  # An engine that cannot get memory throws std::bad_alloc (or, for a size
  # past what a vector can hold, std::length_error); that is a limit reached,
  # as the package's limits are, only one the caller did not set.
  # An R error raised while the engine asked R about Ctrl-C (a time limit
  # of setTimeLimit() that expired) ends the computation as that error.
  tryCatch(.Call(routine, ...),
           "std::bad_alloc" = stop_out_of_memory, "std::length_error" = stop_out_of_memory,
           r_error_while_polling = stop_time_limit)
}

stop_time_limit <- function(e) {
  stop_brackmoor("limit", sprintf(paste(
    "%s while the engine ran (a limit set by setTimeLimit()); nothing was computed.",
    "Raise the time limit, or set lower limits of the engine so that it stops sooner."),
    conditionMessage(e)),
    list(status = "time limit", argument = NA_character_, value = NA_real_))
}

stop_out_of_memory <- function(e) {
  stop_brackmoor("limit", sprintf(paste(
    "out of memory: the engine could not get the memory it needed (%s). Set lower limits",
    "(max_sets, max_nodes, max_splits, max_memory) or max_order, so that the computation",
    "stops with a brackmoor_limit error before memory runs out."), class(e)[1L]),
    list(status = "out of memory", argument = NA_character_, value = NA_real_))
}

# Minimal sets of a family. events: integer, the 1-based event numbers of all
# sets, set after set; sizes: integer, entries per set; n_events: one integer,
# the largest valid event number. Returns a list of integer vectors, by size,
# then by position in the input.
routine_absorb <- function(events, sizes, n_events) {
  call_routine(`_brackmoor_absorb_cpp_impl`, events, sizes, n_events)
}

# As routine_absorb, each minimal set returned as its event names joined by
# "*"; rank (integer, 1-based place of each event in the output order) and
# names (character) have one entry per event.
routine_absorb_strings <- function(events, sizes, n_events, rank, names) {
  call_routine(`_brackmoor_absorb_strings_cpp`, events, sizes, n_events, rank, names)
}

# Minimal cut sets by the bottom-up engine, from a gate table (as_gate_table()):
# integer type (1 = OR, else AND), child, child_begin, child_end (0-based),
# logical child_is_gate, integer order (top gate last), character event_names
# and gate_names, one integer max_order (0 = none), one double max_sets.
# Returns "a*b" strings, or list(status, gate, limit) at the set limit.
routine_cutsets_bottomup <- function(type, child, child_begin, child_end, child_is_gate,
                                     order, event_names, gate_names, max_order, max_sets) {
  call_routine(`_brackmoor_cutsets_bottomup_cpp`, type, child, child_begin, child_end,
               child_is_gate, order, event_names, gate_names, max_order, max_sets)
}

# Minimal cut sets by decision diagrams, the same gate table without gate
# names, then one integer max_order, doubles max_sets and max_nodes and one
# logical counts_only. Returns "a*b" strings, list(order, n) when counting,
# list(status = "too many sets", total) or list(status = "too many nodes").
routine_cutsets_dd <- function(type, child, child_begin, child_end, child_is_gate, order,
                               event_names, max_order, max_sets, max_nodes, counts_only) {
  call_routine(`_brackmoor_cutsets_dd_cpp`, type, child, child_begin, child_end,
               child_is_gate, order, event_names, max_order, max_sets, max_nodes,
               counts_only)
}

# Top-down expansion (MOCUS), unminimised, over identifiers chosen by the
# caller (as_mocus_input()): integer gate_id, gate_type (0 = AND, else OR),
# child_id, child_begin, child_end (0-based), one integer top_id. A child that
# is no gate is an event. Returns a list of integer vectors of event ids.
routine_mocus <- function(gate_id, gate_type, child_id, child_begin, child_end, top_id) {
  call_routine(`_brackmoor_mocus_cpp_impl`, gate_id, gate_type, child_id, child_begin,
               child_end, top_id)
}

# Exact probability of the R expression `expr` (a call or symbol) over the
# events event_names (character), the columns of the double matrix probs (one
# row per case); one double max_splits, method "split" or "table", one double
# max_nodes. Returns list(status, prob, ...) with the limit's figures.
routine_prob_direct <- function(expr, event_names, probs, max_splits, method, max_nodes) {
  call_routine(`_brackmoor_prob_direct_cpp_impl`, expr, event_names, probs, max_splits,
               method, max_nodes)
}

# Top-event probability from a truth table: probs (double matrix, one row per
# case), truth_events (integer matrix of 0-based columns of probs, one row per
# state), failure_rows (logical, whether the top event occurs in each state).
# Returns one probability per row of probs.
routine_quantify_prob <- function(probs, truth_events, failure_rows) {
  call_routine(`_brackmoor_quantify_prob_cpp_impl`, probs, truth_events, failure_rows)
}

# Self-test of the diagram node table over n paired variables: one integer n,
# one logical interleaved, one double max_nodes. Returns a named list.
routine_dd_test_pairs <- function(n, interleaved, max_nodes) {
  call_routine(`_brackmoor_dd_test_pairs_cpp`, n, interleaved, max_nodes)
}

# Self-test of the node table on a formula in columns: six integer vectors
# (node_op, node_param, arg_begin, arg_end, arg_kind, arg_value), one integer
# n_vars, one double max_nodes, one logical collect. Returns a named list.
routine_dd_test_formula <- function(node_op, node_param, arg_begin, arg_end, arg_kind,
                                    arg_value, n_vars, max_nodes, collect) {
  call_routine(`_brackmoor_dd_test_formula_cpp`, node_op, node_param, arg_begin, arg_end,
               arg_kind, arg_value, n_vars, max_nodes, collect)
}
