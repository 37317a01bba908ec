# Cases for the nine registered routines, through their R wrappers: valid
# arguments made from a random tree or family, then none, one or two of
# them mutated (type, length, content). The oracle for routines accepts a
# value, an error raised by the routine (a C++ exception turned into an R
# error, class C++Error, which includes Rcpp's conversion errors) or a
# condition of the package; anything else, and any crash or hang, fails.

routine_targets <- list(
  routine_cutsets_dd = function() {
    g <- coherent_gate_table()
    routine_case("routine_cutsets_dd", list(g$type, g$child, g$child_begin, g$child_end,
      g$child_is_gate, g$order, g$event_names, pick(list(0L, 1L, 2L, 5L)), 1e5, 1e6, coin()))
  },
  routine_cutsets_bottomup = function() {
    g <- coherent_gate_table()
    routine_case("routine_cutsets_bottomup", list(g$type, g$child, g$child_begin, g$child_end,
      g$child_is_gate, g$order, g$event_names, g$gate_names, pick(list(0L, 1L, 3L)), 1e5))
  },
  routine_mocus = function() {
    m <- as_mocus_input(fault_tree_quietly(random_gates(kinds = c("or", "and", "atleast"))))
    routine_case("routine_mocus", list(m$gate_id, m$gate_type, m$child_id, m$child_begin,
                                       m$child_end, m$top_id))
  },
  routine_absorb = function() {
    f <- random_family()
    routine_case("routine_absorb", list(f$events, f$sizes, f$n_events))
  },
  routine_absorb_strings = function() {
    f <- random_family()
    routine_case("routine_absorb_strings", list(f$events, f$sizes, f$n_events,
                                                seq_len(f$n_events), paste0("E", seq_len(f$n_events))))
  },
  routine_prob_direct = function() {
    gates <- random_gates(kinds = c("or", "and", "atleast", "not", "xor"))
    expr <- gates_expression(gates)
    events <- setdiff(all.vars(expr), vapply(gates, `[[`, "", "name"))
    probs <- matrix(stats::runif(2L * length(events)), 2L)
    routine_case("routine_prob_direct", list(if (coin(0.2)) mutate_value(expr) else expr,
                                             events, probs, 1e5, pick(c("split", "table")), 1e6))
  },
  routine_quantify_prob = function() {
    n <- sample(0:4, 1L)
    truth <- matrix(sample(0:1, n * 2^n, replace = TRUE), 2^n, n)
    routine_case("routine_quantify_prob", list(matrix(stats::runif(2L * n), 2L, n), truth,
                                               sample(c(TRUE, FALSE), 2^n, replace = TRUE)))
  },
  routine_dd_test_pairs = function() {
    routine_case("routine_dd_test_pairs", list(sample(1:12, 1L), coin(), 1e5))
  },
  routine_dd_test_formula = function() {
    # Nodes in order, each over variables and earlier nodes: op 1 and, 2 or,
    # 3 not, 4 xor, 5 vote; an argument is (0, node) or (1, variable).
    n_vars <- sample(1:6, 1L)
    n_nodes <- sample(1:6, 1L)
    op <- sample(1:5, n_nodes, replace = TRUE)
    n_args <- ifelse(op == 3L, 1L, sample(1:3, n_nodes, replace = TRUE))
    kind <- integer()
    value <- integer()
    for (i in seq_len(n_nodes)) {
      k <- if (i > 1L) sample(0:1, n_args[i], replace = TRUE) else rep(1L, n_args[i])
      v <- ifelse(k == 0L, sample.int(max(1L, i - 1L), n_args[i], replace = TRUE) - 1L,
                  sample.int(n_vars, n_args[i], replace = TRUE) - 1L)
      kind <- c(kind, k)
      value <- c(value, v)
    }
    param <- ifelse(op == 5L, vapply(n_args, function(n) sample.int(n, 1L), 1L), 0L)
    routine_case("routine_dd_test_formula", list(op, as.integer(param),
      as.integer(cumsum(n_args) - n_args), as.integer(cumsum(n_args)), kind, value, n_vars, 1e5,
      coin()))
  }
)

routine_case <- function(name, args) {
  list(target = name, level = "routine", fn = name, args = mutate_args(args, sample(0:2, 1L)))
}

fault_tree_quietly <- function(gates) {
  suppressWarnings(do.call(fault_tree, gates_formulas(gates, 0)))
}

coherent_gate_table <- function() {
  as_gate_table(fault_tree_quietly(random_gates(kinds = c("or", "and", "atleast"))))
}

random_family <- function() {
  n_events <- sample(1:70, 1L)
  sizes <- sample(0:5, sample(0:15, 1L), replace = TRUE)
  list(events = sample.int(n_events, sum(sizes), replace = TRUE), sizes = sizes,
       n_events = n_events)
}
