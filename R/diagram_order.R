# A second variable order for the diagram engine, set from R.
#
# The diagram engine places the events of a formula in the order a
# depth-first walk first meets them, taking at every gate the operands over
# fewer events first. On most trees that order is the better one; on some
# (das9701 of the benchmark set: 40 million nodes at the peak) the walk that
# takes the operands over more events first needs a small fraction of the
# nodes (3 million). The engine's walk cannot be told which to take, but it
# can be led: in
#
#   not(pin) * f + pin * chain
#
# `pin` is a new event of probability 0 and `chain` is e1 * (e2 + (e3 * ...))
# over the events of f in the wanted order. The chain's side depends on
# fewer events than f's, so the walk takes it first and numbers the events
# as the chain lists them; the diagram then holds f's diagram under that
# order below one node of `pin`, whose step computes (1 - 0) * P(f) + 0 *
# P(chain) = P(f) exactly. The price: the chain ties every event together,
# so the engine finds no module in f and builds one diagram of the whole.

# The probability routine's expression and event names that compute P(expr)
# with the diagram's variables in the heavier-first order: list(expr,
# pin), the rows to run taking a column `pin` of zeros after the events'
# (see pinned_rows()). NULL when there is no order to set (fewer than three
# events) or the formula is too large to order here.
pinned_order_expression <- function(expr, events) {
  expr <- readable_expression(expr)
  dag <- expression_dag(expr, events)
  if (is.null(dag)) return(NULL)
  # The last two stay off the chain: f may lose an event to the engine's
  # simplifications, and the chain's side must stay the lighter one.
  chain_events <- utils::head(heavier_first_order(dag, events), -2L)
  if (length(chain_events) < 1L) return(NULL)
  names <- fresh_names(length(chain_events) + 2L, c(events, dag$bound))
  pin <- as.name(names[1L])
  top <- as.name(names[2L])
  links <- names[-(1:2)]
  statements <- if (is_block(expr)) as.list(expr)[-c(1L, length(expr))] else list()
  f <- if (is_block(expr)) expr[[length(expr)]] else expr
  statements[[length(statements) + 1L]] <- call("<-", top, f)
  statements <- c(statements, chain_statements(chain_events, links))
  last_link <- as.name(links[length(links)])
  # Read right to left, the chain's AND is made before f's: on equal
  # weights too its side would be walked first.
  final <- call("+", call("*", call("not", pin), top), call("*", pin, last_link))
  list(expr = as.call(c(list(as.name("{")), statements, list(final))), pin = names[1L])
}

# The rows of `probs` with the pin's column of zeros appended.
pinned_rows <- function(probs, pin) {
  out <- cbind(probs, 0)
  colnames(out)[ncol(out)] <- pin
  out
}

# `count` names starting with ".pin", none of them in `taken`.
fresh_names <- function(count, taken) {
  out <- character()
  i <- 0L
  while (length(out) < count) {
    candidates <- paste0(".pin", i + seq_len(count))
    i <- i + count
    out <- c(out, setdiff(candidates, taken))
  }
  out[seq_len(count)]
}

# Statements binding `links` to the chain e1 * (e2 + (e3 * ...)) built from
# its end: one statement per event keeps every statement one level deep.
# AND and OR alternate, so the engine does not merge the links into one
# gate; the last link holds the whole chain.
chain_statements <- function(events, links) {
  n <- length(events)
  if (n == 1L) return(list(call("<-", as.name(links[1L]), as.name(events[1L]))))
  out <- vector("list", n - 1L)
  inner <- as.name(events[n])
  for (i in seq_len(n - 1L)) {
    e <- as.name(events[n - i])
    op <- if (i %% 2L == 1L) "*" else "+"
    out[[i]] <- call("<-", as.name(links[i]), call(op, e, inner))
    inner <- as.name(links[i])
  }
  c(out, list(call("<-", as.name(links[n]), inner)))
}

# The gates of `expr` as the engine builds them: node ids 1..n are the
# events, then one node per call, operands before the call; chains of one
# kind and nested gates of that kind are one gate, as the engine merges
# them. list(kids, weight, root, bound): weight the number of events below
# each node, bound the names the expression's blocks bind. NULL when the
# event sets would take more memory than is reasonable for a step that only
# picks an order.
expression_dag <- function(expr, events) {
  n_events <- length(events)
  table <- new.env(parent = emptyenv())
  table$kind <- c(rep("event", n_events), character(1024L))
  table$kids <- vector("list", n_events + 1024L)
  table$count <- n_events
  event_of <- utils::hashtab("identical")
  for (i in rev(seq_len(n_events))) utils::sethash(event_of, events[i], i)
  bound <- new.env(parent = emptyenv())
  memo <- utils::hashtab("address")
  add_node <- function(kind, kids) {
    i <- table$count + 1L
    if (i > length(table$kind)) {
      grow <- length(table$kind)
      set_entry(table, "kind", i + grow - 1L, "")
      set_entry(table, "kids", i + grow - 1L, NULL)
    }
    set_entry(table, "kind", i, kind)
    set_entry(table, "kids", i, kids)
    table$count <- i
    i
  }
  constant <- NULL
  walk <- function(x) {
    while (is_paren(x)) x <- x[[2L]]
    if (is.symbol(x)) {
      name <- as.character(x)
      node <- bound[[name]]
      if (!is.null(node)) return(node)
      node <- utils::gethash(event_of, name)
      if (is.null(node)) stop("not a formula")
      return(node)
    }
    if (!is.call(x)) {
      if (is.null(constant)) constant <<- add_node("constant", integer())
      return(constant)
    }
    known <- utils::gethash(memo, x)
    if (!is.null(known)) return(known)
    kind <- call_kind(x)
    if (kind == "block") {
      n <- length(x)
      for (s in as.list(x)[-c(1L, n)]) assign(as.character(s[[2L]]), walk(s[[3L]]), envir = bound)
      return(walk(x[[n]]))
    }
    head <- as.character(x[[1L]])
    if (kind == "chain") {
      kids <- unlist(lapply(chain_operands(x), function(k) {
        node <- walk(k)
        if (table$kind[node] == head) table$kids[[node]] else node
      }))
    } else {
      args <- as.list(x)[-1L]
      if (head == "vote") args <- args[-1L]
      kids <- vapply(args, walk, 1L)
    }
    node <- add_node(head, as.integer(kids))
    utils::sethash(memo, x, node)
    node
  }
  root <- walk(expr)
  n <- table$count
  kids <- table$kids[seq_len(n)]
  bytes <- n_events %/% 8L + 1L
  if (as.double(bytes) * n > 2e8) return(NULL)
  weight <- event_set_sizes(kids, n_events, bytes)
  list(kids = kids, weight = weight, root = root, bound = ls(bound, all.names = TRUE))
}

# The number of events below each node: event sets as bits in a raw matrix,
# one column per node, each gate the OR of its operands' columns.
event_set_sizes <- function(kids, n_events, bytes) {
  n <- length(kids)
  sets <- matrix(as.raw(0L), bytes, n)
  ones <- as.integer(vapply(0:255, function(b) sum(bitwAnd(b, 2L^(0:7)) > 0L), 1L))
  weight <- integer(n)
  for (i in seq_len(n)) {
    if (i <= n_events) {
      sets[(i - 1L) %/% 8L + 1L, i] <- as.raw(bitwShiftL(1L, (i - 1L) %% 8L))
      weight[i] <- 1L
      next
    }
    k <- kids[[i]]
    if (!length(k)) next
    s <- sets[, k[1L]]
    for (j in k[-1L]) s <- s | sets[, j]
    sets[, i] <- s
    weight[i] <- sum(ones[as.integer(s) + 1L])
  }
  weight
}

# The events of `dag` in the order a depth-first walk from the root first
# meets them, the walk taking at every gate the operands over more events
# first (ties in operand order).
heavier_first_order <- function(dag, events) {
  n_events <- length(events)
  marked <- logical(length(dag$kids))
  placed <- integer()
  stack <- dag$root
  top <- 1L
  while (top > 0L) {
    node <- stack[top]
    top <- top - 1L
    if (marked[node]) next
    marked[node] <- TRUE
    if (node <= n_events) {
      placed[length(placed) + 1L] <- node
      next
    }
    kids <- dag$kids[[node]]
    kids <- kids[order(-dag$weight[kids])]
    kids <- rev(kids[!marked[kids]])
    stack[top + seq_along(kids)] <- kids
    top <- top + length(kids)
  }
  events[placed]
}
