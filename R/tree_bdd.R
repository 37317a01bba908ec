# The binary decision diagram of a tree's structure function, built in R for
# the gates that the native cut-set routines do not take (not, xor). Nodes are
# integer ids into three parallel vectors (level, lo, hi); id 1 is the false
# terminal, id 2 the true one, and every node's children have smaller ids.
# The unique table uses open addressing over a power-of-two vector, the
# operation cache is direct-mapped and lossy; both are closure-local vectors
# so that R updates them in place.

# A node table over `n_levels` variables (level 1 is the top) that stops,
# with a condition of class "brackmoor_bdd_nodes", when it would hold more
# than `max_nodes` nodes.
new_bdd <- function(n_levels, max_nodes) {
  capacity <- 4096L
  level <- integer(capacity)
  lo <- integer(capacity)
  hi <- integer(capacity)
  level[1:2] <- n_levels + 1L
  n <- 2L
  table_size <- 8192
  slots <- integer(table_size)
  cache_size <- 262144
  cache_op <- integer(cache_size)
  cache_f <- integer(cache_size)
  cache_g <- integer(cache_size)
  cache_r <- integer(cache_size)
  # Products stay below 2^53, so the hashes are exact in double arithmetic.
  # The hot paths below write this formula out: a call costs more than it.
  slot_of <- function(a, b, c, size) ((a * 7919 + b) * 104729 + c) %% size + 1

  # Rehashes every node at once, in rounds: each round places the nodes
  # whose slot is free (the first of those that share one), and moves the
  # others one slot on, past a slot that is now taken, as a lookup would.
  grow_table <- function() {
    table_size <<- table_size * 2
    table <- integer(table_size)
    ids <- seq.int(3L, n)
    s <- slot_of(level[ids], lo[ids], hi[ids], table_size)
    while (length(ids)) {
      placed <- table[s] == 0L & !duplicated(s)
      table[s[placed]] <- ids[placed]
      ids <- ids[!placed]
      s <- s[!placed] %% table_size + 1
    }
    slots <<- table
  }

  mk <- function(v, l, h) {
    if (l == h) return(l)
    s <- ((v * 7919 + l) * 104729 + h) %% table_size + 1
    repeat {
      id <- slots[s]
      if (id == 0L) break
      if (level[id] == v && lo[id] == l && hi[id] == h) return(id)
      s <- s %% table_size + 1
    }
    if (n >= max_nodes) {
      stop(structure(class = c("brackmoor_bdd_nodes", "error", "condition"),
                     list(message = "too many nodes", call = NULL, nodes = n)))
    }
    n <<- n + 1L
    if (n > capacity) {
      capacity <<- capacity * 2L
      length(level) <<- capacity
      length(lo) <<- capacity
      length(hi) <<- capacity
    }
    level[n] <<- v
    lo[n] <<- l
    hi[n] <<- h
    slots[s] <<- n
    if (n * 2 > table_size) grow_table()
    n
  }

  negate <- function(f) {
    if (f <= 2L) return(3L - f)
    s <- ((4 * 7919 + f) * 104729) %% cache_size + 1
    if (cache_op[s] == 4L && cache_f[s] == f) return(cache_r[s])
    r0 <- negate(lo[f])
    r <- mk(level[f], r0, negate(hi[f]))
    cache_op[s] <<- 4L
    cache_f[s] <<- f
    cache_r[s] <<- r
    r
  }

  # op 1: and, 2: or, 3: xor.
  combine <- function(op, f, g) {
    if (op == 1L) {
      if (f == 1L || g == 1L) return(1L)
      if (f == 2L) return(g)
      if (g == 2L || f == g) return(f)
    } else if (op == 2L) {
      if (f == 2L || g == 2L) return(2L)
      if (f == 1L) return(g)
      if (g == 1L || f == g) return(f)
    } else {
      if (f == 1L) return(g)
      if (g == 1L) return(f)
      if (f == g) return(1L)
      if (f == 2L) return(negate(g))
      if (g == 2L) return(negate(f))
    }
    if (f > g) {
      t <- f
      f <- g
      g <- t
    }
    s <- ((op * 7919 + f) * 104729 + g) %% cache_size + 1
    if (cache_op[s] == op && cache_f[s] == f && cache_g[s] == g) return(cache_r[s])
    lf <- level[f]
    lg <- level[g]
    # Children are computed before mk() is called, so that the recursion
    # takes one frame per level of the diagram.
    if (lf == lg) {
      r0 <- combine(op, lo[f], lo[g])
      r1 <- combine(op, hi[f], hi[g])
    } else if (lf < lg) {
      r0 <- combine(op, lo[f], g)
      r1 <- combine(op, hi[f], g)
    } else {
      lf <- lg
      r0 <- combine(op, f, lo[g])
      r1 <- combine(op, f, hi[g])
    }
    r <- mk(lf, r0, r1)
    cache_op[s] <<- op
    cache_f[s] <<- f
    cache_g[s] <<- g
    cache_r[s] <<- r
    r
  }

  list(variable = function(v) mk(v, 1L, 2L),
       and = function(f, g) combine(1L, f, g),
       or = function(f, g) combine(2L, f, g),
       xor = function(f, g) combine(3L, f, g),
       not = negate,
       level_of = function(ids) level[ids],
       nodes = function() list(level = level[seq_len(n)], lo = lo[seq_len(n)],
                               hi = hi[seq_len(n)]))
}

# The diagram of a tree in its analysis form (and, or, atleast, not, xor and
# constants), event e at level rank[e]. Returns list(nodes, top): the node
# vectors of new_bdd() and the id of the top gate's diagram.
#
# With `max_failed`, the diagram is that of the tree's function where at most
# that many events fail, and false elsewhere: its minimal true points are
# those of the tree with at most `max_failed` failures. Every gate's diagram
# is cut to those states as it is made (and, or, xor and not commute with the
# cut, given one more cut after a not), so that paths with too many failures
# never grow.
tree_bdd <- function(tree, rank, max_nodes, max_failed = NULL) {
  nodes <- tree$nodes
  dd <- new_bdd(length(tree$events), max_nodes)
  event_node <- vapply(rank, dd$variable, 0L)
  few_failed <- if (!is.null(max_failed) && max_failed < length(event_node)) {
    dd$not(bdd_at_least(dd, max_failed + 1L, event_node[order(rank)]))
  }
  value <- integer(length(nodes$op))
  for (v in seq_along(nodes$op)) {
    a <- nodes$args[[v]]
    inputs <- ifelse(a < 0L, event_node[pmax(-a, 1L)], value[pmax(a, 1L)])
    # Deepest first: each new input then lies above the result so far, and a
    # wide gate over events costs one node per input.
    inputs <- inputs[order(dd$level_of(inputs), decreasing = TRUE)]
    value[v] <- switch(nodes$op[v],
      true = 2L,
      false = 1L,
      and = Reduce(dd$and, inputs, 2L),
      or = Reduce(dd$or, inputs, 1L),
      xor = Reduce(dd$xor, inputs, 1L),
      not = dd$not(inputs),
      atleast = bdd_at_least(dd, nodes$k[v], rev(inputs)))
    if (!is.null(few_failed)) value[v] <- dd$and(value[v], few_failed)
  }
  list(nodes = dd$nodes(), top = value[length(value)])
}

# At least k of the diagrams `inputs`: at_least[j + 1] holds "at least j of
# the inputs from i on", updated from the last input back.
bdd_at_least <- function(dd, k, inputs) {
  m <- length(inputs)
  at_least <- c(2L, rep(1L, k))
  for (i in m:1) {
    for (j in min(k, m - i + 1L):1) {
      at_least[j + 1L] <- dd$or(dd$and(inputs[i], at_least[j]), at_least[j + 1L])
    }
  }
  at_least[k + 1L]
}
