# Minimal cut sets above a probability cut-off, bounded while they are listed.
# Each event of the cut-set tree is replaced in the gate table by a private
# chain of w_e events (an AND of them, one row shared by all the event's
# uses), so that the engines' order limit becomes a limit on the sets' weight
# (cutoff_weights.R). The chains keep the sets minimal and one-to-one with the
# tree's own: a chain's events occur together or not at all. An event whose
# cost alone exceeds the budget is in no passing set and becomes false. The
# listed sets are mapped back, their exact values decide, and they are put
# in the engines' order.
#
# A chain's first event carries the event's name for the engines and the
# others an empty one, so a listed set reads "a***b*" for a chain of three
# and one of two, and its non-empty names are the events of the tree's set.

# The sets of `tree` (a cut-set tree in analysis form: coherent) whose value
# factor * prod(p) is at least `cutoff`, listed by `method` under the
# engine order `order` (0: none) and `limits`, with `p` the probability of
# each event of the tree (named by event, none NA). Returns what a lister
# returns (sets, events, positions, method) with `cutoff`: how the cut-off
# was applied (cutoff_record()). Sets come in the engines' order. `what`
# names the caller for messages.
list_above_cutoff <- function(tree, method, order, limits, p, cutoff, factor = 1,
                              what = "cut_sets") {
  events <- tree$events
  p <- unname(p[events])
  g <- as_gate_table(tree, what)
  # Events that no gate reads (switched off by house events) weigh nothing
  # in the bound.
  x <- ifelse(seq_along(events) %in% (g$child[!g$child_is_gate] + 1L), event_decades(p), Inf)
  budget <- cutoff_budget(cutoff, factor)
  weighting <- chosen_weighting(g, x, budget, order, limits, method, what)
  if (is.null(weighting)) {
    found <- list_by_method(tree, method, order, limits)
    listed <- length(found$sets)
    cut <- cut_by_value(set_columns(found), p, cutoff, factor, order)
    found$sets <- found$sets[cut$kept]
    if (!is.null(found$positions)) found$positions <- found$positions[cut$kept]
    found$cutoff <- cutoff_record(cutoff, factor, listed, cut$products, paste(
      "the cut-off bounds no set of the tree's events more than max_order does"))
    return(found)
  }
  chained <- chained_gate_table(g, weighting$w, !weighting$in_reach, weighting$event_order,
                                weighting$engine_order, isTRUE(tree$short_closure))
  listing <- list_by_method(chained, method, weighting$engine_order, limits)
  columns <- chained_columns(listing$sets, engine_names(events))
  cut <- cut_by_value(columns, p, cutoff, factor, order)
  c(sets_of_columns(columns_of(columns, cut$kept), events), method = listing$method,
    list(cutoff = cutoff_record(cutoff, factor, length(listing$sets), cut$products)))
}

# How a cut-off was applied: the cut-off and the factor of the sets' values,
# the number of sets the engines listed and of those kept, the min-cut upper
# bound of the kept sets' probabilities `products` (without the factor), and
# `after`: NULL when the cut-off bounded the listing, else why the sets were
# listed whole first.
cutoff_record <- function(cutoff, factor, listed, products, after = NULL) {
  list(cutoff = cutoff, factor = factor, listed = listed, kept = length(products),
       bound = -expm1(sum(log1p(-products))), after = after)
}

# The sets of `tree` (a fault tree or a gate table) by `method` under `order`
# and `limits`, with the method that gave them.
list_by_method <- function(tree, method, order, limits) {
  found <- if (method == "auto") list_short_closure(tree, order, limits)
  if (is.null(found)) {
    found <- if (method == "auto") cut_sets_auto(tree, order, limits) else
      cut_set_listers[[method]](tree, order, limits)
  }
  if (is.null(found$method)) found$method <- method
  found
}

# Sets as event positions: `flat`, set after set, with `sizes` entries per
# set (each set's positions in increasing order).

# The columns of the sets a lister found (found_sets()).
set_columns <- function(found) {
  if (!is.null(found$positions)) {
    return(list(flat = unlist(found$positions, use.names = FALSE),
                sizes = lengths(found$positions)))
  }
  chained_columns(found$sets, found$events)
}

# The columns of the sets listed as `strings`, event names joined by "*",
# where the empty names (the chain events after the first) are left out;
# `names` are the names of the events as the engines wrote them.
chained_columns <- function(strings, names) {
  tokens <- strsplit(strings, "*", fixed = TRUE)
  flat <- unlist(tokens, use.names = FALSE)
  named <- nzchar(flat)
  owner <- rep.int(seq_along(tokens), lengths(tokens))
  list(flat = match(flat[named], names), sizes = tabulate(owner[named], length(tokens)))
}

# The sets `which` of `columns`, in that order.
columns_of <- function(columns, which) {
  starts <- cumsum(columns$sizes) - columns$sizes
  sizes <- columns$sizes[which]
  list(flat = columns$flat[rep.int(starts[which], sizes) + sequence(sizes)], sizes = sizes)
}

# Which sets of `columns` have a value factor * prod(p) of at least `cutoff`
# and at most `order` events (0: any number), in the engines' order (by
# number of events, then by the events' positions): list(kept, products),
# the products of the kept sets' probabilities.
cut_by_value <- function(columns, p, cutoff, factor, order) {
  sizes <- columns$sizes
  products <- set_products(column_index(columns$flat, sizes), matrix(p, nrow = 1L))[, 1L]
  kept <- which(!(factor * products < cutoff) & (order == 0L | sizes <= order))
  kept <- kept[engine_set_order(columns_of(columns, kept))]
  list(kept = kept, products = products[kept])
}

# The order in which the engines list the sets of `columns`: by size, then
# lexicographically.
engine_set_order <- function(columns) {
  sizes <- columns$sizes
  if (!length(sizes)) return(integer())
  padded <- matrix(0L, length(sizes), max(sizes))
  padded[cbind(rep.int(seq_along(sizes), sizes), sequence(sizes))] <- columns$flat
  do.call(order, c(list(sizes), lapply(seq_len(ncol(padded)), function(j) padded[, j])))
}

# The sets of `columns` as a lister gives them: strings of the names of
# `events` joined by "*", with the positions when a name holds "*".
sets_of_columns <- function(columns, events) {
  sizes <- columns$sizes
  starts <- cumsum(sizes) - sizes
  strings <- character(length(sizes))
  for (k in setdiff(unique(sizes), 0L)) {
    members <- which(sizes == k)
    at <- starts[members] + rep(seq_len(k), each = length(members))
    names <- matrix(events[columns$flat[at]], nrow = length(members))
    strings[members] <- do.call(paste, c(lapply(seq_len(k), function(j) names[, j]), sep = "*"))
  }
  positions <- if (any(grepl("*", events, fixed = TRUE))) {
    unname(split(columns$flat, factor(rep.int(seq_along(sizes), sizes), levels = seq_along(sizes))))
  }
  list(sets = strings, events = events, positions = positions)
}

# The gate table `g` with each event e replaced by its chain of w[e] events
# (the event itself when w[e] is 1) and the `excluded` events by a false row;
# chain rows and the false row come first. The first event of each chain
# carries the engine name of its event, the others "". Under an
# `engine_order` (> 0) shorter than all the chains together, the top becomes
# OR(AND(every chain event), top): the AND is longer than any set listed, so
# it changes none of them, and, lighter than the top, it makes the diagram
# engine number the chains in `event_order` (the engine's order of `g`,
# table_event_order()), each chain's events together, where the chains
# would otherwise move the tree's events apart.
chained_gate_table <- function(g, w, excluded, event_order, engine_order,
                               short_closure = FALSE) {
  length_of <- ifelse(excluded, 0L, w)
  first <- cumsum(length_of) - length_of
  chains <- which(length_of >= 2L)
  false_row <- if (any(excluded)) length(chains)
  n_new <- length(chains) + length(false_row)
  chain_row <- integer(length(w))
  chain_row[chains] <- seq_along(chains) - 1L
  chain_of <- function(e) unlist(lapply(e, function(i) first[i] + seq_len(length_of[i]) - 1L))
  names <- character(sum(length_of))
  names[first[length_of > 0L] + 1L] <- engine_names(g$event_names)[length_of > 0L]

  child <- g$child
  is_gate <- g$child_is_gate
  child[is_gate] <- child[is_gate] + n_new
  e <- g$child[!is_gate] + 1L
  child[!is_gate] <- ifelse(excluded[e], if (is.null(false_row)) NA_integer_ else false_row,
                            ifelse(length_of[e] >= 2L, chain_row[e], first[e]))
  is_gate[!is_gate] <- excluded[e] | length_of[e] >= 2L
  rows <- list(type = c(rep.int(2L, length(chains)), if (!is.null(false_row)) 1L),
               children = c(lapply(chains, chain_of), if (!is.null(false_row)) list(integer())),
               names = c(sprintf("%s#chain", g$event_names[chains]),
                         if (!is.null(false_row)) "#excluded"))
  ordered <- chain_of(event_order[!excluded[event_order]])
  n_rows <- n_new + length(g$type)
  ordering <- engine_order > 0L && engine_order < length(ordered)
  ends <- cumsum(lengths(rows$children))
  shift <- if (length(ends)) ends[length(ends)] else 0L
  top <- g$order[length(g$order)] + n_new
  structure(list(
    type = as.integer(c(rows$type, g$type, if (ordering) c(2L, 1L))),
    child = as.integer(c(unlist(rows$children), child, if (ordering) c(ordered, n_rows, top))),
    child_begin = as.integer(c(ends - lengths(rows$children), g$child_begin + shift,
                               if (ordering) length(child) + shift + c(0L, length(ordered)))),
    child_end = as.integer(c(ends, g$child_end + shift,
                             if (ordering) length(child) + shift + length(ordered) + c(0L, 2L))),
    child_is_gate = c(rep.int(FALSE, shift), is_gate,
                      if (ordering) c(rep.int(FALSE, length(ordered)), TRUE, TRUE)),
    order = as.integer(c(seq_len(n_new) - 1L, g$order + n_new,
                         if (ordering) n_rows + 0:1)),
    event_names = names,
    gate_names = c(rows$names, g$gate_names,
                   if (ordering) c("#events in order", g$gate_names[top - n_new + 1L])),
    short_closure = short_closure), class = "gate_table")
}

# The value of `expr`; a limit reached while listing under a cut-off (> 0)
# says so, and what to raise: max_sets then bounds the sets within the
# cut-off's bound, which are listed before their exact values are compared.
with_cutoff_limits <- function(what, cutoff, expr) {
  if (cutoff == 0) return(expr)
  tryCatch(expr, brackmoor_limit = function(e) {
    if (!is.null(e$cutoff)) stop(e)
    under <- sprintf("under cutoff = %s", format(cutoff))
    shown <- sprintf("max_sets = %s", format_count(e$value))
    over <- if (!identical(e$status, "too many sets")) {
      NULL
    } else if (!is.null(e$total)) {
      sprintf(paste("%s sets are within the cut-off's bound on their probability and would be",
                    "listed before their exact values are compared, more than %s"),
              format_count(e$total), shown)
    } else if (!is.null(e$gate)) {
      sprintf(paste("the sets of gate \"%s\" within the cut-off's bound on their probability",
                    "would outgrow the engine's limit of %s sets (%s)"),
              e$gate, format_count(e$limit), shown)
    }
    e$message <- if (is.null(over)) {
      sprintf("%s(): %s, %s%s", what, under, sub("^[^ ]*\\(\\): ", "", conditionMessage(e)),
              if (!is.null(e$sets)) " A cut-off does not shorten the expansion either." else "")
    } else {
      sprintf(paste("%s(): too many sets %s: %s. Raise max_sets, or raise the cutoff: fewer",
                    "sets pass a higher one."), what, under, over)
    }
    e$cutoff <- cutoff
    stop(e)
  })
}
