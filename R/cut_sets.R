#' Minimal cut sets of a fault tree
#'
#' Lists the minimal cut sets of the top event of a fault tree: the smallest
#' combinations of basic events whose joint occurrence makes the top event
#' occur.
#'
#' A cut set is a set of basic events whose failure, with every other basic
#' event working, makes the top event occur; the minimal cut sets are the
#' minimal such sets (the minimal true points of the structure function).
#' For a coherent tree (and, or and vote gates) this is the usual definition.
#' It also holds for non-coherent trees (`not`, `xor`, `nand`, `nor`, `iff`,
#' `imply`, `cardinality`), where a set lists the events that fail and
#' leaves out those that must work ("complements dropped"). For instance
#' `a * b + not(a) * c` has the minimal cut sets `c` and `a*b`; `not(a)` and
#' `a + not(b)` have the empty set only (the top event occurs when nothing
#' fails); `a * not(a)` has none. `max_order` counts failed events.
#'
#' The probability of a cut set of a non-coherent tree is, as usual, taken
#' as that of its failed events (the product of their probabilities), which
#' ignores the events that must work: an approximation that suits rare
#' failures. [probability()] gives the exact top-event probability.
#'
#' A non-coherent tree is first turned into a coherent one with the same
#' minimal cut sets (its monotone closure: the top event of the new tree
#' occurs when some of the failed events suffice to make the original one
#' occur), built in R from the tree's decision diagram, bounded by
#' `max_nodes`; every method then works on it as on a coherent tree (the
#' `"bdd"` method's diagram of it stays the size of the tree's own). That
#' step costs time and memory in R that grow with the diagram (about 1.5 CPU
#' seconds for a tree of 122 events whose diagram makes 336,000 nodes); the
#' closure is kept for the next analysis of the same tree. With a finite
#' `max_order` the diagram is built over the states with at most that many
#' failed events only, which brings trees whose whole diagram is out of reach
#' within reach for their short cut sets.
#'
#' With `type = "prime"` the sets are the prime implicants of the top event:
#' minimal conjunctions of literals, an event `e` failed or `not(e)` working,
#' that imply it; `max_order` then counts literals and a set's probability is
#' the product of `p` and `1 - p` of its literals. A coherent tree's prime
#' implicants are its minimal cut sets. For a non-coherent tree they come
#' from the same decision diagram, closed under the conjunction of each
#' node's two branches (see [cut_set_counts()] to count them); within a set,
#' `e` comes before `not(e)`, the events in the order of `tree$events`.
#'
#' Three methods give the same sets in the same order, and `"auto"` (the
#' default) chooses among them:
#' * `"auto"`: the diagram under a budget of 3 million nodes (it suits most trees),
#'   else bottom-up under `max_sets` (it suits very wide shallow trees), else
#'   the diagram under `max_nodes`. The method that gave the sets is their
#'   attribute `"method"`, also printed.
#' * `"bdd"`: builds the binary decision diagram of the tree and
#'   extracts its minimal solutions; usually the fastest, and its memory is
#'   bounded by `max_nodes`.
#' * `"bottom-up"`: combines the cut sets of each gate from those of its
#'   inputs, absorbing as it goes; every family it holds is bounded by
#'   `max_sets`.
#' * `"mocus"`: the classical top-down expansion, then absorption. Its
#'   expansion grows with the product of the gates' sizes, does not shorten
#'   with `max_order` and cannot stop early: it is refused when the expansion
#'   would produce more than `max_sets` sets. Meant for small trees and for
#'   checking the other methods.
#'
#' Sets are ordered by order (number of events), then lexicographically by the
#' position of their events in `tree$events` (the order of first appearance
#' in the tree); within a set, events follow that order too.
#'
#' @param model A `fault_tree`, from [fault_tree()] or [read_mef()], coherent
#'   or not.
#' @param method `"auto"`, `"bdd"`, `"bottom-up"` or `"mocus"`, see Details.
#' @param max_order Keep only the cut sets of at most this many events (a
#'   whole number, or `Inf`). A small `max_order` makes the `"bdd"` and
#'   `"bottom-up"` methods much cheaper on large trees.
#' @param max_sets The most sets that may be listed (`"bdd"`), held by any
#'   gate while combining (`"bottom-up"`), or produced by the expansion
#'   (`"mocus"`).
#' @param max_nodes The most nodes each decision diagram may hold (`"bdd"`,
#'   and for every method the diagram of a non-coherent tree).
#' @param type `"minimal"` (the default) for minimal cut sets, `"prime"` for
#'   prime implicants: the minimal conjunctions of failed events and working
#'   ones (written `not(e)`) that make the top event occur, see Details.
#' @param cutoff Keep only the cut sets whose probability (the product of
#'   their events' probabilities, from the model) is at least this value; it
#'   bounds the listing while the sets are made (see the section Cut-off),
#'   and the result says how much of the exact P(top) the kept sets leave
#'   out.
#' @param house A logical vector named by house event: switches those house
#'   events of the tree for this call.
#' @param time One mission time (hours) at which the sets' probabilities are
#'   taken from the model; `NULL`: the model's mission time.
#' @param tree Former name of `model`, still taken with a warning of class
#'   `brackmoor_deprecated`.
#' @param sequence The name of a sequence of the model's event trees (see
#'   [sequences()]): analyse that sequence's formula (the OR of the
#'   formulas of the paths that end in it) instead of the model's top event.
#' @param consequence The name of a consequence or group of consequences of
#'   the model (see [consequences()]): its plant-level minimal cut sets, each
#'   written with its initiating event first, its value a frequency (the
#'   initiating event's times the product of its events' probabilities,
#'   attribute `"set_factors"`); `cutoff` is then a frequency. Sets of a
#'   `sequence` are written the same way.
#' @param phase For a model read with alignments ([phase_models()]): the
#'   name of a phase, for the cut sets under that phase's house events, or
#'   of an alignment, for a list of cut sets per phase (with their time
#'   fractions).
#' @return An object of class `cut_sets`: a character vector with one string
#'   per minimal cut set, its event names joined by `"*"`. It prints compactly
#'   (counts by order, then the first sets); `as.character()` gives the plain
#'   strings and `as.list()` a list of character vectors of event names. The
#'   empty string stands for the empty set: the top event always occurs.
#'   When the model has probabilities, the sets carry them:
#'   `as.data.frame()` gives each set's probability and contribution, and
#'   `sort()` puts the most probable first ([cut_set_probabilities]).
#'   For a model read with substitutions ([read_mef()]), the declarative
#'   ones (no source) constrain the top event first, and the sets are those
#'   of the constrained top, of a non-coherent tree too: `a * b * not(r)`
#'   with the recovery rule "b implies r" has no cut set. Those that act on
#'   cut sets (exchange events, recovery rules with a source) then change
#'   each set whose failed events satisfy their hypothesis (the source
#'   leaves it, the target joins it), and the sets are minimised again;
#'   a set that a substitution shortens to `max_order` events is kept. A
#'   prime implicant that needs the target working (`not(r)`) while a
#'   substitution makes it fail is dropped. The attribute `"substitutions"`
#'   names those applied and the print says so.
#' @section Cut-off:
#' A `cutoff` keeps the sets whose probability is at least the cut-off, and
#' the sets below it are never listed: each basic event gets a whole weight
#' from its probability, about `-log10(p) / u` for a unit `u` (a fraction of
#' the median event's), and inside the engines becomes a private chain of
#' that many events, so that their order limit becomes a limit on a set's
#' weight. The limit is the largest weight of any set of events whose
#' product passes the cut-off, so every passing set is listed with some sets
#' below it, and the exact products decide. The result is always what
#' listing every set and dropping those below the cut-off gives, in the same
#' order. The unit is chosen by counting with the decision diagram (methods
#' `"auto"` and `"bdd"`) the sets that coarser and finer weights let through:
#' finer weights list fewer sets below the cut-off but make longer chains.
#' Events with probability 0 are in no kept set and are left out of the
#' listing; events with probability 1 cost nothing. House events are
#' switched first; `max_order` still applies. For a non-coherent tree, its
#' monotone closure is built only up to the most events a passing set can
#' hold. For prime implicants the working literals, with probabilities
#' `1 - p` close to 1, cost little, so a cut-off shortens their listing less.
#' `"bottom-up"` and `"mocus"` list under the coarsest weights (a top-down
#' expansion is not shortened by a cut-off, only its absorption).
#'
#' The sets are listed whole and then cut, and the result says why, when the
#' model has substitutions that act on the cut sets (an exchanged event may
#' be more probable), when some event has no probability, or when the
#' cut-off bounds no set more than `max_order` does. `max_sets` bounds the
#' sets listed before their exact products are compared.
#'
#' The print and a message state the cut-off, whether it bounded the
#' listing, the number of sets kept and, against the exact P(top), the share
#' that the kept sets' min-cut upper bound leaves out (a lower bound of what
#' they leave out). The attribute `"truncation"` holds `cutoff`, `listed`
#' (the sets the engines listed), `kept`, `bound` (that min-cut upper bound)
#' and `after` (`NULL`, or why the sets were listed whole first).
#'
#' @section Errors:
#' Reaching `max_sets` or `max_nodes` is an error of class [brackmoor_limit];
#' with `"auto"`, only when every method it tries reaches its limit, or when
#' the tree has more minimal cut sets than `max_sets` (no method lists them).
#' Under a cut-off, the message says so and that a higher cut-off lists fewer
#' sets.
#' @seealso [cut_set_counts()] counts the cut sets by order without listing
#'   them; [probability()] computes the exact top-event probability.
#'   Guides: `vignette("fault-trees", package = "brackmoor")`;
#'   `vignette("non-coherent", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ pump_a * pump_b + power,
#'                    power ~ vote(2, grid, diesel_1, diesel_2))
#' sets <- cut_sets(tree)
#' sets
#' as.list(sets)
#' identical(sets, cut_sets(tree, method = "mocus"))
#'
#' # Non-coherent trees: the failed events of each minimal failing state.
#' cut_sets(fault_tree(TOP ~ a * b + not(a) * c))   # c, a*b
#' cut_sets(fault_tree(TOP ~ a + not(b)))           # the empty set
#' cut_sets(fault_tree(TOP ~ a * not(a)))           # none
#' cut_sets(fault_tree(TOP ~ xor(a, b) * c), max_order = 2)
#' # Prime implicants: a*b, not(a)*c and their consensus b*c.
#' cut_sets(fault_tree(TOP ~ a * b + not(a) * c), type = "prime")
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' cut_sets(cooling, max_order = 2)
#' # Only the sets of probability 1e-6 or more, bounded while they are listed.
#' cut_sets(cooling, cutoff = 1e-6)
#' @export
cut_sets <- function(model, method = c("auto", "bdd", "bottom-up", "mocus"), max_order = Inf,
                     max_sets = 1e7, max_nodes = 1e7, cutoff = 0, type = c("minimal", "prime"), house = NULL,
                     time = NULL, tree, sequence = NULL, phase = NULL, consequence = NULL) {
  if (!missing(tree)) model <- renamed_argument("cut_sets", "tree", "model", tree, !missing(model))
  if (!is.null(sequence) || !is.null(consequence)) {
    return(end_state_analysis(sys.function(), environment(), sequence, consequence))
  }
  method <- match_choice("cut_sets", method)
  type <- match_choice("cut_sets", type)
  if (!is.null(phase)) {
    return(analyse_by_phase(model, phase, function(m) {
      cut_sets(m, method, max_order, max_sets, max_nodes, cutoff, type = type, house = house,
               time = time)
    }, phase_cut_set_list))
  }
  check_tree(model, "cut_sets")
  order <- engine_max_order("cut_sets", max_order)
  limits <- list(max_sets = check_limit("cut_sets", "max_sets", max_sets, 1),
                 max_nodes = check_limit("cut_sets", "max_nodes", max_nodes, 3))
  check_cutoff(cutoff)
  time <- single_time("cut_sets", time)
  # Substitutions that take events out of a set bring longer sets down to
  # max_order: those are listed too.
  listing <- listing_order(model, order)
  base <- constraint_free_tree(model, house, type)
  if (!is.null(base)) {
    sets <- with_cutoff_limits("cut_sets", cutoff, cut_sets(
      base, method, if (listing == 0L) Inf else listing, max_sets, max_nodes, time = time))
    sets <- substitute_cut_sets(constrain_cut_sets(sets, model, listing, time), model, order)
    return(announce_cutoff(truncate_cut_sets(sets, cutoff, substituted_sets_reason)))
  }
  model <- analysis_tree(model, house)
  substituted <- length(cut_set_substitutions(model)) > 0L
  sets <- with_cutoff_limits("cut_sets", cutoff, listed_cut_sets(
    model, method, listing, limits, time, type, cutoff = if (substituted) 0 else cutoff))
  if (substituted) {
    sets <- truncate_cut_sets(substitute_cut_sets(sets, model, order,
                                                  working_literals(model, type)),
                              cutoff, substituted_sets_reason)
  } else if (type == "minimal") {
    sets <- with_exact_reference(sets, model, attr(sets, "probabilities"), max_order, cutoff,
                                 limits$max_nodes)
  }
  announce_cutoff(sets)
}

# Why a cut-off waits for the substituted sets: a substitution may put a more
# probable event in place of a listed one.
substituted_sets_reason <- "the model's substitutions change the sets after they are listed"

# The minimal cut sets of `model` (house events switched) up to `order`
# (0: all) by `method`, with the model's probabilities at `time`. With a
# `cutoff`, only the sets whose value (`factor` times their probability) is
# at least the cut-off, which bounds the listing while the sets are made
# (list_above_cutoff()); the attribute "truncation" says how it was applied.
# `what` names the caller for messages.
listed_cut_sets <- function(model, method, order, limits, time = NULL, type = "minimal",
                            cutoff = 0, factor = 1, what = "cut_sets") {
  closure_order <- order
  if (cutoff > 0) {
    p <- model_event_probabilities(model, time)
    if (is.null(p)) stop_no_probabilities(what)
    # The failed events of a passing set fit the cut-off's budget, so the
    # closure of a non-coherent tree needs no longer sets than that.
    if (type == "minimal" && !anyNA(p)) {
      fitting <- max(cutoff_order_limit(event_decades(p), cutoff_budget(cutoff, factor)), 1L)
      closure_order <- if (order == 0L) fitting else min(order, fitting)
    }
  }
  tree <- cut_set_tree(model, type, what, limits$max_nodes, closure_order)
  p <- model_event_probabilities(tree, time)
  found <- with_cutoff_limits(what, cutoff, if (cutoff > 0 && !anyNA(p)) {
    list_above_cutoff(tree, method, order, limits, p, cutoff, factor, what)
  } else {
    list_by_method(tree, method, order, limits)
  })
  sets <- structure(found$sets, class = "cut_sets", events = found$events,
                    positions = found$positions, top = tree$top, method = found$method,
                    order_counts = sorted_order_counts(found), probabilities = p,
                    labels = event_labels(model), type = type)
  if (is.null(found$cutoff)) {
    return(truncate_cut_sets(sets, cutoff, "some events have no probability", factor))
  }
  attr(sets, "truncation") <- found$cutoff
  sets
}

# The model's descriptions of its basic events (named by event), or NULL.
event_labels <- function(model) {
  labels <- model$labels[intersect(names(model$labels), model$events)]
  if (length(labels)) labels
}

# The engines write a set as its event names joined by "*". When an event
# name holds "*" itself that text cannot be split back, so the engines then
# get the event positions as names and the sets are written here.
engine_names <- function(events) {
  if (any(grepl("*", events, fixed = TRUE))) as.character(seq_along(events)) else events
}

found_sets <- function(strings, events) {
  if (!any(grepl("*", events, fixed = TRUE))) {
    return(list(sets = strings, events = events, positions = NULL))
  }
  positions <- lapply(strsplit(strings, "*", fixed = TRUE), as.integer)
  sets <- vapply(positions, function(i) paste(events[i], collapse = "*"), "")
  list(sets = sets, events = events, positions = positions)
}

cut_sets_bdd <- function(tree, order, limits) {
  g <- as_gate_table(tree)
  result <- routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end, g$child_is_gate,
                               g$order, engine_names(g$event_names), order, limits$max_sets,
                               limits$max_nodes, FALSE)
  if (is.list(result)) {
    advice <- if (result$status == "too many sets") {
      paste("Raise max_sets, or list only the short cut sets with max_order;",
            "cut_set_counts() counts them all without listing them.")
    } else {
      "Raise max_nodes (the diagram's memory grows with it), or try method = \"bottom-up\"."
    }
    stop_limit("cut_sets", result, limits, advice)
  }
  found_sets(result, g$event_names)
}

cut_sets_bottom_up <- function(tree, order, limits) {
  g <- as_gate_table(tree)
  result <- routine_cutsets_bottomup(g$type, g$child, g$child_begin, g$child_end,
                                     g$child_is_gate, g$order, engine_names(g$event_names),
                                     g$gate_names, order, limits$max_sets)
  if (is.list(result)) {
    stop_limit("cut_sets", result, limits, paste(
      "Raise max_sets, keep only the short cut sets with max_order,",
      "or try method = \"bdd\"."))
  }
  found_sets(result, g$event_names)
}

cut_sets_mocus <- function(tree, order, limits) {
  m <- as_mocus_input(tree)
  n_events <- length(m$event_names)
  expanded <- mocus_expansion_size(m)
  if (expanded > limits$max_sets) {
    stop_limit("cut_sets", list(status = "too many sets", sets = expanded), limits, paste(
      "Raise max_sets, or use method = \"bdd\" or \"bottom-up\", which never expand the",
      "whole tree (max_order does not shorten a top-down expansion)."))
  }
  sets <- routine_mocus(m$gate_id, m$gate_type, m$child_id, m$child_begin, m$child_end,
                        m$top_id)
  # A set longer than max_order can only absorb longer sets, so dropping the
  # long ones before absorption leaves the same short minimal sets.
  if (order > 0) sets <- sets[lengths(sets) <= order]
  # as.integer: unlist() of no sets is NULL, which the routine does not take.
  events <- as.integer(unlist(sets, use.names = FALSE))
  strings <- routine_absorb_strings(events, lengths(sets), n_events, seq_len(n_events),
                                    engine_names(m$event_names))
  found_sets(strings, m$event_names)
}

cut_set_listers <- list("bdd" = function(...) cut_sets_bdd(...),
                        "bottom-up" = function(...) cut_sets_bottom_up(...),
                        "mocus" = function(...) cut_sets_mocus(...))

# The sets by the first method that lists them within its limits: the
# diagram under a budget of nodes, bottom-up under max_sets, the diagram
# under max_nodes. The diagram stopping at max_sets means the list itself is
# longer than max_sets, which no other method changes. Returns the sets with
# the method that gave them.
cut_sets_auto <- function(tree, order, limits) {
  budget <- utils::modifyList(limits, list(max_nodes = min(limits$max_nodes, auto_node_budget)))
  attempts <- list(list(method = "bdd", limits = budget),
                   list(method = "bottom-up", limits = limits))
  if (limits$max_nodes > budget$max_nodes) {
    attempts[[3L]] <- list(method = "bdd", limits = limits)
  }
  for (attempt in attempts) {
    found <- tryCatch(cut_set_listers[[attempt$method]](tree, order, attempt$limits),
                      brackmoor_limit = function(e) e)
    if (!inherits(found, "brackmoor_limit")) return(c(found, method = attempt$method))
    # Only the limit that the next method does not share moves on: the
    # diagram's nodes, bottom-up's sets held while combining.
    passed <- if (attempt$method == "bdd") "too many nodes" else "too many sets"
    if (!identical(found$status, passed)) stop(found)
  }
  stop_every_limit("cut_sets", limits, paste(
    "Raise one of them, or list only the short cut sets with max_order;",
    "cut_set_counts() counts them all without listing them."))
}

# The error of method "auto" when the diagram reached max_nodes and
# bottom-up max_sets.
stop_every_limit <- function(what, limits, advice) {
  stop_brackmoor("limit", sprintf(paste(
    "%s(): every method reached its limit: bottom-up at max_sets = %s, the decision",
    "diagram at max_nodes = %s. %s"),
    what, format_count(limits$max_sets), format_count(limits$max_nodes), advice),
    list(status = "too many nodes", argument = "max_nodes", value = limits$max_nodes))
}

# Nodes the diagram may take before "auto" tries another method: enough for
# the real trees (edfpa14b to order 6 takes 2.1 million, where bottom-up runs
# for many minutes), few enough to give up within a few seconds.
auto_node_budget <- 3e6

# The number of sets a top-down expansion produces, counted without expanding:
# an AND gate multiplies the counts of its inputs, an OR gate adds them.
mocus_expansion_size <- function(m) {
  n_gates <- length(m$gate_id)
  child_gate <- match(m$child_id, m$gate_id)
  size <- rep(NA_real_, n_gates)
  pending <- seq_len(n_gates)
  while (length(pending) > 0) {
    done <- logical(length(pending))
    for (i in seq_along(pending)) {
      g <- pending[i]
      k <- seq_len(m$child_end[g] - m$child_begin[g]) + m$child_begin[g]
      inputs <- ifelse(is.na(child_gate[k]), 1, size[child_gate[k]])
      if (anyNA(inputs)) next
      size[g] <- if (m$gate_type[g] != 0) sum(inputs) else if (any(inputs == 0)) 0 else
        prod(inputs)
      done[i] <- TRUE
    }
    if (!any(done)) {
      stop_bad_argument("cut_sets(): the gates of the tree form a cycle.")
    }
    pending <- pending[!done]
  }
  top <- match(m$top_id, m$gate_id)
  if (is.na(top)) 1 else size[top]
}

#' @export
as.character.cut_sets <- function(x, ...) {
  attributes(x) <- NULL
  x
}

#' @export
as.list.cut_sets <- function(x, ...) {
  positions <- attr(x, "positions")
  if (!is.null(positions)) {
    events <- attr(x, "events")
    return(lapply(positions, function(i) events[i]))
  }
  strsplit(as.character(x), "*", fixed = TRUE)
}

# Number of events of each set.
set_orders <- function(x) {
  positions <- attr(x, "positions")
  if (!is.null(positions)) return(lengths(positions))
  string_orders(as.character(x))
}

# Number of events of each set written as names joined by "*".
string_orders <- function(strings) {
  stars <- nchar(strings) - nchar(gsub("*", "", strings, fixed = TRUE))
  ifelse(nzchar(strings), stars + 1L, 0L)
}

# How many sets there are of each order (a vector named by order, orders
# with no set left out), for sets listed by the engines: they come sorted
# by order, so each order's last set is found by bisection, without reading
# the millions of sets in between.
sorted_order_counts <- function(found) {
  n <- length(found$sets)
  order_at <- if (is.null(found$positions)) function(i) string_orders(found$sets[i]) else
    function(i) length(found$positions[[i]])
  ends <- integer()
  first <- 1L
  while (first <= n) {
    k <- order_at(first)
    lo <- first
    hi <- n
    while (lo < hi) {
      mid <- (lo + hi + 1L) %/% 2L
      if (order_at(mid) == k) lo <- mid else hi <- mid - 1L
    }
    ends[as.character(k)] <- lo
    first <- lo + 1L
  }
  stats::setNames(diff(c(0L, ends)), names(ends))
}

# Counts of sets by order of `x` (named by order), from its listing when
# the sets are still in the engines' order.
order_counts <- function(x) {
  counts <- attr(x, "order_counts")
  if (!is.null(counts)) return(counts)
  orders <- set_orders(x)
  if (!length(orders)) return(stats::setNames(integer(), character()))
  counts <- tabulate(orders + 1L)
  present <- which(counts > 0L)
  stats::setNames(counts[present], present - 1L)
}

#' @export
print.cut_sets <- function(x, n = 10, ...) {
  n <- check_shown_rows("print", n)
  count <- length(x)
  cat(sprintf("<cut_sets> %s %s%s of \"%s\" (method \"%s\")\n",
              format_count(count), cut_set_noun(x), if (count == 1) "" else "s", attr(x, "top"),
              attr(x, "method")))
  if (!is.null(attr(x, "substitutions"))) {
    cat(sprintf("after the substitutions %s\n", paste(attr(x, "substitutions"), collapse = ", ")))
  }
  if (count == 0) {
    # A cut-off may have kept nothing: it says so.
    cutoff <- cutoff_sentence(x)
    if (nzchar(cutoff)) cat(strwrap(cutoff), sep = "\n")
    return(invisible(x))
  }
  by_order <- order_counts(x)
  orders <- names(by_order)
  counts <- format_count_vector(as.vector(by_order))
  width <- pmax(nchar(orders), nchar(counts))
  cat("order ", paste(sprintf("%*s", width, orders), collapse = " "), "\n", sep = "")
  cat("sets  ", paste(sprintf("%*s", width, counts), collapse = " "), "\n", sep = "")
  for (sentence in c(coverage_sentence(x), cutoff_sentence(x))) {
    if (nzchar(sentence)) cat(strwrap(sentence), sep = "\n")
  }
  shown <- shown_cut_sets(x, seq_len(min(n, count)))
  shown[!nzchar(shown)] <- "(the empty set: the top event always occurs)"
  cat(sprintf("%*s %s\n", nchar(sprintf("[%d]", length(shown))),
              sprintf("[%d]", seq_along(shown)), shown), sep = "")
  if (count > length(shown)) {
    cat(sprintf("... and %s more: as.character(x) or as.list(x) gives them all\n",
                format_count(count - length(shown))))
  }
  invisible(x)
}
