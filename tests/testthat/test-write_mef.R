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
  if (length(a$top_gates) > 1L) {
    # Event trees over several fault trees: the sequences are what is analysed.
    expect_equal(sequences(b, time = times)$frequency, sequences(a, time = times)$frequency,
                 tolerance = 1e-12)
    return(invisible())
  }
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
      atleast = sprintf(' min="%d"', 1L + sample.int(n - 2L, 1L)),
      cardinality = {
        lo <- sample(0:n, 1L)
        sprintf(' min="%d" max="%d"', lo, lo + sample.int(n - lo + 1L, 1L) - 1L)
      }, "")
    paste0("<", kind, attrs, ">", paste(inputs, collapse = ""), "</", kind, ">")
  }
  arity <- function(kind) switch(kind, not = 1L, iff = , imply = 2L, atleast = sample(3:4, 1L),
                                 sample(2:4, 1L))
  gates <- character(n_gates)
  for (g in seq_len(n_gates)) {
    kind <- sample(kinds, 1L)
    n <- arity(kind)
    below <- if (g < n_gates) paste0("G", g + 1L)
    pool <- setdiff(c(events, members, "h1", "h2", if (g < n_gates) paste0("G", (g + 1L):n_gates),
                      "sub.P"), below)
    names <- c(below, sample(pool, n - length(below)))
    inputs <- ref(names)
    # Sometimes a nested operator or a constant in place of an input.
    chance <- stats::runif(1L)
    if (n >= 2L && chance < 0.3) {
      inner <- sample(c("and", "or", "not", "xor"), 1L)
      inputs[n] <- operator(inner, ref(sample(setdiff(pool, c("sub.P", names)),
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
    path <- write_mef(m)
    again <- read_mef(path)
    # The CCF group is written as a group, not as the events it expands into.
    expect_false(any(grepl("name=\"[", readLines(path), fixed = TRUE)))
    expect_identical(model_content(again), model_content(m), label = paste("model", i))
    expect_same_results(m, again, times = c(24, 8760))
    # The deviates sampled alike: the same parameters, the same draws.
    set.seed(i)
    draws <- event_probability_rows(m, n = 20)
    set.seed(i)
    expect_identical(event_probability_rows(again, n = 20), draws)
  }
})

# ---- Trees built in R ---------------------------------------------------------------

# A random tree in the formula language over events e1 ... e6 and house
# events h1 (true) and h2 (false), gates of every kind, inputs drawn with
# replacement (a gate may take one input twice).
random_formula_tree <- function(n_gates = 5L) {
  kinds <- c("+", "*", "vote", "not", "xor", "nand", "nor", "iff", "imply", "cardinality")
  gates <- character(n_gates)
  for (g in seq_len(n_gates)) {
    pool <- c(paste0("e", 1:6), "h1", "h2", if (g < n_gates) paste0("G", (g + 1L):n_gates))
    kind <- sample(kinds, 1L)
    n <- switch(kind, not = 1L, iff = , imply = 2L, sample(2:4, 1L))
    inputs <- c(if (g < n_gates) paste0("G", g + 1L), sample(pool, n, replace = TRUE))[seq_len(n)]
    gates[g] <- paste0("G", g, " ~ ", switch(kind,
      `+` = , `*` = paste(inputs, collapse = paste0(" ", kind, " ")),
      vote = sprintf("vote(%d, %s)", sample(n, 1L), paste(inputs, collapse = ", ")),
      cardinality = sprintf("cardinality(1, %d, %s)", n, paste(inputs, collapse = ", ")),
      sprintf("%s(%s)", kind, paste(inputs, collapse = ", "))))
  }
  formulas <- lapply(gates, stats::as.formula, env = globalenv())
  house <- c(h1 = TRUE, h2 = FALSE)
  house <- house[names(house) %in% all.vars(lapply(formulas, `[[`, 3L))]
  shape <- do.call(fault_tree, c(formulas, list(top = "G1", house = house)))
  p <- stats::setNames(round(stats::runif(length(shape$events), 0, 0.5), 3), shape$events)
  do.call(fault_tree, c(formulas, list(top = "G1", house = house, probabilities = p)))
}

test_that("trees built in R round-trip with the same results, repeated inputs included", {
  set.seed(7)
  for (i in 1:40) {
    tree <- suppressWarnings(random_formula_tree())
    path <- write_mef(tree)
    again <- read_mef(path)
    expect_identical(again$top, tree$top)
    expect_identical(again$house[names(tree$house)], tree$house)
    expect_equal(probability(again), probability(tree), tolerance = 1e-12)
    expect_identical(as.data.frame(cut_sets(again)), as.data.frame(cut_sets(tree)))
    # No formula of the file takes one reference twice.
    doc <- xml2::read_xml(path)
    for (f in xml2::xml_find_all(doc, "//define-gate//*[*]")) {
      refs <- xml2::xml_find_all(f, "./*[@name]")
      expect_false(anyDuplicated(paste(xml2::xml_name(refs), xml2::xml_attr(refs, "name"))) > 0)
    }
    # Without repeated inputs and votes of 1 or all the gates are the same,
    # kind for kind.
    votes <- tree$nodes$op == "atleast"
    if (!any(vapply(tree$nodes$args, anyDuplicated, 0L) > 0L) &&
        !any(tree$nodes$k[votes] %in% c(1L, lengths(tree$nodes$args[votes])))) {
      expect_identical(again$nodes, tree$nodes)
    }
  }
})

test_that("votes of 1 or all of the inputs are written as or and and, as MEF takes them", {
  tree <- fault_tree(TOP ~ vote(1, a, b) * vote(3, c, d, e) + vote(2, a, c, e))
  text <- gsub(">\\s+<", "><", paste(readLines(write_mef(tree)), collapse = ""))
  expect_match(text, '<or><basic-event name="a"/><basic-event name="b"/></or>', fixed = TRUE)
  expect_match(text, '<and><basic-event name="c"/><basic-event name="d"/><basic-event name="e"/></and>',
               fixed = TRUE)
  expect_identical(lengths(regmatches(text, gregexpr("<atleast min=\"2\">", text))), 1L)
})

test_that("names, labels and attributes are escaped and read back as they were", {
  odd <- c("a&b", "x<1>", "q\"uote", "it's", "caf\u00e9 tab\there")
  tree <- fault_tree(data.frame(name = c("TOP", "G&H"), type = c("or", "and"),
                                inputs = I(list(c("G&H", odd[2:3]), odd[c(1, 4, 5)]))),
                     probabilities = stats::setNames(c(0.1, 0.2, 0.3, 0.4, 0.5), odd))
  written <- expect_warning(write_mef(tree), class = "brackmoor_assumption")
  again <- read_mef(written)
  expect_identical(again$events, tree$events)
  expect_identical(again$gates, tree$gates)
  expect_identical(again$probabilities, tree$probabilities)
  # A gate name with a dot names a gate, not a path of containers.
  dotted <- fault_tree(sys.top ~ a + sub.b, sub.b ~ c * d)
  path <- expect_warning(write_mef(dotted), "sys.top", class = "brackmoor_assumption")
  expect_match(readLines(path), "<define-fault-tree name=\"sys_top\">", fixed = TRUE, all = FALSE)
  expect_identical(read_mef(path)$nodes, dotted$nodes)

  file <- mef_text(c(
    '<define-gate name="top"><label>Pumps &amp; valves: "A" &lt; \'B\'</label>',
    '<attributes><attribute name="zone" value="A&amp;B &lt;1&gt;"/></attributes>',
    '<or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '<define-basic-event name="a"><label>caf\u00e9</label><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event>'))
  m <- read_mef(file)
  again <- expect_silent(round_trip(m))
  expect_identical(again$labels, m$labels)
  expect_identical(again$attributes, m$attributes)
  expect_identical(unname(again$labels["top"]), "Pumps & valves: \"A\" < 'B'")
})

test_that("numbers are written so that they read back to the same double", {
  x <- c(0.1, 1 / 3, 2 / 3 * 1e-7, 1e-300, 8760, 0, 1, 0.30000000000000004, pi)
  expect_identical(as.numeric(mef_number_text(x)), x)
  expect_identical(mef_number_text(c(0.1, 8760, 1e-4)), c("0.1", "8760", "0.0001"))
})

test_that("the mission time is written when it is not the default", {
  tree <- fault_tree(TOP ~ a + b, probabilities = c(a = 0.1, b = 0.2))
  expect_false(any(grepl("system-mission-time", readLines(write_mef(tree)))))
  file <- mef_event_model('<exponential><float value="1e-3"/><system-mission-time/></exponential>')
  m <- read_mef(file, mission_time = 24)
  again <- round_trip(m)
  expect_identical(again$mission_time, 24)
  expect_equal(probability(again), probability(m))
  expect_false(any(grepl("system-mission-time value", readLines(write_mef(read_mef(file))))))
})

test_that("operators nested deeper than readers take are written as gates of their own", {
  # TOP = (...((a + b1) * c1 + b2) * c2 ... + b_n) * c_n, 600 operators deep.
  e <- quote(a)
  for (i in seq_len(300)) {
    e <- call("*", call("(", call("+", e, as.name(paste0("b", i)))), as.name(paste0("c", i)))
  }
  tree <- fault_tree(stats::as.formula(call("~", quote(TOP), e)))
  path <- expect_warning(write_mef(tree), "TOP[", fixed = TRUE, class = "brackmoor_assumption")
  again <- read_mef(path)
  expect_gt(length(again$gates), 1L)
  expect_setequal(again$events, tree$events)
  expect_identical(cut_set_counts(again), cut_set_counts(tree))
  p <- stats::setNames(rep(0.5, length(tree$events)), tree$events)
  expect_equal(probability(again, p = p), probability(tree, p = p))
})

test_that("a .gz file is written compressed", {
  m <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  plain <- write_mef(m, tempfile(fileext = ".xml"))
  packed <- write_mef(m, tempfile(fileext = ".xml.gz"))
  expect_identical(readBin(packed, "raw", 2L), as.raw(c(0x1f, 0x8b)))
  con <- gzfile(packed)
  on.exit(close(con))
  expect_identical(readLines(con), readLines(plain))
})

test_that("what cannot be written faithfully is an error or a warning, never a silent change", {
  tree <- fault_tree(TOP ~ a + b, probabilities = c(a = 0.1, b = 0.2))
  m <- read_mef(mef_event_model('<exponential><float value="1e-3"/><system-mission-time/></exponential>'))
  unknown <- m
  unknown$expressions$e <- quote(system("ls"))
  control <- fault_tree(stats::as.formula("TOP ~ a + `b\001`"))
  # read_mef() trims names: "a " would read back as "a", one event with a.
  padded <- fault_tree(TOP ~ `a` * `a `, probabilities = c(a = 0.1, `a ` = 0.2))
  tabbed <- fault_tree(stats::as.formula("TOP ~ a + `\tb`"))
  cases <- list(
    list(list(1), "tree must be a fault tree"),
    list(list(tree, file = NA), "file must be one path"),
    list(list(tree, file = c("a", "b")), "file must be one path"),
    list(list(tree, file = file.path(tempfile(), "no", "such.xml")), "cannot write"),
    list(list(unknown), "the expression of basic event e, system(\"ls\"), is not one that MEF writes"),
    list(list(control), "cannot be written in XML"),
    list(list(padded), "\"a \" has white space around it; read_mef() trims names"),
    list(list(tabbed), "\"\\tb\" has white space around it"))
  for (case in cases) {
    expect_error(do.call(write_mef, case[[1L]]), case[[2L]], fixed = TRUE,
                 class = "brackmoor_bad_argument")
  }
  extra <- tree
  extra$phases <- list(a = 1)
  expect_warning(write_mef(extra), "the model's phases is not written", class = "brackmoor_left_out")
})

test_that("fault trees, nested components and model data of several files stay where they were", {
  trees <- tempfile(fileext = ".xml")
  writeLines(c(
    '<opsa-mef>',
    '<define-fault-tree name="plant">',
    '  <define-gate name="top"><or><gate name="pumps.train"/><gate name="power.bus.lost"/>',
    '    <gate name="cooling.fails"/></or></define-gate>',
    '  <define-component name="pumps" role="private">',
    '    <define-gate name="train"><and><basic-event name="a"/><basic-event name="b"/></and></define-gate>',
    '    <define-parameter name="lambda"><float value="2e-4"/></define-parameter>',
    '    <define-basic-event name="a" role="public"><exponential><parameter name="lambda"/>',
    '      <system-mission-time/></exponential></define-basic-event>',
    '    <define-component name="seals">',
    '      <define-basic-event name="leak"><float value="0.003"/></define-basic-event>',
    '      <define-CCF-group name="seal-ccf" model="MGL"><members><basic-event name="s1"/>',
    '        <basic-event name="s2"/><basic-event name="s3"/></members>',
    '        <distribution><parameter name="plant.pumps.lambda"/></distribution>',
    '        <factors><factor level="2"><float value="0.1"/></factor>',
    '        <factor level="3"><float value="0.3"/></factor></factors></define-CCF-group>',
    '    </define-component>',
    '  </define-component>',
    '</define-fault-tree>',
    '<define-fault-tree name="power">',
    '  <define-component name="bus">',
    '    <define-gate name="lost"><atleast min="2"><basic-event name="plant.pumps.seals.s1"/>',
    '      <basic-event name="plant.pumps.seals.s2"/><basic-event name="plant.pumps.seals.s3"/>',
    '      <basic-event name="plant.pumps.seals.leak"/></atleast></define-gate>',
    '  </define-component>',
    '</define-fault-tree>',
    '<define-fault-tree name="cooling">',
    '  <define-gate name="fails" role="public"><or><house-event name="test"/>',
    '    <basic-event name="b"/></or></define-gate>',
    '</define-fault-tree>',
    '<define-fault-tree name="unused">',
    '  <define-gate name="other"><and><basic-event name="b"/><basic-event name="c"/></and></define-gate>',
    '</define-fault-tree>',
    '</opsa-mef>'), trees)
  data <- tempfile(fileext = ".xml")
  writeLines(c('<opsa-mef><model-data>',
               '<define-basic-event name="b"><float value="0.01"/></define-basic-event>',
               '<define-basic-event name="c"><float value="0.02"/></define-basic-event>',
               '<define-house-event name="test"><constant value="false"/></define-house-event>',
               '</model-data></opsa-mef>'), data)
  m <- read_mef(trees, data, top = "top")
  path <- write_mef(m)
  again <- read_mef(path)
  expect_identical(model_content(again), model_content(m))
  expect_same_results(m, again, times = c(24, 8760))
  # Each definition in its own container, the private ones private.
  doc <- xml2::read_xml(path)
  container <- function(name) {
    node <- xml2::xml_find_first(doc, sprintf("//*[@name='%s'][starts-with(name(), 'define-')]",
                                              name))
    xml2::xml_attr(xml2::xml_parents(node), "name")
  }
  expect_identical(container("seal-ccf"), c("seals", "pumps", "plant", NA))
  expect_identical(container("lost"), c("bus", "power", NA))
  expect_identical(container("b"), c(NA_character_, NA))
  expect_false(any(grepl("unused|\"other\"", readLines(path))))
})

test_that("a model that keeps every gate for its event trees writes them all", {
  formulas <- list(A ~ a + B, B ~ b * c, C ~ vote(2, a, c, h), D ~ not(d))
  model <- suppressWarnings(fault_tree(formulas, top = "A", probabilities = c(a = 0.1, b = 0.2, c = 0.3),
                                       house = c(h = TRUE)))
  model$event_layer <- list(definitions = lapply(formulas, definition_from_formula_object),
                            house = c(h = TRUE), values = c(a = 0.1, b = 0.2, c = 0.3, d = NA),
                            expressions = list(d = quote(exponential(1e-4, mission_time()))))
  path <- write_mef(model)
  for (top in c("A", "C", "D")) {
    written <- read_mef(path, top = top)
    built <- suppressWarnings(fault_tree(formulas, top = top, house = c(h = TRUE)))
    expect_identical(written$nodes, built$nodes, label = top)
  }
  expect_equal(as.numeric(probability(read_mef(path, top = "D"))), exp(-1e-4 * 8760))
  expect_identical(read_mef(path, top = "C")$house, c(h = TRUE))
})

test_that("substitutions and alignments are written as read, the tree without their constraints", {
  ev <- function(...) paste0('<basic-event name="', c(...), '"/>', collapse = "")
  p <- c(v1 = 0.5, p1 = 0.7, v2 = 0.5, p2 = 0.7, r = 0.1, x = 0.2)
  two_trains <- function(outside) {
    mef_text(c(
      '<define-gate name="top"><and><gate name="one"/><gate name="two"/></and></define-gate>',
      '<define-gate name="one"><or><basic-event name="v1"/><basic-event name="p1"/><house-event name="h"/></or></define-gate>',
      '<define-gate name="two"><or><basic-event name="v2"/><basic-event name="p2"/></or></define-gate>',
      '<define-house-event name="h"/>',
      sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>', names(p), p)),
      outside = outside)
  }
  both_pumps <- paste0("<hypothesis><and>", ev("p1", "p2"), "</and></hypothesis>")
  declarative <- c(
    '<define-substitution name="del" type="delete-terms">', both_pumps,
    '<target><constant value="false"/></target></define-substitution>',
    '<define-substitution name="rec">', both_pumps, "<target>", ev("r"), "</target>",
    "</define-substitution>")
  on_cut_sets <- c(
    '<define-substitution name="swap" type="exchange-event"><hypothesis>', ev("v1"),
    "</hypothesis><source>", ev("v1"), "</source><target>", ev("x"), "</target>",
    "</define-substitution>")
  alignment <- c(
    '<define-alignment name="year">',
    '<define-phase name="run" time-fraction="0.75"/>',
    '<define-phase name="test" time-fraction="0.25">',
    '<set-house-event name="h"><constant value="true"/></set-house-event></define-phase>',
    "</define-alignment>")
  for (outside in list(c(declarative, alignment), on_cut_sets)) {
    m <- suppressMessages(read_mef(two_trains(outside)))
    if (is.null(m$substitutions)) skip("this read_mef() does not keep substitutions")
    path <- expect_silent(write_mef(m))
    again <- read_mef(path)
    expect_identical(again$substitutions, m$substitutions)
    expect_identical(again$alignments, m$alignments)
    expect_identical(model_content(again), model_content(m))
    expect_same_results(m, again)
    # The tree is written as it was: three gates, the top an and of two.
    gates <- xml2::xml_find_all(xml2::read_xml(path), "//define-gate")
    expect_identical(xml2::xml_attr(gates, "name"), c("top", "one", "two"))
  }
})
