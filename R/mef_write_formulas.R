# The formulas of a model's gates as MEF elements: each named gate with the
# kind it was given (not the analysis form), the operators nested in it
# inline, references to gates, basic events and house events by the name the
# model knows them by.

# Operators that give the same value when an input is repeated.
idempotent_kinds <- c("and", "or", "nand", "nor")

# How deep the operators nested in one gate may go before the writer makes
# the deepest of them a gate of its own: readers take elements nested at
# most 256 deep, fault trees and components included.
mef_nesting_limit <- 100L

# The formula lines of every named gate of `model` (`lines`, a list named by
# gate) and how deep each nests (`depth`, elements, the formula's own
# included). The gates in `members` (CCF members, basic events of the file)
# are referred to as basic events. A nested operator that would make a gate
# nest deeper than mef_nesting_limit is written as a gate of its own, named
# as the model names it ("G[12]"), among the `lines`; `lifted` names for
# each such gate the named gate it was written in.
#
# An at-least gate of 1 out of n is written as an or, of n out of n as an
# and: MEF takes atleast only for 2 <= k < n.
#
# MEF does not let a formula take the same input twice. A repeated input of
# and/or/nand/nor changes nothing and is written once; of the other kinds it
# counts, so each repetition is written inside an <or> of that one input
# (nested once more for each further repetition), which keeps the value.
mef_gate_formulas <- function(model, members = character()) {
  nodes <- model$nodes
  n <- length(nodes$op)
  event_refs <- sprintf("<basic-event name=\"%s\"/>", xml_attribute_text(model$events))
  node_element <- ifelse(nodes$op == "house", "house-event",
                         ifelse(nodes$name %in% members, "basic-event", "gate"))
  node_refs <- sprintf("<%s name=\"%s\"/>", node_element, xml_attribute_text(nodes$name))
  body <- vector("list", n)
  depth <- integer(n)
  lifted <- logical(n)
  for (v in seq_len(n)) {
    op <- nodes$op[v]
    if (op == "house") next
    if (op %in% c("true", "false")) {
      body[[v]] <- xml_tag("constant", c(value = op), empty = TRUE)
      depth[v] <- 1L
      next
    }
    a <- nodes$args[[v]]
    # The standard writes 1 out of n as or, n out of n as and.
    if (op == "atleast" && nodes$k[v] %in% c(1L, length(a))) {
      op <- if (nodes$k[v] == 1L) "or" else "and"
    }
    if (op %in% idempotent_kinds) a <- unique(a)
    nested <- a > 0L & !nodes$named[pmax(a, 1L)] & nodes$op[pmax(a, 1L)] != "house" &
      !lifted[pmax(a, 1L)]
    lines <- ifelse(a < 0L, event_refs[pmax(-a, 1L)], node_refs[pmax(a, 1L)])
    if (any(nested)) lines <- as.list(lines)
    child_depth <- rep(1L, length(a))
    for (j in which(nested)) {
      lines[[j]] <- body[[a[j]]]
      child_depth[j] <- depth[a[j]]
      body[a[j]] <- list(NULL)
    }
    repeated <- which(duplicated(a))
    if (length(repeated)) {
      if (!is.list(lines)) lines <- as.list(lines)
      times <- stats::ave(seq_along(a), a, FUN = seq_along)
      for (j in repeated) {
        for (level in seq_len(times[j] - 1L)) lines[[j]] <- xml_block("or", body = lines[[j]])
        child_depth[j] <- child_depth[j] + times[j] - 1L
      }
    }
    if (is.list(lines)) lines <- unlist(lines, use.names = FALSE)
    attributes <- switch(op,
      atleast = c(min = as.character(nodes$k[v])),
      cardinality = c(min = as.character(nodes$k[v]), max = as.character(nodes$k_max[v])),
      character())
    body[[v]] <- xml_block(op, attributes, lines)
    depth[v] <- 1L + max(child_depth, 0L)
    if (!nodes$named[v] && depth[v] >= mef_nesting_limit) {
      lifted[v] <- TRUE
      depth[v] <- 1L
    }
  }
  # The named gate each lifted operator stands in: the gate of the node
  # that uses it, found from the top down.
  owner <- ifelse(nodes$named, seq_len(n), NA_integer_)
  for (v in rev(seq_len(n))) {
    a <- nodes$args[[v]]
    inner <- a[a > 0L]
    inner <- inner[!nodes$named[inner] & is.na(owner[inner])]
    owner[inner] <- owner[v]
  }
  gates <- which(nodes$named | lifted)
  list(lines = stats::setNames(body[gates], nodes$name[gates]),
       depth = stats::setNames(depth[gates], nodes$name[gates]),
       lifted = stats::setNames(nodes$name[owner[lifted]], nodes$name[lifted]))
}
