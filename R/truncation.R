# A cut-set list shortened by max_order or a cutoff leaves out part of the
# top event's probability. Such a list carries the exact P(top) under the
# same probabilities (attribute "top_probability", NA when the exact engines
# reached their limits) and what shortened it (attribute "truncated_by"), so
# that its contributions are shares of the exact value and its print says
# how much of that value the listed sets cover: their rare-event sum over
# the exact P(top).

# `sets` with the exact P(top) of `model` (the analysed tree, house events
# switched) under the event probabilities `p`, when `max_order` or `cutoff`
# may have shortened the list and every event has a probability.
with_exact_reference <- function(sets, model, p, max_order, cutoff, max_nodes) {
  limited <- c(if (is.finite(max_order)) sprintf("max_order = %s", format(max_order)),
               if (cutoff > 0) sprintf("cutoff = %s", format(cutoff)))
  if (length(limited) == 0L || is.null(p) || anyNA(p)) return(sets)
  probs <- matrix(p[model$events], nrow = 1L, dimnames = list(NULL, model$events))
  exact <- tryCatch(
    exact_probability(as_expression(model)$expr, probs, "auto",
                      probability_limits("cut_sets", 1e6, max_nodes), "cut_sets"),
    brackmoor_limit = function(e) NA_real_)
  attr(sets, "truncated_by") <- limited
  attr(sets, "top_probability") <- as.vector(exact)[1L]
  sets
}

# What contributions are shares of: the exact P(top) of a shortened list
# when it is known, else the sum of the sets' probabilities `set_p`.
contribution_reference <- function(x, set_p) {
  exact <- attr(x, "top_probability")
  if (!is.null(exact) && !is.na(exact)) exact else sum(set_p)
}

# The share of the exact P(top) that the sets of `x` cover (their
# rare-event sum over the exact value), NA when the exact value is unknown,
# NULL when the list was not shortened.
exact_coverage <- function(x) {
  if (is.null(attr(x, "truncated_by"))) return(NULL)
  exact <- attr(x, "top_probability")
  if (is.null(exact) || is.na(exact) || exact == 0) return(NA_real_)
  sum(cut_set_probabilities(x)) / exact
}

# A sentence on the coverage of a shortened list, "" for a whole one.
coverage_sentence <- function(x) {
  share <- exact_coverage(x)
  if (is.null(share)) return("")
  by <- paste(attr(x, "truncated_by"), collapse = ", ")
  if (is.na(share)) {
    return(sprintf(paste(
      "The list is shortened (%s) and the exact %s was out of the engines' reach:",
      "contributions are shares of the listed sets' sum and overstate each set."), by,
      exact_value_name(x)))
  }
  sprintf(paste("The listed sets (%s) cover %s of the exact %s = %s",
                "(their rare-event sum over the exact value%s); contributions are shares of it."),
          by, format_share(share), exact_value_name(x),
          format(signif(attr(x, "top_probability"), 4)),
          if (share > 1) ", above 100 % as the sum counts the overlaps of the sets" else "")
}

# A sentence on the cut-off of `x`, "" without one: the cut-off, the sets
# kept, whether it bounded the listing, and the share of the exact P(top)
# that the kept sets leave out by their min-cut upper bound.
cutoff_sentence <- function(x) {
  cut <- attr(x, "truncation")
  if (is.null(cut)) return("")
  how <- if (is.null(cut$after)) "applied while the sets were listed" else
    sprintf("applied after listing every set, as %s", cut$after)
  sprintf("Cut-off %s, %s: %s set%s kept%s.", format(cut$cutoff), how, format_count(cut$kept),
          if (cut$kept == 1) "" else "s", left_out_clause(x))
}

# The share of the exact P(top) that the sets a cut-off kept leave out: 1
# minus their min-cut upper bound over the exact value (a lower bound of what
# they leave out, as the union of the kept sets is at most their bound).
left_out_clause <- function(x) {
  exact <- attr(x, "top_probability")
  if (is.null(exact) || is.na(exact) || exact == 0) return("")
  bound <- attr(x, "truncation")$bound
  left <- 1 - bound / exact
  sprintf("; the exact %s is %s and the kept sets' min-cut upper bound is %s%s",
          exact_value_name(x), format(signif(exact, 4)), format(signif(bound, 4)),
          if (left > 0) sprintf(": they leave out %s of it", format_share(left)) else
            ", above it: the bound cannot tell what they leave out")
}

# `x` after saying, as a message, how its cut-off was applied.
announce_cutoff <- function(x) {
  sentence <- cutoff_sentence(x)
  if (nzchar(sentence)) message(sprintf("cut_sets(): %s", sentence))
  x
}

# What the sets' values add up to: the top event's probability, or the
# frequency of an end state whose sets carry their initiating event's.
exact_value_name <- function(x) if (is.null(attr(x, "set_factors"))) "P(top)" else "frequency"

format_share <- function(share) sprintf("%.3g%%", 100 * share)
