# How fine the weights of a cut-off listing are (cutoff_weights.R). Coarse
# weights round each event's cost by up to half a unit, so a set of k events
# may weigh up to k/2 units less than it costs, and the listing holds sets
# whose values are far below the cut-off; fine weights make long chains, and
# the diagram engine's work grows about with the square of the fineness. The
# diagram engine counts the sets within a weighting's bound without listing
# them, at a small part of a listing's cost, so weightings are tried from the
# coarsest, doubling the fineness while the counts drop by more than the next
# count is expected to cost.

# The seconds that listing one set costs (the engine's text and the mapping
# back in R), against which a finer weighting's count is weighed.
listing_seconds_per_set <- 1e-5

# A count at twice the fineness takes about this many times as long.
count_growth <- 4

# The finest weighting tried: 16 units to the median cost.
max_fineness <- 16

# The entries of the diagram engine's memo of short minimal sets (one per
# node and set size); past them it makes every minimal set, which a count
# with long chains must not start. Nodes beyond this over the order limit
# end the trials.
bounded_memo_entries <- 2^26

# The weighting to list with: list(w, in_reach, engine_order, event_order,
# listed) for the events' costs `x` (decades) under `budget`, where in_reach
# marks the events that a passing set may hold (the others become false),
# engine_order is the order limit of the chained table (0: none),
# event_order the engine's order of the events of `g`, and listed the number
# of sets the weighting lets through when counted; NULL when the cut-off
# bounds no set more than `order` does (no event left out, no weight over
# the limit). Finer weightings are tried only for the diagram engine
# (methods "auto" and "bdd"), and only when rounding lost anything; when
# even the finest counted weighting lets more sets through than max_sets,
# that is the limit's error at once (`what` names the caller).
chosen_weighting <- function(g, x, budget, order, limits, method, what = "cut_sets") {
  current <- weighting_at(x, budget, order, 1)
  if (is.null(current)) return(NULL)
  event_order <- table_event_order(g)
  current$event_order <- event_order
  if (current$exact || !method %in% c("auto", "bdd")) return(current)
  current <- counted_weighting(g, current, x, budget, limits)
  best <- current
  previous <- NULL
  while (!is.null(current$listed) && current$fineness < max_fineness) {
    shrink <- if (is.null(previous)) 0.5 else current$listed / previous$listed
    saving <- current$listed * (1 - shrink) * listing_seconds_per_set
    if (current$listed > limits$max_sets) {
      # The listing would fail: finer weights are the only way on, while
      # the counts fall fast enough to pass under max_sets by the finest.
      steps_left <- log2(max_fineness / current$fineness)
      if (shrink >= 1 || current$listed * shrink^steps_left > limits$max_sets) break
    } else if (count_growth * current$seconds > saving) {
      break
    }
    finer <- weighting_at(x, budget, order, 2 * current$fineness)
    if (is.null(finer)) break
    finer$event_order <- event_order
    previous <- current
    current <- counted_weighting(g, finer, x, budget, limits)
    if (!is.null(current$listed) && weighting_cost(current) < weighting_cost(best)) {
      best <- current
    }
  }
  if (!is.null(best$listed) && best$listed > limits$max_sets) {
    stop_limit(what, list(status = "too many sets", total = best$listed), limits,
               "Raise max_sets.")
  }
  best
}

# The expected seconds of listing with a counted weighting.
weighting_cost <- function(weighting) {
  weighting$seconds + weighting$listed * listing_seconds_per_set
}

# The weighting at `fineness` units to the median cost (weight_unit()), or
# NULL when it bounds nothing.
weighting_at <- function(x, budget, order, fineness) {
  unit <- weight_unit(x, budget, fineness)
  w <- unit_weights(x, unit)
  limit <- weighted_order_limit(w, x, budget, order)
  in_reach <- x <= budget & w <= limit
  heaviest <- sort(w[in_reach], decreasing = TRUE)
  if (order > 0L) heaviest <- utils::head(heaviest, order)
  if (limit >= sum(heaviest)) {
    # The weights bound no set more than `order` does: the events out of
    # reach are all that the cut-off leaves out while listing.
    if (all(in_reach)) return(NULL)
    return(list(w = rep.int(1L, length(w)), in_reach = in_reach, engine_order = order,
                fineness = fineness, exact = TRUE))
  }
  costly <- in_reach & x > 0
  list(w = w, in_reach = in_reach, engine_order = max(limit, 1L), fineness = fineness,
       exact = all(abs(w[costly] - x[costly] / unit) < 1e-6))
}

# The weighting with the number of sets within its bound (`listed`) and the
# seconds the count took; `listed` NULL when the count reached its node limit.
counted_weighting <- function(g, weighting, x, budget, limits) {
  chained <- chained_gate_table(g, weighting$w, !weighting$in_reach, weighting$event_order,
                                weighting$engine_order)
  order <- weighting$engine_order
  nodes <- min(limits$max_nodes, floor(bounded_memo_entries / (max(order, 1L) + 1)))
  started <- proc.time()[["elapsed"]]
  counts <- tryCatch(counts_on_diagram(chained, order, list(max_nodes = max(nodes, 3))),
                     brackmoor_limit = function(e) {
                       # A time limit or a lack of memory ends the call, not the trial.
                       if (!identical(e$status, "too many nodes")) stop(e)
                     })
  weighting$seconds <- max(proc.time()[["elapsed"]] - started, 0.005)
  weighting$listed <- if (!is.null(counts)) sum(counts$n)
  weighting
}
