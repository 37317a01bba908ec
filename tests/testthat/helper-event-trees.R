# Shared by the event-tree tests: a fault-tree file and event-tree files
# written from text.

# Fault trees G1 = a + b, G2 = b + c * h (house event h, false) and
# G3 = not(a) * c, with P(a) = 0.1, P(b) = 0.2, P(c) = 0.3.
et_fault_trees <- function() {
  path <- tempfile(fileext = ".xml")
  writeLines(c(
    "<opsa-mef>", '<define-fault-tree name="FT">',
    '<define-gate name="G1"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '<define-gate name="G2"><or><basic-event name="b"/>',
    '  <and><basic-event name="c"/><house-event name="h"/></and></or></define-gate>',
    '<define-gate name="G3"><and><not><basic-event name="a"/></not><basic-event name="c"/></and></define-gate>',
    '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="c"><float value="0.3"/></define-basic-event>',
    '<define-house-event name="h"><constant value="false"/></define-house-event>',
    "</define-fault-tree>", "</opsa-mef>"), path)
  path
}

# An MEF file of the event-tree layer: `lines` under <opsa-mef> (the first
# on line 2).
et_file <- function(lines) {
  path <- tempfile(fileext = ".xml")
  writeLines(c("<opsa-mef>", lines, "</opsa-mef>"), path)
  path
}

# Reads the event-tree file of `lines` with the fault-tree file `trees`,
# which must refuse it at the line that `at` matches (a regular expression,
# or with `fixed` the text), at element `element`, with a message matching
# `message`.
expect_refused_at <- function(lines, at, element, message, trees, info, fixed = FALSE) {
  file <- et_file(lines)
  e <- tryCatch(read_mef(file, trees), brackmoor_mef_error = function(e) e)
  expect_true(inherits(e, "brackmoor_mef_error"), info = info)
  if (!inherits(e, "brackmoor_mef_error")) return(invisible())
  expect_equal(e$file, file, info = info)
  expect_equal(e$line, grep(at, readLines(file), fixed = fixed)[1L], info = info)
  expect_equal(e$element, element, info = info)
  expect_match(conditionMessage(e), message, info = info)
}

# The frequencies of sequences(), named by sequence (summed over event
# trees and initiating events).
et_frequencies <- function(model) {
  s <- sequences(model)
  f <- tapply(s$frequency, s$sequence, sum)
  stats::setNames(as.vector(f), names(f))
}

# Formula XML snippets.
et_gate <- function(g) sprintf('<collect-formula><gate name="%s"/></collect-formula>', g)
et_not <- function(g) sprintf('<collect-formula><not><gate name="%s"/></not></collect-formula>', g)
et_fork <- function(fe, ...) c(sprintf('<fork functional-event="%s">', fe), ..., "</fork>")
et_path <- function(state, ...) c(sprintf('<path state="%s">', state), ..., "</path>")
et_seq <- function(s) sprintf('<sequence name="%s"/>', s)
et_tree <- function(name, fes, sequences, ..., initial) {
  c(sprintf('<define-event-tree name="%s">', name),
    sprintf('<define-functional-event name="%s"/>', fes),
    sprintf('<define-sequence name="%s"/>', sequences), ...,
    "<initial-state>", initial, "</initial-state>", "</define-event-tree>")
}

expr <- function(x) sprintf('<collect-expression><float value="%s"/></collect-expression>', x)
ie <- function(name = "IE", tree = "ET", frequency = NULL) {
  c(sprintf('<define-initiating-event name="%s" event-tree="%s">', name, tree),
    if (!is.null(frequency)) sprintf('<float value="%s"/>', frequency),
    "</define-initiating-event>")
}
two_forks <- function(on_failure = character()) {
  et_fork("F1", et_path("success", et_not("G1"), et_seq("OK")),
          et_path("failure", et_gate("G1"), on_failure,
                  et_fork("F2", et_path("success", et_not("G2"), et_seq("S2")),
                          et_path("failure", et_gate("G2"), et_seq("S3")))))
}

# A file per instruction, the event tree over the fault trees of
# et_fault_trees(), with the frequencies computed by hand.
et_instruction_cases <- function() list(
  "collect-expression only" = list(c(ie(), et_tree("ET", "F1", c("OK", "S"), initial = c(
    expr(0.5), et_fork("F1", et_path("success", expr(0.9), et_seq("OK")),
                       et_path("failure", expr(0.1), et_seq("S")))))),
    c(OK = 0.45, S = 0.05)),
  "collect-formula with success branches" = list(c(
    ie(frequency = 0.01), et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"),
                                  initial = two_forks())),
    c(OK = 0.0072, S2 = 0.0008, S3 = 0.002)),
  "house event set along a path" = list(c(
    ie(frequency = 0.01), et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"), initial = two_forks(
      '<set-house-event name="h"><constant value="true"/></set-house-event>'))),
    c(OK = 0.0072, S2 = 0.00056, S3 = 0.00224)),
  "house settings hold forward only" = list(c(
    ie(frequency = 0.01), et_tree("ET", character(), "S", initial = c(
      et_gate("G2"), '<set-house-event name="h"><constant value="true"/></set-house-event>',
      et_gate("G2"), et_seq("S")))),
    c(S = 0.002)),
  "if with tests of the initiating event and of a functional event" = list(c(
    ie("A", frequency = 1), ie("B", frequency = 2),
    c('<define-event-tree name="ET">', '<define-functional-event name="F1"/>',
      '<define-sequence name="S"><if><test-functional-event name="F1" state="failure"/>',
      '<collect-formula><basic-event name="c"/></collect-formula></if></define-sequence>',
      "<initial-state>", '<if><test-initiating-event name="A"/>', et_gate("G1"), et_gate("G3"),
      "</if>", et_fork("F1", et_path("success", et_seq("S")), et_path("failure", et_seq("S"))),
      "</initial-state>", "</define-event-tree>")),
    c(S = 0.28 * 1.3 + 2 * 0.27 * 2)),
  "rules, one applying another" = list(c(
    ie(frequency = 1), '<define-rule name="R">', et_gate("G1"), "</define-rule>",
    '<define-rule name="R2"><block><rule name="R"/>',
    '<collect-formula><not><basic-event name="b"/></not></collect-formula></block></define-rule>',
    et_tree("ET", character(), "S", initial = c('<rule name="R2"/>', et_seq("S")))),
    c(S = 0.08)),
  "a named branch reused" = list(c(
    ie(frequency = 1), et_tree("ET", c("F1", "F2"), c("S2", "S3"),
      '<define-branch name="B">', et_fork("F2", et_path("success", et_not("G2"), et_seq("S2")),
                                          et_path("failure", et_gate("G2"), et_seq("S3"))),
      "</define-branch>",
      initial = et_fork("F1", et_path("success", et_not("G1"), '<branch name="B"/>'),
                        et_path("failure", et_gate("G1"), '<branch name="B"/>')))),
    c(S2 = 0.8, S3 = 0.2)),
  "a link into a second event tree" = list(c(
    ie(tree = "ET1"),
    c('<define-event-tree name="ET1">',
      '<define-sequence name="L"><event-tree name="ET2"/></define-sequence>',
      "<initial-state>", expr(0.01), et_seq("L"), "</initial-state>", "</define-event-tree>"),
    et_tree("ET2", "F1", c("OK", "S"), initial = et_fork(
      "F1", et_path("success", et_not("G1"), et_seq("OK")),
      et_path("failure", et_gate("G1"), et_seq("S"))))),
    c(OK = 0.0072, S = 0.0028)),
  "a bypass" = list(c(
    ie(frequency = 1), et_tree("ET", c("F1", "F2", "F3"), c("OK", "S1", "S2", "S3", "S4"),
      initial = et_fork("F1",
        et_path("success", et_not("G1"), et_fork("F3",
          et_path("success", et_not("G3"), et_seq("OK")),
          et_path("failure", et_gate("G3"), et_seq("S1")))),
        et_path("failure", et_gate("G1"), et_fork("F2",
          et_path("success", et_not("G2"), et_fork("F3",
            et_path("success", et_not("G3"), et_seq("S2")),
            et_path("failure", et_gate("G3"), et_seq("S3")))),
          et_path("failure", et_gate("G2"), et_seq("S4"))))))),
    c(OK = 0.504, S1 = 0.216, S2 = 0.08, S3 = 0, S4 = 0.2))
)

# A random model: gates G1..G3 over events e1..e5 and house events h1, h2;
# one event tree forking on F1..F3 (forks bypassed at random, house events
# set along paths, some paths collecting nothing); two initiating events;
# with `constrained`, a delete term over two events. Returns the file and
# an oracle: the exact frequency of each sequence for given house switches.
random_event_tree_model <- function(constrained) {
  events <- paste0("e", 1:5)
  p <- stats::setNames(round(stats::runif(5, 0.05, 0.6), 3), events)
  kinds <- c("or", "and", "atleast")
  gates <- lapply(1:3, function(i) {
    list(op = sample(kinds, 1), args = sample(events, 3), house = sample(c("", "h1", "h2"), 1))
  })
  gate_xml <- vapply(seq_along(gates), function(i) {
    g <- gates[[i]]
    refs <- sprintf('<basic-event name="%s"/>', g$args)
    if (nzchar(g$house)) refs[1L] <- sprintf('<or>%s<house-event name="%s"/></or>', refs[1L],
                                             g$house)
    open <- if (g$op == "atleast") '<atleast min="2">' else sprintf("<%s>", g$op)
    sprintf('<define-gate name="G%d">%s%s</%s></define-gate>', i, open,
            paste(refs, collapse = ""), g$op)
  }, "")
  gate_value <- function(i, x, h) {
    g <- gates[[i]]
    v <- x[g$args]
    if (nzchar(g$house)) v[1L] <- v[1L] || h[[g$house]]
    switch(g$op, or = any(v), and = all(v), atleast = sum(v) >= 2)
  }
  paths <- list()
  # A path's collected formulas carry the house settings made before them;
  # NA means "the value in force at the start".
  grow <- function(i, collected, settings) {
    if (i > 3L) {
      s <- sample(paste0("S", 1:3), 1)
      paths[[length(paths) + 1L]] <<- list(collected = collected, sequence = s)
      return(sprintf('<sequence name="%s"/>', s))
    }
    if (stats::runif(1) < 0.3) return(grow(i + 1L, collected, settings))
    branch <- function(state, failed) {
      set <- if (stats::runif(1) < 0.4) sample(c("h1", "h2"), 1) else ""
      value <- stats::runif(1) < 0.5
      after <- settings
      if (nzchar(set)) after[[set]] <- value
      c(sprintf('<path state="%s">', state),
        if (nzchar(set)) sprintf('<set-house-event name="%s"><constant value="%s"/></set-house-event>',
                                 set, tolower(value)),
        if (failed) et_gate(paste0("G", i)) else et_not(paste0("G", i)),
        grow(i + 1L, c(collected, list(list(gate = i, failed = failed, settings = after))), after),
        "</path>")
    }
    c(sprintf('<fork functional-event="F%d">', i), branch("success", FALSE), branch("failure", TRUE),
      "</fork>")
  }
  initial <- grow(1L, list(), list(h1 = NA, h2 = NA))
  constraint <- if (constrained) sample(events, 2)
  file <- et_file(c(
    '<define-initiating-event name="IE1" event-tree="ET"><float value="0.5"/></define-initiating-event>',
    '<define-initiating-event name="IE2" event-tree="ET"><float value="2"/></define-initiating-event>',
    et_tree("ET", paste0("F", 1:3), paste0("S", 1:3), initial = initial),
    '<define-fault-tree name="FT">', gate_xml,
    sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>', events, p),
    '<define-house-event name="h1"><constant value="false"/></define-house-event>',
    '<define-house-event name="h2"><constant value="true"/></define-house-event>',
    "</define-fault-tree>",
    if (constrained) c('<define-substitution name="D" type="delete-terms"><hypothesis><and>',
                       sprintf('<basic-event name="%s"/>', constraint),
                       "</and></hypothesis><target><constant value=\"false\"/></target>",
                       "</define-substitution>")))
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), 5)))
  colnames(states) <- events
  weight <- apply(states, 1, function(x) prod(ifelse(x, p, 1 - p)))
  if (constrained) weight[apply(states[, constraint], 1, all)] <- 0
  # Whether each path's formula holds in each state (row of `states`).
  truth <- function(start) {
    lapply(paths, function(path) {
      holds <- apply(states, 1, function(x) {
        all(vapply(path$collected, function(f) {
          h <- start
          for (k in names(h)) if (!is.na(f$settings[[k]])) h[[k]] <- f$settings[[k]]
          gate_value(f$gate, x, h) == f$failed
        }, NA))
      })
      if (constrained) holds <- holds & !apply(states[, constraint], 1, all)
      holds
    })
  }
  oracle <- function(start = list(h1 = FALSE, h2 = TRUE)) {
    out <- c(S1 = 0, S2 = 0, S3 = 0)
    holds <- truth(start)
    for (i in seq_along(paths)) {
      out[paths[[i]]$sequence] <- out[paths[[i]]$sequence] + sum(weight[holds[[i]]])
    }
    out
  }
  # The minimal cut sets of sequence `s` (failed events of the minimal states
  # where some of its paths' formulas hold), each as "a*b" in event order.
  sequence_cut_sets <- function(s, start = list(h1 = FALSE, h2 = TRUE)) {
    holds <- truth(start)
    ends <- vapply(paths, `[[`, "", "sequence")
    true <- Reduce(`|`, holds[ends == s], rep(FALSE, nrow(states)))
    failed <- lapply(which(true), function(r) events[states[r, ]])
    minimal <- Filter(function(f) {
      !any(vapply(failed, function(g) length(g) < length(f) && all(g %in% f), NA))
    }, failed)
    unique(vapply(minimal, paste, "", collapse = "*"))
  }
  list(file = file, oracle = oracle, cut_sets = sequence_cut_sets)
}

# A random model of the event-tree layer over the fault trees of
# et_fault_trees(), drawn with R's random stream, as the lines of a file
# that also defines basic event d (P = 0.4) and house event k (false),
# which only the event trees use: initiating events, one starting an entry
# tree that collects its frequency and links on, two in a group; event tree ET forking on F1, F2, F3 in order
# (any of them bypassed), a named branch, rules, ifs on the initiating
# event and on the states taken, house settings, sequences with
# instructions.
random_event_layer <- function() {
  pick <- function(x) x[[sample.int(length(x), 1L)]]
  formula <- function() pick(c(
    '<gate name="G1"/>', '<not><gate name="G2"/></not>', '<gate name="G3"/>',
    '<and><gate name="G2"/><basic-event name="d"/></and>',
    '<or><basic-event name="a"/><house-event name="k"/></or>', '<not><basic-event name="d"/></not>'))
  collect <- function() sprintf("<collect-formula>%s</collect-formula>", formula())
  setting <- function() sprintf('<set-house-event name="%s"><constant value="%s"/></set-house-event>',
                                pick(c("h", "k")), pick(c("true", "false")))
  instruction <- function(forked = character()) {
    tests <- c('<test-initiating-event name="IE1"/>',
               if (length(forked)) sprintf('<test-functional-event name="%s" state="failure"/>',
                                           pick(forked)))
    pick(list(collect(), collect(), setting(), '<rule name="R1"/>', '<rule name="R2"/>',
              c("<if>", pick(tests), collect(), if (stats::runif(1) < 0.5) collect(), "</if>")))
  }
  instructions <- function(forked = character()) {
    unlist(replicate(sample(0:2, 1L), instruction(forked), simplify = FALSE))
  }
  # A branch after the forks on `forked`, the next fork on one of `left`
  # (or, with `reuse`, branch B when only F3 is left).
  grow <- function(left, forked, reuse = TRUE) {
    ins <- instructions(forked)
    if (length(left) == 0L || stats::runif(1) < 0.2) {
      return(c(ins, et_seq(sprintf("S%d", sample.int(4L, 1L)))))
    }
    if (reuse && identical(left, "F3") && stats::runif(1) < 0.5) {
      return(c(ins, '<branch name="B"/>'))
    }
    at <- sample.int(length(left), 1L)
    fe <- left[at]
    rest <- left[-seq_len(at)]
    c(ins, et_fork(fe, et_path("success", grow(rest, c(forked, fe), reuse)),
                   et_path("failure", grow(rest, c(forked, fe), reuse))))
  }
  sequence <- function(s) {
    body <- if (stats::runif(1) < 0.5) {
      c('<if><test-functional-event name="F2" state="failure"/>', collect(), "</if>")
    }
    c(sprintf('<define-sequence name="%s">', s), body, "</define-sequence>")
  }
  # Every path has the frequency 0.5, so that a sequence's paths share it
  # and analyses of the sequence apply.
  c(ie("IE1", "ET", 0.5), ie("IE2", "ENTRY"),
    '<define-initiating-event name="IE3"><float value="0.5"/></define-initiating-event>',
    '<define-initiating-event name="IE4"><float value="0.5"/></define-initiating-event>',
    '<define-initiating-event-group name="G" event-tree="ET">',
    '<initiating-event name="IE3"/><initiating-event name="IE4"/></define-initiating-event-group>',
    '<define-rule name="R1">', collect(), "</define-rule>",
    '<define-rule name="R2"><block>', setting(), '<rule name="R1"/></block></define-rule>',
    '<define-event-tree name="ENTRY">',
    '<define-sequence name="ON"><event-tree name="ET"/></define-sequence>',
    "<initial-state>", expr(0.5), et_seq("ON"), "</initial-state></define-event-tree>",
    '<define-event-tree name="ET">', sprintf('<define-functional-event name="F%d"/>', 1:3),
    unlist(lapply(sprintf("S%d", 1:4), sequence)),
    '<define-branch name="B">', grow("F3", c("F1", "F2"), reuse = FALSE), "</define-branch>",
    "<initial-state>", grow(c("F1", "F2", "F3"), character()), "</initial-state>",
    "</define-event-tree>",
    "<model-data>", '<define-basic-event name="d"><float value="0.4"/></define-basic-event>',
    '<define-house-event name="k"><constant value="false"/></define-house-event>', "</model-data>")
}

# A wide event tree in the style of a gas-leak study: 10 functional events
# with long names, 60 sequences with long names, forks of three states
# (a named branch "partial-isolation") and numbers on every branch, and
# two sequences that link into a second event tree. The sequences are
# named "GAS-LEAK-SEQUENCE-ESCALATION-nn".
wide_event_tree_file <- function() {
  fes <- sprintf("FE%02d-%s", 1:10, c(
    "GAS-DETECTION-BY-POINT-DETECTORS", "EMERGENCY-SHUTDOWN-VALVES-CLOSE", "BLOWDOWN",
    "IGNITION-SOURCE-ISOLATION", "DELUGE-ACTIVATES", "EXPLOSION-OVERPRESSURE-BELOW-DESIGN",
    "FIREWALL-INTEGRITY", "ESCAPE-ROUTES-AVAILABLE", "MUSTER-AREA-INTACT", "EVACUATION"))
  count <- 0L
  build <- function(i, n) {
    if (n == 1L) {
      count <<- count + 1L
      name <- sprintf("GAS-LEAK-SEQUENCE-ESCALATION-%02d", count)
      return(et_seq(name))
    }
    capacity <- function(level) 3^(11 - level)
    # Skip a column where the rest still holds the leaves (a bypass).
    if (i < 10L && i %% 4L == 0L && capacity(i + 1L) >= n) return(build(i + 1L, n))
    states <- if (i %in% c(3L, 7L) && n >= 3L) c("success", "partial-isolation", "failure") else
      c("success", "failure")
    split <- rep(n %/% length(states), length(states))
    split[seq_len(n %% length(states))] <- split[seq_len(n %% length(states))] + 1L
    values <- c(success = 0.97, "partial-isolation" = 0.02, failure = 0.01)
    paths <- unlist(lapply(seq_along(states), function(k) {
      et_path(states[k], expr(values[[states[k]]]), build(i + 1L, split[k]))
    }))
    et_fork(fes[i], paths)
  }
  initial <- build(1L, 60L)
  names <- sprintf("GAS-LEAK-SEQUENCE-ESCALATION-%02d", 1:60)
  linked <- names[c(20, 40)]
  et_file(c(
    ie("LARGE-GAS-LEAK-IN-MODULE-M12-PROCESS-AREA", "GAS-LEAK", 1e-3),
    sprintf('<define-event-tree name="%s">', "GAS-LEAK"),
    sprintf('<define-functional-event name="%s"/>', fes),
    sprintf('<define-sequence name="%s"/>', setdiff(names, linked)),
    sprintf('<define-sequence name="%s"><event-tree name="ESCALATION"/></define-sequence>', linked),
    "<initial-state>", initial, "</initial-state>", "</define-event-tree>",
    et_tree("ESCALATION", "FE-ESCALATION-TO-NEIGHBOUR-MODULE", c("CONTAINED", "ESCALATED"),
            initial = et_fork("FE-ESCALATION-TO-NEIGHBOUR-MODULE",
                              et_path("success", expr(0.9), et_seq("CONTAINED")),
                              et_path("failure", expr(0.1), et_seq("ESCALATED"))))))
}
