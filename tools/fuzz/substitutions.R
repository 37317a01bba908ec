# Substitutions on random trees for the fuzz check. The parent draws a model
# as a plain description (gates of every MEF kind, not and xor among them;
# basic events with their probabilities; substitutions of every kind:
# delete terms, recovery rules with and without a source, exchange events,
# and untyped ones whose target is a constant) and writes its MEF text. The
# child reads the text and checks cut_sets() (every method, max_order, prime
# implicants), cut_set_counts() and probability() against an oracle that
# knows the model from its description alone: it enumerates every state of
# the events, ANDs the tree with the constraint not(H) or t of each
# declarative substitution, takes the minimal failing states (or the prime
# implicants) of that, and applies the rule of each non-declarative
# substitution to them, then minimises.

substitution_targets <- list(
  substitutions = function() {
    model <- random_substitution_model()
    list(target = "substitutions", level = "user", fn = "fuzz_substitutions",
         args = list(model = model, text = substitution_model_mef(model),
                     max_order = sample(1:3, 1L)))
  }
)

# ---- Drawing ------------------------------------------------------------------------

substitution_kinds <- c("delete-terms", "recovery", "recovery-source", "exchange-event",
                        "delete-source", "to-true")

# list(gates, p (named by event; r is an event only targets use), subs).
random_substitution_model <- function() {
  n <- sample(2:5, 1L)
  events <- paste0("e", seq_len(n))
  gates <- random_gates(n, sample(1:4, 1L))
  if (coin()) gates <- with_negated_event(gates, events)
  gates <- lapply(gates, mef_written_gate, events = events)
  negated <- unlist(lapply(gates, function(g) if (g$kind == "not") intersect(g$inputs, events)))
  p <- stats::setNames(round(stats::runif(n + 1L, 0.01, 0.7), 4), c(events, "r"))
  kinds <- sample(substitution_kinds, sample(1:3, 1L), replace = TRUE)
  subs <- lapply(seq_along(kinds), function(i) {
    random_substitution(paste0("S", i), events, kinds[[i]], negated)
  })
  list(gates = gates, p = p, subs = subs)
}

# The gates with one input of one gate that is an event e replaced by a new
# gate not(e): the events that a tree needs working are those a recovery
# rule cannot simply add to a cut set.
with_negated_event <- function(gates, events) {
  g <- sample.int(length(gates), 1L)
  at <- which(gates[[g]]$inputs %in% events)
  if (!length(at)) return(gates)
  at <- at[sample.int(length(at), 1L)]
  name <- paste0("G", length(gates) + 1L)
  gates[[length(gates) + 1L]] <- list(name = name, kind = "not", inputs = gates[[g]]$inputs[at],
                                      k = NA, k_max = NA)
  gates[[g]]$inputs[at] <- name
  gates
}

# A drawn gate as MEF writes it: each input once, and as many inputs as its
# kind takes (the thresholds within them). Inputs are only ever added, so
# every gate stays under the top.
mef_written_gate <- function(g, events) {
  g$inputs <- unique(g$inputs)
  if (g$kind != "not" && length(g$inputs) < 2L) {
    g$inputs <- c(g$inputs, pick(setdiff(events, g$inputs)))
  }
  n <- length(g$inputs)
  if (g$kind %in% c("iff", "imply") && n != 2L) g$kind <- "or"
  if (g$kind == "atleast" && (g$k < 2L || g$k >= n)) g$kind <- if (g$k < 2L) "or" else "and"
  if (g$kind == "cardinality") {
    g$k_max <- min(g$k_max, n)
    g$k <- min(g$k, g$k_max)
  }
  g
}

# A hypothesis over `events`: an event, or an operator of MEF over smaller
# ones (no event twice among the arguments of one). Monotone ones (and, or,
# atleast) are those whose constraints the package may apply to the cut
# sets of a coherent tree: half of them are drawn so.
random_hypothesis <- function(events, depth = 2L, monotone = coin()) {
  if (depth == 0L || length(events) < 2L || coin(0.35)) return(pick(events))
  # An operator's arguments may all be events, which are distinct: at most
  # as many as there are events (atleast takes three, for a threshold of 2).
  op <- pick(c("and", "or", if (length(events) >= 3L) "atleast",
               if (!monotone) c("not", "xor", "nand", "nor", "iff", "imply", "cardinality")))
  n <- switch(op, not = 1L, iff = , imply = 2L, atleast = 3L,
              1L + sample.int(min(3L, length(events)) - 1L, 1L))
  k <- switch(op, atleast = 2L, cardinality = sample(0:n, 1L), NA_integer_)
  k_max <- if (op == "cardinality") k + sample(0:(n - k), 1L) else NA_integer_
  repeat {
    args <- lapply(seq_len(n), function(i) random_hypothesis(events, depth - 1L, monotone))
    leaves <- unlist(Filter(is.character, args))
    if (!anyDuplicated(leaves)) return(list(op = op, k = k, k_max = k_max, args = args))
  }
}

# A substitution of `kind`: list(declarative, hypothesis, source, target (an
# event, or FALSE / TRUE), type (NULL: untyped)). Half the event targets
# are among `negated`, events the tree needs working, when there are some.
random_substitution <- function(name, events, kind, negated = character()) {
  if (kind == "to-true") kind <- pick(c("true", "true-source"))
  source <- if (kind %in% c("recovery-source", "exchange-event", "delete-source", "true-source")) {
    unique(sample(events, sample(1:2, 1L), replace = TRUE))
  }
  target <- switch(kind, `delete-terms` = , `delete-source` = FALSE, true = , `true-source` = TRUE,
                   if (length(negated) && coin()) pick(negated) else pick(c(events, "r")))
  type <- switch(kind, `delete-terms` = "delete-terms",
                 recovery = , `recovery-source` = if (coin(0.8)) "recovery-rule",
                 `exchange-event` = "exchange-event", NULL)
  # A hypothesis that leaves its target out, half the time.
  over <- if (is.character(target) && coin()) setdiff(events, target) else events
  list(name = name, declarative = is.null(source), hypothesis = random_hypothesis(over),
       source = source, target = target, type = type)
}

# ---- Writing ------------------------------------------------------------------------

substitution_model_mef <- function(model) {
  ref <- function(x) {
    if (startsWith(x, "G")) sprintf('<gate name="%s"/>', x)
    else sprintf('<basic-event name="%s"/>', x)
  }
  op_xml <- function(op, k, k_max, inner) {
    attrs <- switch(op, atleast = sprintf(' min="%d"', k),
                    cardinality = sprintf(' min="%d" max="%d"', k, k_max), "")
    sprintf("<%s%s>%s</%s>", op, attrs, paste(inner, collapse = ""), op)
  }
  formula_xml <- function(h) {
    if (is.character(h)) return(ref(h))
    op_xml(h$op, h$k, h$k_max, vapply(h$args, formula_xml, ""))
  }
  gates <- vapply(model$gates, function(g) {
    sprintf('<define-gate name="%s">%s</define-gate>', g$name,
            op_xml(g$kind, g[["k"]], g[["k_max"]], vapply(g$inputs, ref, "")))
  }, "")
  events <- sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>',
                    names(model$p), model$p)
  subs <- vapply(model$subs, function(s) {
    target <- if (is.logical(s$target)) sprintf('<constant value="%s"/>', tolower(s$target))
      else ref(s$target)
    paste0(sprintf('<define-substitution name="%s"%s>', s$name,
                   if (is.null(s$type)) "" else sprintf(' type="%s"', s$type)),
           "<hypothesis>", formula_xml(s$hypothesis), "</hypothesis>",
           if (!is.null(s$source)) paste0("<source>", paste(vapply(s$source, ref, ""), collapse = ""),
                                          "</source>"),
           "<target>", target, "</target></define-substitution>")
  }, "")
  paste(c('<?xml version="1.0"?>', "<opsa-mef>", '<define-fault-tree name="fuzz">', gates, events,
          "</define-fault-tree>", subs, "</opsa-mef>", ""), collapse = "\n")
}
