# The binary decision diagram of a tree's structure function, built in R for
# the gates that the native cut-set routines do not take (not, xor). Nodes are
# integer ids into three parallel vectors (level, lo, hi); id 1 is the false
# terminal, id 2 the true one, and every node's children have smaller ids.
#
# Operations run breadth-first over whole batches: a batch of requests
# (op, f, g) is expanded level by level from the top, each level's requests
# made distinct and split into their two cofactor requests, then reduced
# level by level from the bottom, where each level's new nodes are looked up
# in, or added to, the unique table at once. So R's work is a few vector
# operations per level of the diagram and per batch, whatever the number of
# nodes; the gates of a tree are grouped so that one batch serves every
# operation whose operands are ready (see tree_bdd()).
#
# The unique table uses open addressing over a power-of-two vector, probed
# by every request of a level together; the operation cache is direct-mapped
# and lossy. Both are closure-local vectors that R updates in place.

# Operation codes of the batches.
bdd_and <- 1L
bdd_or <- 2L
bdd_xor <- 3L

# A node table over `n_levels` variables (level 1 is the top) that stops,
# with a condition of class "brackmoor_bdd_nodes", when it would hold more
# than `max_nodes` nodes.
new_bdd <- function(n_levels, max_nodes) {
  terminal <- n_levels + 1L
  capacity <- 65536L
  level <- integer(capacity)
  lo <- integer(capacity)
  hi <- integer(capacity)
  level[1:2] <- terminal
  n <- 2L
  # Room for 262,144 nodes before the first rehash, which places every
  # node again: a tree of 100 events or more makes hundreds of thousands.
  table_size <- 524288
  slots <- integer(table_size)
  cache_size <- 1048576
  cache_op <- integer(cache_size)
  cache_f <- integer(cache_size)
  cache_g <- integer(cache_size)
  cache_r <- integer(cache_size)
  # Weyl-style hashing: the fraction of a sum of irrational multiples spreads
  # neighbouring ids over the table (ids below 2^26 keep 26 bits of it).
  slot_of <- function(a, b, c, size) {
    floor(((a * 0.569840290998 + b * 0.618033988750 + c * 0.754877666247) %% 1) * size) + 1
  }

  # Ids of the nodes (v, l, h) at one level v, 0 where the table has none.
  lookup <- function(v, l, h) {
    found <- integer(length(l))
    at <- seq_along(l)
    s <- slot_of(v, l, h, table_size)
    repeat {
      id <- slots[s]
      full <- which(id != 0L)
      if (!length(full)) break
      j <- id[full]
      same <- level[j] == v & lo[j] == l[full] & hi[j] == h[full]
      found[at[full[same]]] <- j[same]
      go <- full[!same]
      if (!length(go)) break
      at <- at[go]
      l <- l[go]
      h <- h[go]
      s <- s[go] %% table_size + 1
    }
    found
  }

  # Places nodes `ids` in the slot table, in rounds: each round writes the
  # nodes whose slot is free, keeps those that own their slot afterwards (one
  # of those that share a slot) and moves the others one slot on, as a
  # lookup would.
  place <- function(ids, s) {
    while (length(ids)) {
      free <- which(slots[s] == 0L)
      slots[s[free]] <<- ids[free]
      placed <- logical(length(ids))
      placed[free] <- slots[s[free]] == ids[free]
      ids <- ids[!placed]
      s <- s[!placed] %% table_size + 1
    }
  }

  # New nodes (v, l, h), none of them in the table yet and all distinct.
  insert <- function(v, l, h) {
    k <- length(l)
    if (n + k > max_nodes) {
      stop(structure(class = c("brackmoor_bdd_nodes", "error", "condition"),
                     list(message = "too many nodes", call = NULL, nodes = n + k)))
    }
    if (n + k > capacity) {
      capacity <<- max(capacity * 2L, n + k)
      length(level) <<- capacity
      length(lo) <<- capacity
      length(hi) <<- capacity
    }
    ids <- n + seq_len(k)
    level[ids] <<- v
    lo[ids] <<- l
    hi[ids] <<- h
    n <<- n + k
    if (n * 2 > table_size) {
      while (n * 2 > table_size) table_size <<- table_size * 2
      slots <<- integer(table_size)
      all <- seq.int(3L, n)
      place(all, slot_of(level[all], lo[all], hi[all], table_size))
    } else {
      place(ids, slot_of(v, l, h, table_size))
    }
    ids
  }

  # The nodes (v, l[i], h[i]) of one level, made where missing; a node with
  # equal children is that child.
  make_level <- function(v, l, h) {
    out <- l
    keep <- which(l != h)
    if (!length(keep)) return(out)
    l <- l[keep]
    h <- h[keep]
    same <- distinct(exact_pair_key(l, h))
    first <- same$first
    ids <- lookup(v, l[first], h[first])
    new <- which(ids == 0L)
    if (length(new)) ids[new] <- insert(v, l[first][new], h[first][new])
    out[keep] <- ids[same$of]
    out
  }

  # Results of requests that need no recursion, NA for the others; f and g
  # come ordered (f <= g), so a constant operand is f.
  terminal_case <- function(op, f, g) {
    r <- rep(NA_integer_, length(f))
    s <- which(f == g)
    r[s] <- f[s]
    s <- which(f <= 2L)
    if (length(s)) {
      fs <- f[s]
      os <- op[s]
      gs <- g[s]
      rs <- r[s]
      t <- fs == 1L
      rs[t] <- gs[t]
      rs[t & os == bdd_and] <- 1L
      t <- fs == 2L
      rs[t & os == bdd_and] <- gs[t & os == bdd_and]
      rs[t & os == bdd_or] <- 2L
      r[s] <- rs
    }
    s <- which(f == g & op == bdd_xor)
    r[s] <- 1L
    r
  }

  # Results known without expansion (terminal cases, then the cache), NA
  # for the others; f and g come ordered (f <= g), all operations commuting.
  known <- function(op, f, g) {
    r <- terminal_case(op, f, g)
    open <- which(is.na(r))
    if (length(open)) {
      s <- slot_of(op[open], f[open], g[open], cache_size)
      hit <- cache_op[s] == op[open] & cache_f[s] == f[open] & cache_g[s] == g[open]
      r[open[hit]] <- cache_r[s[hit]]
    }
    r
  }

  # op(f[i], g[i]) for every i, op being bdd_and, bdd_or or bdd_xor (one
  # code, or one per request).
  apply_batch <- function(op, f, g) {
    m <- length(f)
    if (!m) return(integer())
    op <- rep_len(as.integer(op), m)
    swap <- f > g
    t <- f[swap]
    f[swap] <- g[swap]
    g[swap] <- t
    result <- known(op, f, g)
    open <- which(is.na(result))
    if (!length(open)) return(result)

    # Entries: requests as they are met, not yet distinct, kept in vectors
    # that grow by doubling. Entry ids are positions in them; every batch of
    # new entries is numbered in level order, and `runs` records where each
    # level's entries of a batch lie.
    e_level <- pmin(level[f[open]], level[g[open]])
    o <- order(e_level)
    open <- open[o]
    e_op <- op[open]
    e_f <- f[open]
    e_g <- g[open]
    e_request <- integer(length(open))
    n_entries <- length(open)
    runs_level <- integer()
    runs_from <- integer()
    runs_size <- integer()
    add_runs <- function(first_id, levels) {
      r <- rle(levels)
      runs_level <<- c(runs_level, r$values)
      runs_from <<- c(runs_from, first_id + cumsum(r$lengths) - r$lengths)
      runs_size <<- c(runs_size, r$lengths)
    }
    add_runs(1L, e_level[o])

    # Distinct requests, level by level: their cofactor references are an
    # entry id (> 0) or a node id negated (a result already known).
    q_level <- list()
    q_op <- list()
    q_f <- list()
    q_g <- list()
    q_ref0 <- list()
    q_ref1 <- list()
    q_first <- list()
    n_requests <- 0L
    while (length(runs_level)) {
      v <- min(runs_level)
      mine <- runs_level == v
      ids <- sequence(runs_size[mine], runs_from[mine])
      runs_level <- runs_level[!mine]
      runs_from <- runs_from[!mine]
      runs_size <- runs_size[!mine]
      rop <- e_op[ids]
      rf <- e_f[ids]
      rg <- e_g[ids]
      same <- distinct(exact_pair_key(exact_pair_key(rf, rg), rop))
      first <- same$first
      k <- length(first)
      e_request[ids] <- n_requests + same$of
      rop <- rop[first]
      rf <- rf[first]
      rg <- rg[first]
      cop <- c(rop, rop)
      cf <- c(rf, rf)
      cg <- c(rg, rg)
      at <- which(level[rf] == v)
      cf[at] <- lo[rf[at]]
      cf[k + at] <- hi[rf[at]]
      at <- which(level[rg] == v)
      cg[at] <- lo[rg[at]]
      cg[k + at] <- hi[rg[at]]
      swap <- cf > cg
      t <- cf[swap]
      cf[swap] <- cg[swap]
      cg[swap] <- t
      ref <- -known(cop, cf, cg)
      pending <- which(is.na(ref))
      if (length(pending)) {
        nl <- pmin(level[cf[pending]], level[cg[pending]])
        o <- order(nl)
        pending <- pending[o]
        new_ids <- n_entries + seq_along(pending)
        if (n_entries + length(pending) > length(e_op)) {
          grown <- 2 * (n_entries + length(pending))
          length(e_op) <- grown
          length(e_f) <- grown
          length(e_g) <- grown
          length(e_request) <- grown
        }
        e_op[new_ids] <- cop[pending]
        e_f[new_ids] <- cf[pending]
        e_g[new_ids] <- cg[pending]
        n_entries <- n_entries + length(pending)
        ref[pending] <- new_ids
        add_runs(new_ids[1L], nl[o])
      }
      n_requests <- n_requests + k
      j <- length(q_level) + 1L
      q_level[[j]] <- v
      q_op[[j]] <- rop
      q_f[[j]] <- rf
      q_g[[j]] <- rg
      q_ref0[[j]] <- ref[seq_len(k)]
      q_ref1[[j]] <- ref[k + seq_len(k)]
    }

    # Results from the bottom level up.
    request_result <- integer(n_requests)
    offsets <- cumsum(c(0L, lengths(q_op)))
    node_of <- function(ref) {
      out <- -ref
      e <- which(ref > 0L)
      out[e] <- request_result[e_request[ref[e]]]
      out
    }
    for (j in rev(seq_along(q_level))) {
      r <- make_level(q_level[[j]], node_of(q_ref0[[j]]), node_of(q_ref1[[j]]))
      request_result[offsets[j] + seq_along(r)] <- r
      s <- slot_of(q_op[[j]], q_f[[j]], q_g[[j]], cache_size)
      cache_op[s] <<- q_op[[j]]
      cache_f[s] <<- q_f[[j]]
      cache_g[s] <<- q_g[[j]]
      cache_r[s] <<- r
    }
    result[open] <- request_result[e_request[seq_along(open)]]
    result
  }

  # The nodes of `levels`, each tested with children false (lo) and true (hi).
  variables <- function(levels) {
    out <- integer(length(levels))
    for (v in unique(levels)) out[levels == v] <- make_level(v, 1L, 2L)
    out
  }

  # "At most k of the levels `levels` true", built level by level from the
  # bottom: the node for "c true so far" at each level.
  at_most <- function(k, levels) {
    levels <- sort(unique(levels))
    below <- c(rep(2L, k + 1L), 1L)
    for (v in rev(levels)) {
      below <- c(make_level(v, below[seq_len(k + 1L)], below[seq_len(k + 1L) + 1L]), 1L)
    }
    below[1L]
  }

  list(apply = apply_batch,
       variables = variables,
       at_most = at_most,
       level_of = function(ids) level[ids],
       size = function() n,
       nodes = function() list(level = level[seq_len(n)], lo = lo[seq_len(n)],
                               hi = hi[seq_len(n)]))
}

# The distinct values of `key`: the positions of their first occurrences
# (first) and, for each element, which of those it equals (of), from one
# hashing of the keys.
distinct <- function(key) {
  m <- match(key, key)
  first <- which(m == seq_along(m))
  index <- integer(length(m))
  index[first] <- seq_along(first)
  list(first = first, of = index[m])
}

# Keys that tell pairs (a[i], b[i]) of non-negative whole numbers apart,
# exact in double arithmetic.
exact_pair_key <- function(a, b) {
  if (!length(a)) return(numeric())
  width <- max(b) + 1
  if ((max(a) + 1) * width < 2^52) return(a * width + b)
  ub <- unique(b)
  match(a, unique(a)) * (length(ub) + 1) + match(b, ub)
}

# The diagram of a tree in its analysis form (and, or, atleast, not, xor and
# constants), event e at level rank[e]. Returns list(nodes, top, dd): the
# node vectors of new_bdd(), the id of the top gate's diagram and the table.
#
# The gates become a plan of binary operations (wide gates as balanced
# trees of them, their inputs paired deepest first, so that a wide gate over
# events costs few nodes); the operations whose operands are ready run as
# one batch, so the number of batches is the depth of the plan.
#
# With `max_failed`, the diagram is that of the tree's function where at most
# that many events fail, and false elsewhere: its minimal true points are
# those of the tree with at most `max_failed` failures. Any gate may be cut
# to those states on the way, since the top is cut at the end; the outputs
# of not gates (and true constants) are, where the states with many failures
# would otherwise grow. Cutting every gate instead makes every diagram carry
# the count of failures, several times larger on cea9601.
tree_bdd <- function(tree, rank, max_nodes, max_failed = NULL) {
  n_events <- length(tree$events)
  dd <- new_bdd(n_events, max_nodes)
  event_node <- dd$variables(rank)
  few <- if (!is.null(max_failed) && max_failed < n_events) dd$at_most(max_failed, rank)
  plan <- bdd_plan(tree$nodes, event_node, rank, few, n_events + 1L)
  value <- integer(length(plan$op))
  node_of <- function(ref) {
    out <- -ref
    op <- which(ref > 0L)
    out[op] <- value[ref[op]]
    out
  }
  for (ops in split(seq_along(plan$op), plan$depth)) {
    value[ops] <- dd$apply(plan$op[ops], node_of(plan$a[ops]), node_of(plan$b[ops]))
  }
  top <- node_of(plan$top)
  if (!is.null(few)) top <- dd$apply(bdd_and, top, few)
  list(nodes = dd$nodes(), top = top, dd = dd)
}

# The binary operations that make a tree's gates, in columns: op, operands
# a and b (a node id negated, or the number of an earlier operation), the
# depth of each operation (1 + the deepest operation it takes) and the
# reference of the top gate. `event_node` are the events' diagram nodes,
# `event_level` their variables' levels (the order in which wide gates take
# their inputs); `cut` the node every not is cut by (or NULL).
bdd_plan <- function(nodes, event_node, event_level, cut, terminal) {
  op <- integer(256)
  a <- integer(256)
  b <- integer(256)
  depth <- integer(256)
  top_level <- integer(256)
  n <- 0L
  depth_of <- function(ref) if (ref < 0L) 0L else depth[ref]
  # One operation, or its value when an operand is a constant.
  emit <- function(code, x, y) {
    if (code == bdd_and) {
      if (x == -1L || y == -1L) return(-1L)
      if (x == -2L) return(y)
      if (y == -2L) return(x)
    } else if (code == bdd_or) {
      if (x == -2L || y == -2L) return(-2L)
      if (x == -1L) return(y)
      if (y == -1L) return(x)
    } else {
      if (x == -1L) return(y)
      if (y == -1L) return(x)
    }
    n <<- n + 1L
    if (n > length(op)) {
      grown <- 2L * n
      length(op) <<- grown
      length(a) <<- grown
      length(b) <<- grown
      length(depth) <<- grown
      length(top_level) <<- grown
    }
    op[n] <<- code
    a[n] <<- x
    b[n] <<- y
    depth[n] <<- max(depth_of(x), depth_of(y)) + 1L
    top_level[n] <<- min(ref_level(x), ref_level(y))
    n
  }
  node_level <- stats::setNames(event_level, event_node)
  ref_level <- function(ref) {
    if (ref > 0L) return(top_level[ref])
    if (ref >= -2L) return(terminal)
    node_level[[as.character(-ref)]]
  }
  # A wide gate as a balanced tree of operations, inputs deepest first.
  fold <- function(code, refs, empty) {
    if (!length(refs)) return(empty)
    refs <- refs[order(vapply(refs, ref_level, 0L), decreasing = TRUE)]
    while (length(refs) > 1L) {
      odd <- if (length(refs) %% 2L) refs[length(refs)]
      pairs <- seq.int(1L, length(refs) - 1L, by = 2L)
      refs <- c(vapply(pairs, function(i) emit(code, refs[i], refs[i + 1L]), 0L), odd)
    }
    refs
  }
  if (!is.null(cut)) node_level[[as.character(cut)]] <- terminal
  true_ref <- if (is.null(cut)) -2L else -cut
  gate <- integer(length(nodes$op))
  for (v in seq_along(nodes$op)) {
    args <- nodes$args[[v]]
    refs <- ifelse(args < 0L, -event_node[pmax(-args, 1L)], gate[pmax(args, 1L)])
    gate[v] <- switch(nodes$op[v],
      true = true_ref,
      false = -1L,
      and = fold(bdd_and, refs, -2L),
      or = fold(bdd_or, refs, -1L),
      xor = fold(bdd_xor, refs, -1L),
      not = {
        x <- emit(bdd_xor, refs, -2L)
        if (is.null(cut)) x else emit(bdd_and, x, -cut)
      },
      atleast = plan_at_least(emit, nodes$k[v], refs[order(vapply(refs, ref_level, 0L))]))
  }
  keep <- seq_len(n)
  list(op = op[keep], a = a[keep], b = b[keep], depth = depth[keep],
       top = gate[length(gate)])
}

# At least k of the inputs `refs`: at_least[j + 1] holds "at least j of the
# inputs from i on", updated from the last input back.
plan_at_least <- function(emit, k, refs) {
  m <- length(refs)
  if (k <= 0L) return(-2L)
  if (k > m) return(-1L)
  at_least <- c(-2L, rep(-1L, k))
  for (i in m:1) {
    for (j in min(k, m - i + 1L):1) {
      at_least[j + 1L] <- emit(bdd_or, emit(bdd_and, refs[i], at_least[j]), at_least[j + 1L])
    }
  }
  at_least[k + 1L]
}
