# A probability cut-off as an order limit. The cut-set engines bound the
# number of events of a set, nothing else. In decades, an event costs
# x_e = -log10(p_e) and a set's value factor * prod(p_e) passes the cut-off c
# when its cost sum(x_e) is within the budget X = log10(factor / c). Give each
# event a whole weight w_e >= 1 (realised by the engines as a private chain of
# w_e events, see cutoff_listing.R), so that a set's number of chain events
# is its weight W(S) = sum(w_e). The largest weight of any set of events that
# fits the budget (a 0/1 knapsack over the events, blind to the tree) is then
# an order limit that every passing set meets: the engines list the sets of
# weight up to it, a superset of the passing ones, and the exact products
# decide. Any whole weights give a valid limit; the closer the weights follow
# the costs, the fewer sets beyond the cut-off are listed, and the finer the
# unit, the longer the chains.

# Each event's cost in decades, Inf for an event that cannot fail.
event_decades <- function(p) -log10(p)

# The budget of the cut-off in decades, widened by far more than the rounding
# of the logarithms and of the products, so that no set whose product passes
# the exact comparison is ever left out by the bound.
cutoff_budget <- function(cutoff, factor) log10(factor) - log10(cutoff) + 1e-9

# The weight of each event for a unit of `unit` decades: its cost rounded to
# whole units, at least 1 (every event of a set takes one place of the order).
unit_weights <- function(x, unit) pmax(1L, as.integer(pmin(round(x / unit), 1e6)))

# The unit of the coarsest weighting: the median cost of the events that fail
# at most half the time (the events that make the sets' values small), over
# `fineness`. Events that almost always fail cost next to nothing and weigh 1
# at any unit.
weight_unit <- function(x, budget, fineness) {
  costly <- x[is.finite(x) & x >= log10(2) & x <= budget]
  if (!length(costly)) costly <- x[is.finite(x) & x > 0 & x <= budget]
  if (!length(costly)) return(1 / fineness)
  stats::median(costly) / fineness
}

# The largest weight sum(w) of a set of events whose cost sum(x) is at most
# `budget`, and of at most `max_count` events (0: any number); -1 when no set
# fits, not even the empty one. An exact 0/1 knapsack by dynamic programming
# over the weight, each state holding the least cost that reaches it; the
# fractional knapsack bounds the weights it needs to follow.
weighted_order_limit <- function(w, x, budget, max_count = 0L) {
  if (budget < 0) return(-1L)
  fits <- x <= budget
  w <- w[fits]
  x <- x[fits]
  if (!length(w)) return(0L)
  cap <- fractional_knapsack(w, x, budget)
  if (max_count > 0L && max_count < length(w)) {
    cap <- min(cap, sum(sort(w, decreasing = TRUE)[seq_len(max_count)]))
  }
  cap <- as.integer(floor(cap + 1e-9))
  keep <- w <= cap
  w <- w[keep]
  x <- x[keep]
  # least[j, W + 1]: the least cost of j events of weight W (one row when the
  # number of events is free).
  rows <- if (max_count > 0L && max_count < length(w)) max_count + 1L else 1L
  least <- matrix(Inf, rows, cap + 1L)
  least[1L, 1L] <- 0
  for (i in seq_along(w)) {
    to <- (w[i] + 1L):(cap + 1L)
    from <- to - w[i]
    if (rows == 1L) {
      least[1L, to] <- pmin(least[1L, to], least[1L, from] + x[i])
    } else {
      least[-1L, to] <- pmin(least[-1L, to, drop = FALSE], least[-rows, from, drop = FALSE] + x[i])
    }
  }
  reached <- which(apply(least <= budget, 2L, any))
  as.integer(max(reached) - 1L)
}

# The fractional knapsack's value: events taken whole by weight per cost,
# the first that does not fit in part; an upper bound of the 0/1 knapsack.
fractional_knapsack <- function(w, x, budget) {
  by_ratio <- order(-ifelse(x > 0, w / x, Inf))
  w <- w[by_ratio]
  x <- x[by_ratio]
  spent <- cumsum(x)
  whole <- spent <= budget
  total <- sum(w[whole])
  first_out <- match(FALSE, whole)
  if (!is.na(first_out)) {
    left <- budget - if (first_out > 1L) spent[first_out - 1L] else 0
    total <- total + w[first_out] * left / x[first_out]
  }
  total
}

# The most events a set that fits the budget can have: the cheapest events
# first. An order limit for the closure of a non-coherent tree.
cutoff_order_limit <- function(x, budget) {
  if (budget < 0) return(0L)
  as.integer(sum(cumsum(sort(x[is.finite(x)])) <= budget))
}
