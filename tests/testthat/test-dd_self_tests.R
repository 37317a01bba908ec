dd_pairs <- function(n, interleaved, max_nodes = 1e6) {
  routine_dd_test_pairs(n, interleaved, max_nodes)
}

# A formula node: operator code, parameter and argument entries, each argument
# written as c(kind, value).
fnode <- function(op, ..., param = 0L) list(op = op, param = param, args = list(...))
node_ref <- function(i) c(0L, i)
var_ref <- function(l) c(1L, l)
id_ref <- function(id) c(2L, id)

AND <- 1L; OR <- 2L; NOT <- 3L; VOTE <- 5L; XOR <- 4L

formula_columns <- function(nodes) {
  args <- lapply(nodes, `[[`, "args")
  n_args <- lengths(args)
  entries <- do.call(rbind, c(list(matrix(integer(), 0, 2)), unlist(args, recursive = FALSE)))
  list(node_op = vapply(nodes, `[[`, 1L, "op"),
       node_param = vapply(nodes, function(n) as.integer(n$param), 1L),
       arg_begin = as.integer(cumsum(n_args) - n_args),
       arg_end = as.integer(cumsum(n_args)),
       arg_kind = as.integer(entries[, 1]),
       arg_value = as.integer(entries[, 2]))
}

dd_formula <- function(cols, n_vars, max_nodes = 1e6, do_collect = FALSE) {
  routine_dd_test_formula(cols$node_op, cols$node_param, cols$arg_begin,
        cols$arg_end, cols$arg_kind, cols$arg_value, as.integer(n_vars), max_nodes,
        do_collect)
}

# Truth table of the formula by plain evaluation: one column per node.
brute_truth <- function(nodes, n_vars) {
  rows <- 2^n_vars
  x <- vapply(seq_len(n_vars) - 1, function(l) bitwAnd(seq_len(rows) - 1, 2^l) > 0,
              logical(rows))
  x <- matrix(x, rows, n_vars)
  value <- matrix(FALSE, rows, length(nodes))
  for (i in seq_along(nodes)) {
    a <- lapply(nodes[[i]]$args, function(e) switch(e[1] + 1, value[, e[2] + 1], x[, e[2] + 1]))
    a <- matrix(as.logical(unlist(a)), nrow = rows)
    op <- nodes[[i]]$op
    value[, i] <- if (op == NOT) {
      !a[, 1]
    } else if (op == VOTE) {
      rowSums(a) >= nodes[[i]]$param
    } else if (ncol(a) == 0) {
      FALSE
    } else if (op == AND) {
      apply(a, 1, all)
    } else if (op == OR) {
      apply(a, 1, any)
    } else {
      rowSums(a) %% 2 == 1
    }
  }
  value
}

test_that("the pairs function is linear interleaved and exponential separated", {
  expect_identical(dd_pairs(0L, TRUE), list(status = "ok", rows = 0, made = 2))
  expect_identical(dd_pairs(3L, TRUE), list(status = "ok", rows = 6, made = 17))
  expect_identical(dd_pairs(3L, FALSE), list(status = "ok", rows = 14, made = 23))
  for (n in 1:7) {
    near <- dd_pairs(n, TRUE)
    far <- dd_pairs(n, FALSE)
    expect_identical(c(near$rows, far$rows), c(2 * n, 2^(n + 1) - 2))
    expect_gte(near$made, near$rows + 2)
    expect_gte(far$made, far$rows + 2)
  }
  expect_identical(dd_pairs(2L, TRUE, 4), list(status = "too many nodes", rows = 4))
  expect_identical(dd_pairs(3L, FALSE, 22)$status, "too many nodes")
  expect_identical(dd_pairs(3L, FALSE, 23)$status, "ok")
  expect_identical(dd_pairs(1L, TRUE, 2.9), list(status = "too many nodes", rows = 2))
  expect_identical(dd_pairs(-4L, TRUE), list(status = "ok", rows = 0, made = 2))
  expect_identical(dd_pairs(2L, TRUE, Inf)$status, "ok")
})

test_that("vote nodes count their arguments", {
  three <- list(var_ref(0), var_ref(1), var_ref(2))
  nodes <- list(
    do.call(fnode, c(list(VOTE, param = 0L), three)),
    do.call(fnode, c(list(VOTE, param = 4L), three)),
    do.call(fnode, c(list(VOTE, param = 1L), three)),
    do.call(fnode, c(list(OR), three)),
    do.call(fnode, c(list(VOTE, param = 3L), three)),
    do.call(fnode, c(list(AND), three)),
    do.call(fnode, c(list(VOTE, param = 2L), three)),
    fnode(VOTE, param = -1L)
  )
  out <- dd_formula(formula_columns(nodes), 3)
  truth <- out$truth
  expect_identical(dim(truth), c(8L, 8L))
  expect_true(all(truth[, 1]) && all(truth[, 8]))
  expect_false(any(truth[, 2]))
  expect_identical(truth[, 3], truth[, 4])
  expect_identical(truth[, 5], truth[, 6])
  expect_identical(truth, brute_truth(nodes, 3))
})

test_that("operators without arguments, constants and later nodes", {
  nodes <- list(
    fnode(AND), fnode(OR), fnode(XOR),
    fnode(AND, id_ref(1L), var_ref(0)),
    fnode(OR, id_ref(0L), node_ref(5L)),  # node 5 is not built yet: false
    fnode(NOT, var_ref(1), var_ref(0)),    # further arguments are ignored
    fnode(7L, var_ref(0), var_ref(1), var_ref(0))
  )
  out <- dd_formula(formula_columns(nodes), 2)
  expect_identical(out$truth[, 1:3], matrix(FALSE, 4, 3))
  expect_identical(out$truth[, 4], c(FALSE, TRUE, FALSE, TRUE))
  expect_identical(out$truth[, 5], rep(FALSE, 4))
  expect_identical(out$truth[, 6], c(TRUE, TRUE, FALSE, FALSE))
  expect_identical(out$truth[, 7], c(FALSE, FALSE, TRUE, TRUE))
})

test_that("no variables give one row in which everything is false", {
  nodes <- list(fnode(NOT, id_ref(0L)), fnode(AND, node_ref(0L), id_ref(1L)))
  out <- dd_formula(formula_columns(nodes), 0)
  expect_identical(out$truth, matrix(TRUE, 1, 2))
  expect_identical(out[c("status", "rows", "made", "freed", "inputs_first")],
                   list(status = "ok", rows = 2, made = 2, freed = 0, inputs_first = TRUE))
})

test_that("random formulas match plain evaluation, with and without collection", {
  set.seed(17)
  for (round in 1:25) {
    n_vars <- sample(1:5, 1)
    nodes <- list()
    for (i in 1:12) {
      n_args <- sample(1:4, 1)
      args <- lapply(seq_len(n_args), function(j) {
        if (i > 1 && runif(1) < 0.5) node_ref(sample(i - 1, 1) - 1L) else var_ref(sample(n_vars, 1) - 1L)
      })
      op <- sample(c(AND, OR, NOT, VOTE, XOR), 1)
      nodes[[i]] <- list(op = op, param = sample(0:(n_args + 1), 1), args = args)
    }
    cols <- formula_columns(nodes)
    kept <- dd_formula(cols, n_vars)
    collected <- dd_formula(cols, n_vars, do_collect = TRUE)
    expect_identical(kept$truth, brute_truth(nodes, n_vars))
    expect_identical(collected$truth, kept$truth)
    expect_identical(collected$made, kept$made)
    expect_identical(collected$rows, collected$made - collected$freed)
    expect_identical(c(kept$freed, kept$rows), c(0, kept$made))
    expect_true(collected$inputs_first && kept$inputs_first)
  }
})

test_that("the node limit ends a formula build", {
  nodes <- list(fnode(AND, var_ref(0), var_ref(1)), fnode(OR, node_ref(0L), var_ref(2)))
  cols <- formula_columns(nodes)
  expect_identical(dd_formula(cols, 3, max_nodes = 4), list(status = "too many nodes", rows = 4))
  expect_identical(dd_formula(cols, 3, max_nodes = 0), list(status = "too many nodes", rows = 2))
  expect_identical(dd_formula(cols, 3, max_nodes = 10)$status, "ok")
})

test_that("malformed self-test input is an error naming the routine", {
  cols <- formula_columns(list(fnode(AND, var_ref(0), var_ref(1))))
  expect_error(dd_pairs(2L, TRUE, -1), "dd_test_pairs_cpp\\(\\): max_nodes")
  expect_error(dd_pairs(2L, TRUE, NaN), "dd_test_pairs_cpp\\(\\): max_nodes")
  expect_error(dd_pairs(NA_integer_, TRUE), "dd_test_pairs_cpp\\(\\): n_pairs")
  expect_error(dd_pairs(.Machine$integer.max, TRUE), "dd_test_pairs_cpp\\(\\): n_pairs")
  expect_error(dd_formula(cols, 2, max_nodes = NA_real_), "dd_test_formula_cpp\\(\\): max_nodes")
  expect_error(dd_formula(cols, 2, max_nodes = -3), "dd_test_formula_cpp\\(\\): max_nodes")
  for (v in list(-1L, 31L, NA_integer_)) {
    expect_error(dd_formula(cols, v), "dd_test_formula_cpp\\(\\): n_vars")
  }
  expect_error(dd_formula(cols, 1), "variable level 1")
  bad <- list(
    list(formula_columns(list(fnode(AND, var_ref(-1L)))), "variable level -1"),
    list(formula_columns(list(fnode(AND, node_ref(1L)))), "names formula node 1"),
    list(formula_columns(list(fnode(AND, node_ref(-1L)))), "names formula node -1"),
    list(formula_columns(list(fnode(NOT))), "NOT node 0 has no argument"),
    list(formula_columns(list(fnode(AND, id_ref(2L)))), "takes node id 2"),
    list(formula_columns(list(fnode(AND, id_ref(-5L)))), "takes node id -5"),
    list(modifyList(cols, list(arg_end = 5L)), "outside arg_kind and arg_value"),
    list(modifyList(cols, list(arg_begin = -1L)), "outside arg_kind and arg_value"),
    list(modifyList(cols, list(arg_value = 0L)), "outside arg_kind and arg_value"),
    list(modifyList(cols, list(arg_begin = NA_integer_)), "must not be NA"),
    list(modifyList(cols, list(node_param = integer())), "need an entry for each")
  )
  for (case in bad) {
    expect_error(dd_formula(case[[1]], 2), paste0("dd_test_formula_cpp\\(\\): .*", case[[2]]))
  }
  # An id made earlier in the same build may be taken directly.
  ok <- formula_columns(list(fnode(AND, var_ref(0)), fnode(OR, id_ref(2L), var_ref(1))))
  expect_identical(dd_formula(ok, 2)$truth[, 2], c(FALSE, TRUE, TRUE, TRUE))
})
