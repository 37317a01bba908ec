# Shared by the fault-tree tests: the real trees, when present (aralia_dir()
# comes with the analyses' helpers), and three independent ways of evaluating
# a tree on rows of event states.

aralia_trees <- function() {
  dir <- aralia_dir()
  files <- list.files(dir, pattern = "\\.xml$")
  trees <- sub("\\.xml$", "", files[!grepl("-p\\.xml$", files)])
  stats::setNames(file.path(dir, paste0(trees, ".xml")), trees)
}

# Random event states: one row per sample, one column per event; `p` is the
# chance of an event being true, one value for all rows or one per row.
random_states <- function(events, n = 200L, p = 0.5) {
  x <- matrix(stats::runif(n * length(events)) < p, n, length(events))
  colnames(x) <- events
  x
}

# Top-event value per row, reading the gate table row by row.
eval_gate_table <- function(g, x) {
  value <- matrix(NA, nrow(x), length(g$type))
  for (r in g$order) {
    k <- seq_len(g$child_end[r + 1L] - g$child_begin[r + 1L]) + g$child_begin[r + 1L]
    cols <- lapply(k, function(j) {
      if (g$child_is_gate[j]) value[, g$child[j] + 1L] else x[, g$child[j] + 1L]
    })
    v <- if (g$type[r + 1L] == 1L) Reduce(`|`, cols, FALSE) else Reduce(`&`, cols, TRUE)
    value[, r + 1L] <- rep_len(v, nrow(x))
  }
  value[, utils::tail(g$order, 1L) + 1L]
}

# Top-event value per row, evaluating the expression with Boolean operators.
eval_expression <- function(e, x) {
  env <- new.env(parent = baseenv())
  for (i in seq_along(e$event_names)) assign(e$event_names[i], x[, i], envir = env)
  env$`+` <- function(a, b) as.logical(a) | as.logical(b)
  env$`*` <- function(a, b) as.logical(a) & as.logical(b)
  env$not <- function(a) !as.logical(a)
  env$xor <- function(a, b) xor(as.logical(a), as.logical(b))
  env$vote <- function(k, ...) rowSums(cbind(...)) >= k
  rep_len(as.logical(eval(e$expr, env)), nrow(x))
}

# Top-event value per row from cut sets of event identifiers (1-based columns).
eval_cut_sets <- function(sets, x) {
  Reduce(`|`, lapply(sets, function(s) apply(x[, s, drop = FALSE], 1L, all)),
         rep(FALSE, nrow(x)))
}

mocus_of <- function(tree) {
  m <- as_mocus_input(tree)
  routine_mocus(m$gate_id, m$gate_type, m$child_id, m$child_begin,
        m$child_end, m$top_id)
}

# Gate-table invariants the engines rely on.
expect_well_formed_gate_table <- function(g) {
  n <- length(g$type)
  L <- length(g$child)
  expect_true(is.integer(g$type) && is.integer(g$child) && is.integer(g$order))
  expect_identical(length(g$child_begin), n)
  expect_identical(length(g$child_end), n)
  expect_identical(length(g$gate_names), n)
  expect_identical(length(g$child_is_gate), L)
  expect_true(all(g$type %in% 1:2))
  expect_false(anyNA(g$child_is_gate))
  expect_true(all(g$child_begin >= 0L & g$child_begin <= g$child_end & g$child_end <= L))
  gate_child <- g$child[g$child_is_gate]
  expect_true(all(gate_child >= 0L & gate_child < n))
  event_child <- g$child[!g$child_is_gate]
  expect_true(all(event_child >= 0L & event_child < length(g$event_names)))
  expect_true(length(g$order) >= 1L && all(g$order >= 0L & g$order < n))
  expect_false(anyDuplicated(g$order) > 0L)
  # Every gate child comes earlier in the order, so the gates form no cycle.
  position <- rep(NA_integer_, n)
  position[g$order + 1L] <- seq_along(g$order)
  for (r in g$order) {
    k <- seq_len(g$child_end[r + 1L] - g$child_begin[r + 1L]) + g$child_begin[r + 1L]
    kids <- g$child[k][g$child_is_gate[k]]
    if (!all(!is.na(position[kids + 1L]) & position[kids + 1L] < position[r + 1L])) {
      fail(paste("gate row", r, "comes before one of its gate children"))
    }
  }
  succeed()
}
