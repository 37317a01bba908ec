# Importance from the minimal cut sets: the measures of the rare-event sum
# Q of the sets' values (probabilities, or frequencies for the sets of an
# end state), the convention of the established PSA programs. A success
# branch (a negated gate) then only deletes sets and never makes an event
# helpful: every measure is that of a coherent sum.
#
# With S the sets, v(s) their values and p(e) the events' probabilities:
#   Q1(e) = Q with p(e) = 1,  Q0(e) = Q with p(e) = 0 (the sets without e),
#   birnbaum = Q1 - Q0, criticality = birnbaum p / Q = fussell_vesely,
#   fussell_vesely = (Q - Q0) / Q, diagnosis = p Q1 / Q, raw = Q1 / Q,
#   rrw = Q / Q0.

# The importance table of the events of the cut sets `sets` (a cut_sets
# object carrying its probabilities, and for an end state its frequencies),
# named after `top`.
cut_set_importance <- function(sets, top) {
  p <- attr(sets, "probabilities")
  if (is.null(p)) {
    stop_bad_probabilities(paste(
      "importance(): success = \"delete\" takes the measures from the cut sets'",
      "probabilities, and the model carries none."))
  }
  events <- failed_events(sets)
  values <- cut_set_probabilities(sets)
  factors <- attr(sets, "set_factors")
  if (is.null(factors)) factors <- rep(1, length(sets))
  q <- sum(values)
  owner <- rep(seq_along(events), lengths(events))
  member <- unlist(events, use.names = FALSE)
  if (is.null(member)) member <- character()
  # The value of each set without one of its events: v / p(e), or the
  # product of its other events where p(e) = 0.
  others <- values[owner] / p[member]
  zero <- which(p[member] == 0)
  for (k in zero) {
    rest <- setdiff(events[[owner[k]]], member[k])
    others[k] <- factors[owner[k]] * prod(p[rest])
  }
  used <- unique(member)
  birnbaum <- vapply(split(others, factor(member, levels = used)), sum, 0)
  with_e <- vapply(split(values[owner], factor(member, levels = used)), sum, 0)
  point <- p[used]
  working <- q - with_e
  failed <- working + birnbaum
  table <- importance_table(top, point, q, failed, working)
  attr(table, "notes") <- c(attr(table, "notes"), paste(
    "measures from the minimal cut sets (success branches delete sets): the rare-event sum",
    "of the", format_count(length(sets)), "sets' values in place of the exact value."))
  attr(table, "success") <- "delete"
  table
}
