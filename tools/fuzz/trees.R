# Random fault trees for the fuzz check, written the ways users write them:
# formulas, a data frame, MEF text. A tree is first drawn as a list of
# gates (name, kind, k, inputs) over events e1, e2, ... and gates G1 (the
# top) to Gn, each gate using events and later gates; writing it out may
# then add the odd names, operators and thresholds of an input gone wrong.

random_gates <- function(n_events = sample(1:10, 1L), n_gates = sample(1:6, 1L),
                         kinds = c("or", "and", "atleast", "not", "xor", "nand", "nor",
                                   "iff", "imply", "cardinality")) {
  events <- paste0("e", seq_len(n_events))
  gates <- lapply(seq_len(n_gates), function(g) {
    pool <- c(events, if (g < n_gates) paste0("G", (g + 1L):n_gates))
    kind <- if (coin(0.6)) pick(intersect(c("or", "and", "atleast"), kinds)) else pick(kinds)
    size <- switch(kind, not = 1L, iff = , imply = 2L, sample(1:5, 1L))
    if (kind == "xor") size <- max(size, 2L)
    list(name = paste0("G", g), kind = kind, inputs = sample(pool, size, replace = TRUE))
  })
  # Every gate below the top is an input of an earlier one, so the top is G1.
  for (g in seq_len(n_gates)[-1L]) {
    name <- paste0("G", g)
    if (!any(vapply(gates[seq_len(g - 1L)], function(x) name %in% x$inputs, NA))) {
      parent <- sample.int(g - 1L, 1L)
      gates[[parent]]$inputs <- c(gates[[parent]]$inputs, name)
      if (gates[[parent]]$kind %in% c("not", "iff", "imply")) gates[[parent]]$kind <- "or"
    }
  }
  lapply(gates, function(g) {
    size <- length(g$inputs)
    g$k <- switch(g$kind, atleast = sample(seq_len(size), 1L), cardinality = sample(0:size, 1L),
                  NA)
    g$k_max <- if (g$kind == "cardinality") g$k - 1L + sample.int(size - g$k + 1L, 1L) else NA
    g
  })
}

# The gate's right side as an R call in the formula language; with
# probability `p_odd` an input, the operator or a threshold is written
# wrong.
gate_call <- function(gate, p_odd = 0) {
  inputs <- lapply(gate$inputs, function(x) if (coin(p_odd)) odd_leaf() else as.name(x))
  threshold <- function(k) if (coin(p_odd)) odd_value() else k
  kind <- if (coin(p_odd)) pick(c("f", "-", "(", "vote", "not", "cardinality", "xor")) else gate$kind
  switch(kind,
    or = Reduce(function(a, b) call("+", a, b), inputs),
    and = Reduce(function(a, b) call("*", a, b), inputs),
    atleast = as.call(c(as.name(pick(c("vote", "atleast"))), list(threshold(gate$k)), inputs)),
    cardinality = as.call(c(as.name("cardinality"), list(threshold(gate$k), threshold(gate$k_max)),
                            inputs)),
    `-` = as.call(c(as.name("-"), inputs[1L])),
    as.call(c(as.name(kind), inputs)))
}

odd_leaf <- function() {
  pick(list(as.name(pick(odd_names[nzchar(odd_names)])), 0, 1, TRUE, 2, NA, "e1", -1,
            quote(f(e1)), quote((e1)), quote(!e1), quote(e1 | e2), quote(vote(, e1)),
            quote(f(, e1)), quote(e1[, 1])))
}

# Formulas for fault_tree(): one per gate, with a few structural mistakes
# (a gate defined twice, a cycle, a left side that is no name) now and then.
gates_formulas <- function(gates, p_odd = 0.05) {
  formulas <- lapply(gates, function(g) {
    lhs <- if (coin(p_odd)) pick(list(as.name(pick(odd_names[nzchar(odd_names)])), quote(a + b), 1))
      else as.name(g$name)
    f <- call("~", lhs, gate_call(g, p_odd))
    class(f) <- "formula"
    f
  })
  if (coin(p_odd)) formulas <- c(formulas, formulas[1L])
  if (coin(p_odd) && length(gates) > 1L) {
    cycle <- call("~", as.name(gates[[length(gates)]]$name), quote(G1 + e1))
    class(cycle) <- "formula"
    formulas[[length(formulas)]] <- cycle
  }
  formulas
}

# The same gates as a data frame with one row per gate.
gates_data_frame <- function(gates, p_odd = 0.05) {
  df <- data.frame(name = vapply(gates, `[[`, "", "name"),
                   type = vapply(gates, `[[`, "", "kind"),
                   k = vapply(gates, function(g) as.numeric(g$k), 0),
                   max = vapply(gates, function(g) as.numeric(g$k_max), 0),
                   stringsAsFactors = FALSE)
  df$inputs <- lapply(gates, `[[`, "inputs")
  if (coin(0.3)) df$inputs <- vapply(df$inputs, paste, "", collapse = pick(c(", ", " ", ";")))
  if (coin(p_odd * 4)) {
    column <- pick(names(df))
    value <- mutate_value(df[[column]])
    df[[column]] <- if (length(value) == nrow(df) || length(value) == 1L) value else NULL
  }
  if (coin(p_odd)) df$kind <- df$type
  if (coin(p_odd) && is.list(df$inputs)) {
    i <- sample.int(nrow(df), 1L)
    df$inputs[[i]] <- c(paste(df$inputs[[i]], collapse = ", "), pick(list(NA, "", NULL)))
  }
  df
}

# Probabilities for some or all events, with an odd entry now and then.
random_probabilities <- function(events, p_odd = 0.05) {
  p <- stats::setNames(stats::runif(length(events)), events)
  if (coin(0.2)) p <- p[-sample.int(length(p), 1L)]
  if (coin(p_odd * 4)) p <- mutate_value(p)
  p
}

# ---- MEF text ---------------------------------------------------------------------

# The gates as an MEF file: and, or, atleast, not and xor gates (other kinds
# become or), floats for the events, sometimes nested formulas and house
# events.
gates_mef <- function(gates) {
  leaf <- function(x) {
    if (startsWith(x, "G")) sprintf('<gate name="%s"/>', x)
    else pick(c(sprintf('<basic-event name="%s"/>', x), sprintf('<event name="%s"/>', x)))
  }
  gate_xml <- function(g) {
    kind <- if (g$kind %in% c("and", "or", "atleast", "not", "xor")) g$kind else "or"
    inputs <- vapply(g$inputs, leaf, "")
    if (kind == "not") inputs <- inputs[1L]
    if (kind == "xor" && length(inputs) < 2L) kind <- "or"
    if (coin(0.2) && length(inputs) > 1L) {
      inputs <- c(sprintf("<and>%s</and>", paste(inputs[1:2], collapse = "")), inputs[-(1:2)])
      if (kind == "not") kind <- "or"
    }
    if (kind == "atleast" && g$k <= 1L) kind <- "or"
    if (kind == "atleast" && g$k >= length(inputs)) kind <- "and"
    k <- if (kind == "atleast") sprintf(' min="%d"', g$k) else ""
    sprintf('<define-gate name="%s"><%s%s>%s</%s></define-gate>', g$name, kind, k,
            paste(inputs, collapse = ""), kind)
  }
  events <- unique(unlist(lapply(gates, `[[`, "inputs")))
  events <- events[!startsWith(events, "G")]
  floats <- vapply(events, function(e) {
    sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>', e,
            format(stats::runif(1L)))
  }, "")
  paste0('<?xml version="1.0"?>\n<opsa-mef>\n<define-fault-tree name="fuzz">\n',
         paste(vapply(gates, gate_xml, ""), collapse = "\n"), "\n",
         paste(floats, collapse = "\n"), "\n</define-fault-tree>\n</opsa-mef>\n")
}

# Pieces of hostile or broken XML. CANARY_PATH stands for a file that the
# reader is not given: the child writes a marker into it, and the marker
# must never show in what read_mef() returns.
hostile_xml <- c(
  '<!DOCTYPE opsa-mef [<!ENTITY x SYSTEM "file://CANARY_PATH">]>',
  '<!DOCTYPE opsa-mef SYSTEM "file://CANARY_PATH">',
  '<!DOCTYPE opsa-mef [<!ENTITY x SYSTEM "http://127.0.0.1:9/x">]>',
  '<!DOCTYPE opsa-mef [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY x "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>',
  '<xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="CANARY_PATH" parse="text"/>',
  '&x;', '<define-gate name="&x;"><or><basic-event name="&x;"/></or></define-gate>',
  '<float value="0.5"/>', '<float value="2"/>', '<float value="-1"/>', '<float value="NaN"/>',
  '<define-gate name="G1"><or><basic-event name="e1"/></or></define-gate>',
  '<define-gate name=""><or/></define-gate>', '<define-basic-event name="e1"/>',
  '<define-house-event name="e2"><constant value="true"/></define-house-event>',
  '<atleast min="-3">', '<atleast min="1e10">', '<unknown-element/>', '<![CDATA[ <or> ]]>',
  '<!-- comment -->', '<?pi x?>', '\u00ff\u00fe', '</opsa-mef>', '<opsa-mef>', '"', '<', '>'
)

# MEF text with one of a few changes: a span deleted, repeated or cut off,
# or a hostile piece inserted.
mutate_mef <- function(text, n = sample(0:2, 1L)) {
  for (i in seq_len(n)) {
    len <- nchar(text)
    at <- sample.int(len + 1L, 1L) - 1L
    span <- sample.int(min(40L, max(1L, len - at)), 1L)
    text <- switch(sample.int(5L, 1L),
      paste0(substr(text, 1L, at), substr(text, at + span + 1L, len)),
      paste0(substr(text, 1L, at + span), substr(text, at + 1L, len)),
      substr(text, 1L, at),
      paste0(substr(text, 1L, at), pick(hostile_xml), substr(text, at + 1L, len)),
      sub("<opsa-mef>", paste0(pick(hostile_xml[1:4]), "\n<opsa-mef>"),
          sub("<define-gate name=\"G1\">", "<define-gate name=\"G1\"><label>&x;</label>", text,
              fixed = TRUE), fixed = TRUE))
  }
  text
}
