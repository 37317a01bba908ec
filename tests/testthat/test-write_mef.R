# write_mef(): a model written and read again is the same model, with the
# same results, for the bundled models, the real trees, random MEF models of
# every construct and random trees built in R.

# What a model says, in an order that does not depend on the order of the
# definitions in its file: the tree as it is, the model data sorted by id,
# restricted to what the model holds.
model_content <- function(m) {
  held <- c(m$gates, m$events, names(m$house), names(m$parameters), names(m$ccf_groups))
  by_id <- function(x) {
    ids <- sort(intersect(names(x), held))
    if (length(ids)) x[ids] else NULL
  }
  places <- m$definitions
  if (!is.null(places)) {
    places <- places[places$id %in% held, ]
    places <- places[order(places$kind, places$id), ]
    rownames(places) <- NULL
  }
  list(top = m$top, events = m$events, gates = m$gates, nodes = m$nodes, house = m$house,
       probabilities = m$probabilities, labels = by_id(m$labels),
       expressions = by_id(m$expressions), parameters = by_id(m$parameters),
       mission_time = m$mission_time, ccf_groups = by_id(m$ccf_groups),
       attributes = by_id(m$attributes), definitions = places)
}

round_trip <- function(m, ...) read_mef(write_mef(m, ...))

# The same analyses give the same results.
expect_same_results <- function(a, b, times = NULL) {
  expect_equal(probability(b, time = times), probability(a, time = times), tolerance = 1e-12)
  expect_identical(as.data.frame(cut_sets(b)), as.data.frame(cut_sets(a)))
}

test_that("the bundled models and the fixtures round-trip", {
  models <- c(as.list(list.files(system.file("extdata", package = "brackmoor"), "\\.xml$",
                                 full.names = TRUE)),
              list(c(fixture("plant.xml"), fixture("plant-p.xml"))))
  expect_gt(length(models), 1L)
  for (files in models) {
    m <- read_mef(files)
    again <- round_trip(m)
    expect_identical(model_content(again), model_content(m), label = basename(files[1L]))
    expect_same_results(m, again)
  }
})

test_that("the real trees round-trip with their probabilities", {
  expected <- aralia_expected()
  dir <- expected$dir[1L]
  trees <- sub("\\.xml$", "", list.files(dir, "^[a-z0-9]+\\.xml$"))
  for (tree in trees) {
    files <- file.path(dir, paste0(tree, c(".xml", "-p.xml")))
    m <- read_mef(files[file.exists(files)])
    again <- round_trip(m)
    expect_identical(model_content(again), model_content(m), label = tree)
  }
  # One with a reference figure, analysed.
  row <- expected[expected$tree == "chinese", ]
  again <- round_trip(aralia_tree(row, probabilities = TRUE))
  expect_equal(as.numeric(probability(again)), row$p_exact, tolerance = 1e-9)
})

# ---- Random MEF models ------------------------------------------------------------

# Expressions a basic event may be given (XML), over the parameters rate and
# base; each has a value in [0, 1] at every mission time.
random_expressions <- c(
  '<float value="0.0123"/>',
  '<parameter name="base"/>',
  '<exponential><parameter name="rate"/><system-mission-time/></exponential>',
  '<exponential><float value="0.01"/><float value="1e-4"/><float value="0.1"/><system-mission-time/></exponential>',
  '<GLM><float value="0.01"/><float value="1e-4"/><float value="0.1"/><system-mission-time/></GLM>',
  '<Weibull><float value="5000"/><float value="1.5"/><float value="10"/><system-mission-time/></Weibull>',
  '<periodic-test><float value="1e-4"/><float value="720"/><float value="100"/><system-mission-time/></periodic-test>',
  '<periodic-test><float value="1e-4"/><float value="0.05"/><float value="720"/><float value="100"/><system-mission-time/></periodic-test>',
  '<lognormal-deviate><float value="0.01"/><float value="3"/><float value="0.95"/></lognormal-deviate>',
  '<lognormal-deviate><float value="-5"/><float value="0.5"/></lognormal-deviate>',
  '<uniform-deviate><float value="0.01"/><float value="0.02"/></uniform-deviate>',
  '<normal-deviate><float value="0.05"/><float value="0.001"/></normal-deviate>',
  '<gamma-deviate><float value="2"/><float value="0.01"/></gamma-deviate>',
  '<beta-deviate><float value="1"/><float value="99"/></beta-deviate>',
  '<histogram><float value="0"/><bin><float value="0.01"/><float value="2"/></bin><bin><float value="0.03"/><float value="1"/></bin></histogram>',
  '<mul><parameter name="base"/><float value="0.5"/><int value="1"/></mul>',
  '<ite><gt><system-mission-time/><float value="100"/></gt><float value="0.02"/><float value="0.01"/></ite>',
  '<switch><case><lt><system-mission-time/><float value="10"/></lt><float value="0.1"/></case><float value="0.2"/></switch>',
  '<min><float value="0.3"/><div><parameter name="base"/><float value="3"/></div><pow><float value="0.5"/><int value="2"/></pow></min>')

# Factors (XML) of a CCF group of three members, by model.
random_ccf_factors <- list(
  `beta-factor` = '<factor level="3"><float value="0.1"/></factor>',
  MGL = '<factors><factor level="2"><float value="0.2"/></factor><factor level="3"><parameter name="base"/></factor></factors>',
  `alpha-factor` = '<factors><factor level="1"><float value="0.9"/></factor><factor level="2"><float value="0.07"/></factor><factor level="3"><float value="0.03"/></factor></factors>',
  `phi-factor` = '<factors><factor level="1"><float value="0.95"/></factor><factor level="2"><float value="0.05"/></factor></factors>')

# A random MEF file: a fault tree t whose gates G1 ... Gk take every gate
# kind, nested operators and constants, over public events e1 ... en with
# random expressions, house events, the members of a CCF group, and a
# component sub holding a private gate, event and parameter; labels and
# attributes with characters that need escaping.
random_mef_file <- function(n_gates = 6L, n_events = 6L) {
  events <- paste0("e", seq_len(n_events))
  members <- paste0("m", 1:3)
  kinds <- c("and", "or", "atleast", "not", "xor", "nand", "nor", "iff", "imply", "cardinality")
  ref <- function(x) {
    ifelse(x %in% c("h1", "h2"), sprintf('<house-event name="%s"/>', x),
           ifelse(grepl("^G|^sub", x), sprintf('<gate name="%s"/>', x),
                  ifelse(x %in% "q", sprintf('<event name="%s"/>', x),
                         sprintf('<basic-event name="%s"/>', x))))
  }
  operator <- function(kind, inputs) {
    n <- length(inputs)
    attrs <- switch(kind,
      atleast = sprintf(' min="%d"', sample(seq_len(n), 1L)),
      cardinality = {
        lo <- sample(0:n, 1L)
        sprintf(' min="%d" max="%d"', lo, lo + sample.int(n - lo + 1L, 1L) - 1L)
      }, "")
    paste0("<", kind, attrs, ">", paste(inputs, collapse = ""), "</", kind, ">")
  }
  arity <- function(kind) switch(kind, not = 1L, iff = , imply = 2L, sample(2:4, 1L))
  gates <- character(n_gates)
  for (g in seq_len(n_gates)) {
    kind <- sample(kinds, 1L)
    n <- arity(kind)
    below <- if (g < n_gates) paste0("G", g + 1L)
    pool <- setdiff(c(events, members, "h1", "h2", if (g < n_gates) paste0("G", (g + 1L):n_gates),
                      "sub.P"), below)
    inputs <- ref(c(below, sample(pool, n - length(below))))
    # Sometimes a nested operator or a constant in place of an input.
    chance <- stats::runif(1L)
    if (n >= 2L && chance < 0.3) {
      inner <- sample(c("and", "or", "not", "xor"), 1L)
      inputs[n] <- operator(inner, ref(sample(setdiff(pool, c("sub.P", inputs)),
                                              if (inner == "not") 1L else 2L)))
    } else if (n >= 2L && chance < 0.45) {
      inputs[n] <- sprintf('<constant value="%s"/>', sample(c("true", "false"), 1L))
    }
    label <- if (g %% 2L) sprintf('<label>Gate %d: pumps &amp; valves &lt;"A"&gt;</label>', g) else ""
    gates[g] <- sprintf('<define-gate name="G%d">%s%s</define-gate>', g, label,
                        operator(kind, inputs))
  }
  basic <- vapply(seq_len(n_events), function(i) {
    attributes <- if (i == 1L) {
      '<attributes><attribute name="system" value="ECCS &amp; RHR"/><attribute name="room" value="A-1"/></attributes>'
    } else ""
    sprintf('<define-basic-event name="%s">%s%s</define-basic-event>', events[i], attributes,
            sample(random_expressions, 1L))
  }, "")
  model <- sample(names(random_ccf_factors), 1L)
  ccf <- sprintf(paste0(
    '<define-CCF-group name="pumps" model="%s"><members>%s</members>',
    '<distribution><exponential><parameter name="rate"/><system-mission-time/></exponential>',
    '</distribution>%s</define-CCF-group>'),
    model, paste(sprintf('<basic-event name="%s"/>', members), collapse = ""),
    random_ccf_factors[[model]])
  component <- paste0(
    '<define-component name="sub" role="private">',
    '<define-gate name="P"><or><event name="q"/><basic-event name="e1"/></or></define-gate>',
    '<define-basic-event name="q"><mul><parameter name="k"/><parameter name="base"/></mul>',
    '</define-basic-event><define-parameter name="k"><float value="0.5"/></define-parameter>',
    '</define-component>')
  path <- tempfile(fileext = ".xml")
  writeLines(c(
    '<?xml version="1.0" encoding="UTF-8"?>', "<opsa-mef>", '<define-fault-tree name="t">',
    gates, component, ccf, "</define-fault-tree>", "<model-data>",
    if (stats::runif(1L) < 0.5) '<system-mission-time value="2000"/>',
    basic,
    '<define-house-event name="h1"><label>switch</label><constant value="true"/></define-house-event>',
    '<define-house-event name="h2"><constant value="false"/></define-house-event>',
    '<define-parameter name="rate"><mul><parameter name="base"/><float value="1e-3"/></mul></define-parameter>',
    '<define-parameter name="base"><float value="0.02"/></define-parameter>',
    "</model-data>", "</opsa-mef>"), path)
  path
}

test_that("random models of every construct round-trip with the same results", {
  set.seed(20261216)
  for (i in 1:25) {
    file <- random_mef_file()
    m <- read_mef(file, top = "G1")
    again <- round_trip(m)
    expect_identical(model_content(again), model_content(m), label = paste("model", i))
    expect_same_results(m, again, times = c(24, 8760))
    # The deviates sampled alike: the same parameters, the same draws.
    set.seed(i)
    draws <- event_probability_rows(m, n = 20)
    set.seed(i)
    expect_identical(event_probability_rows(again, n = 20), draws)
  }
})
