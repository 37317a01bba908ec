# Inputs of the native routines, made from a fault tree in its analysis form
# (analysis_tree()). Every conversion is one loop over the node table, which
# lists each node after the nodes it uses, so no conversion recurses along
# the depth of the tree.

# The gate table of the cut-set routines: gate rows in evaluation order (each
# after its gate children, top gate last), every index 0-based. An at-least
# gate becomes the rows of vote(k; x_i..x_n) = x_i * vote(k-1; x_i+1..x_n) +
# vote(k; x_i+1..x_n), one row per (threshold, position) pair that the
# recursion reaches; its extra rows are named "G@k,i" (and "G@k,i*" for the
# product term). A table made already (class "gate_table", as the chained
# tables of a cut-off listing) is returned as it is.
as_gate_table <- function(tree, what = "cut_sets") {
  if (inherits(tree, "gate_table")) return(tree)
  tree <- analysis_tree(check_tree(tree, what))
  nodes <- split_wide_gates(check_coherent(tree$nodes, what))
  if (all(nodes$op %in% c("and", "or"))) return(and_or_gate_table(nodes, tree$events))
  rows <- new_gate_rows()
  row_of <- integer(length(nodes$op))
  for (v in seq_along(nodes$op)) {
    a <- nodes$args[[v]]
    is_gate <- a > 0L
    idx <- ifelse(is_gate, row_of[pmax(a, 1L)], -a - 1L)
    name <- nodes$name[v]
    row_of[v] <- switch(nodes$op[v],
      or = add_gate_row(rows, 1L, is_gate, idx, name),
      and = add_gate_row(rows, 2L, is_gate, idx, name),
      true = add_gate_row(rows, 2L, logical(), integer(), name),
      false = add_gate_row(rows, 1L, logical(), integer(), name),
      atleast = add_vote_rows(rows, nodes$k[v], is_gate, idx, name))
  }
  rows <- rows$columns()
  ends <- cumsum(rows$n_children)
  list(type = as.integer(rows$type),
       child = as.integer(rows$child),
       child_begin = as.integer(ends - rows$n_children),
       child_end = as.integer(ends),
       child_is_gate = as.logical(rows$child_gate),
       order = seq_along(rows$type) - 1L,
       event_names = tree$events,
       gate_names = rows$name)
}

# The gate table of a node table of and/or nodes only: one row per node, in
# the nodes' order, so it is made in whole-vector steps (the closures of
# non-coherent trees have hundreds of thousands of such nodes).
and_or_gate_table <- function(nodes, events) {
  children <- nodes$args
  flat <- unlist(children, use.names = FALSE)
  ends <- cumsum(lengths(children))
  list(type = ifelse(nodes$op == "or", 1L, 2L),
       child = as.integer(ifelse(flat > 0L, flat - 1L, -flat - 1L)),
       child_begin = as.integer(ends - lengths(children)),
       child_end = as.integer(ends),
       child_is_gate = flat > 0L,
       order = seq_along(nodes$op) - 1L,
       event_names = events,
       gate_names = nodes$name)
}

# Rows of a gate table under construction, appended in blocks of rows whose
# children are flat vectors (with a count per row); the blocks are joined
# once, when the columns are asked for, so adding rows costs time in the
# rows added.
new_gate_rows <- function() {
  n <- 0L
  blocks <- list()
  n_blocks <- 0L
  # Appends rows given as columns: `n_children` children per row, listed in
  # `idx` and `is_gate` row after row. Returns their 0-based indices.
  add_block <- function(row_types, n_children, is_gate, idx, row_names) {
    n_blocks <<- n_blocks + 1L
    blocks[[n_blocks]] <<- list(type = row_types, n_children = n_children, child = idx,
                                child_gate = is_gate, name = row_names)
    at <- n + seq_along(row_types) - 1L
    n <<- n + length(row_types)
    at
  }
  add <- function(row_type, is_gate, idx, row_name) {
    add_block(row_type, length(idx), is_gate, idx, row_name)
  }
  count <- function() n
  columns <- function() {
    column <- function(field) unlist(lapply(blocks, `[[`, field), use.names = FALSE)
    list(type = column("type"), n_children = column("n_children"), child = column("child"),
         child_gate = column("child_gate"), name = column("name"))
  }
  list(add = add, add_block = add_block, count = count, columns = columns)
}

# Appends a row; returns its 0-based index.
add_gate_row <- function(rows, type, is_gate, idx, name) rows$add(type, is_gate, idx, name)

# Adds the rows of vote(k; x_1..x_n) and returns the row of the whole gate.
# States (kk, i) stand for vote(kk; x_i..x_n); a first pass marks the states
# the recursion reaches, a second builds them from the last position
# backwards so that every row follows the rows it uses. The states of one
# position are made in whole-vector steps: for each threshold in increasing
# order, its product row (when kk > 1) and then its sum row (when inputs
# remain after x_i).
add_vote_rows <- function(rows, k, is_gate, idx, name) {
  n <- length(idx)
  needed <- matrix(FALSE, k, n)
  needed[k, 1L] <- TRUE
  for (i in seq_len(n - 1L)) {
    kk <- which(needed[, i])
    left <- n - i + 1L
    needed[kk[kk > 1L] - 1L, i + 1L] <- TRUE
    needed[kk[kk < left], i + 1L] <- TRUE
  }
  # A state is a reference: a row (gate) or one input x_i as it stands.
  ref_gate <- matrix(NA, k, n + 1L)
  ref_idx <- matrix(NA_integer_, k, n + 1L)
  blocks <- vector("list", n)
  base <- rows$count()
  for (i in n:1) {
    left <- n - i + 1L
    kk <- which(needed[, i])
    has_term <- kk > 1L
    has_sum <- kk < left
    # Row offsets of each threshold's rows within this position's block.
    first <- cumsum(has_term + has_sum) - (has_term + has_sum)
    # x_i * vote(kk-1; rest): just x_i when kk is 1.
    term_gate <- ifelse(has_term, TRUE, is_gate[i])
    term_idx <- ifelse(has_term, base + first, idx[i])
    # + vote(kk; rest), which is false when fewer than kk inputs remain.
    sum_gate <- ifelse(has_sum, TRUE, term_gate)
    sum_idx <- ifelse(has_sum, base + first + has_term, term_idx)
    t <- kk[has_term]
    s <- kk[has_sum]
    # States (kk, i + 1) by linear index into the k-row matrices.
    rest_gate <- ref_gate[i * k + t - 1L]
    rest_idx <- ref_idx[i * k + t - 1L]
    skip_gate <- ref_gate[i * k + s]
    skip_idx <- ref_idx[i * k + s]
    n_rows <- length(t) + length(s)
    order_in_block <- c(first[has_term], first[has_sum] + has_term[has_sum]) + 1L
    if (n_rows > 0L) {
      # Every row has two children: row r's are entries 2r - 1 and 2r.
      at <- integer(n_rows)
      at[order_in_block] <- seq_len(n_rows)
      first_child <- c(rep.int(is_gate[i], length(t)), term_gate[has_sum])[at]
      first_idx <- c(rep.int(idx[i], length(t)), term_idx[has_sum])[at]
      blocks[[n - i + 1L]] <- list(
        type = c(rep.int(2L, length(t)), rep.int(1L, length(s)))[at],
        is_gate = as.vector(rbind(first_child, c(rest_gate, skip_gate)[at])),
        idx = as.vector(rbind(first_idx, c(rest_idx, skip_idx)[at])),
        name = c(ifelse(i == 1L & t == left, name, paste0(name, "@", t, ",", i, "*")),
                 if (i == 1L) rep.int(name, length(s)) else paste0(name, "@", s, ",", i))[at])
      base <- base + n_rows
    }
    ref_gate[kk, i] <- sum_gate
    ref_idx[kk, i] <- as.integer(sum_idx)
  }
  blocks <- blocks[lengths(blocks) > 0L]
  column <- function(field) do.call(c, lapply(blocks, `[[`, field))
  if (length(blocks) > 0L) {
    types <- column("type")
    rows$add_block(types, rep.int(2L, length(types)), column("is_gate"), column("idx"),
                   column("name"))
  }
  if (!ref_gate[k, 1L]) {
    # vote(1; x) is x itself; the gate still needs a row of its own.
    return(add_gate_row(rows, 1L, FALSE, ref_idx[k, 1L], name))
  }
  ref_idx[k, 1L]
}

# The identifier-based tree of the MOCUS routine: event i (1-based position in
# event_names) has identifier i, gate row r (0-based) identifier n_events + r + 1.
as_mocus_input <- function(tree, what = "cut_sets") {
  g <- as_gate_table(tree, what)
  n_events <- length(g$event_names)
  n_rows <- length(g$type)
  list(gate_id = n_events + seq_len(n_rows),
       gate_type = as.integer(g$type == 1L),
       child_id = as.integer(ifelse(g$child_is_gate, n_events + 1L + g$child, g$child + 1L)),
       child_begin = g$child_begin,
       child_end = g$child_end,
       top_id = n_events + n_rows,
       event_names = g$event_names)
}

# The structure function as one R expression for the probability routine.
# A gate used more than once is bound once in a { name <- ...; ...; top }
# block, so nothing is written twice; so is a gate whose inlined formula would
# nest deeper than `max_depth` gates, which keeps the expression shallow
# enough for code that walks it recursively.
as_expression <- function(tree, max_depth = 64L) {
  tree <- analysis_tree(check_tree(tree, "probability"))
  nodes <- tree$nodes
  n_nodes <- length(nodes$op)
  all_args <- unlist(nodes$args)
  uses <- tabulate(all_args[all_args > 0L], nbins = n_nodes)
  event_syms <- lapply(tree$events, as.name)
  exprs <- vector("list", n_nodes)
  depth <- integer(n_nodes)
  bound <- logical(n_nodes)
  statements <- list()
  for (v in seq_len(n_nodes)) {
    a <- nodes$args[[v]]
    operands <- vector("list", length(a))
    d <- 0L
    for (j in seq_along(a)) {
      w <- a[j]
      if (w < 0L) {
        operands[[j]] <- event_syms[[-w]]
      } else if (bound[w]) {
        operands[[j]] <- as.name(nodes$name[w])
      } else {
        operands[[j]] <- exprs[[w]]
        d <- max(d, depth[w])
      }
    }
    op <- nodes$op[v]
    exprs[[v]] <- switch(op,
      true = 1,
      false = 0,
      or = chain_call("+", operands, 0),
      and = chain_call("*", operands, 1),
      atleast = as.call(c(list(as.name("vote"), as.numeric(nodes$k[v])), operands)),
      not = as.call(c(list(as.name("not")), operands)),
      xor = balanced_xor(operands))
    depth[v] <- d + if (op == "xor") ceiling(log2(length(a))) else 1L
    constant <- op %in% c("true", "false")
    if (v < n_nodes && !constant && (uses[v] > 1L || depth[v] > max_depth)) {
      statements[[length(statements) + 1L]] <-
        call("<-", as.name(nodes$name[v]), exprs[[v]])
      bound[v] <- TRUE
      depth[v] <- 0L
    }
  }
  expr <- exprs[[n_nodes]]
  if (length(statements)) expr <- as.call(c(list(as.name("{")), statements, list(expr)))
  list(expr = expr, event_names = tree$events)
}

# xor(x1, ..., xn) with two operands per call, nested as a balanced tree: a
# chain of n - 1 calls would nest as deep as the gate is wide.
balanced_xor <- function(operands) {
  while (length(operands) > 1L) {
    pairs <- seq(1L, length(operands) - 1L, by = 2L)
    joined <- lapply(pairs, function(i) call("xor", operands[[i]], operands[[i + 1L]]))
    if (length(operands) %% 2L) joined[[length(joined) + 1L]] <- operands[[length(operands)]]
    operands <- joined
  }
  operands[[1L]]
}

# a op b op c as the left-nested chain R's parser makes of it.
chain_call <- function(op, operands, empty) {
  if (length(operands) == 0L) return(empty)
  out <- operands[[1L]]
  for (x in operands[-1L]) out <- call(op, out, x)
  out
}
