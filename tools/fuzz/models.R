# Random MEF models for the fuzz check: fault trees over basic events whose
# probabilities are expressions (floats, parameters, time-dependent forms,
# deviates), house events, CCF groups of every model, wide and
# mid-threshold votes, written to one file or split over two, plain,
# gzip-compressed, UTF-16 or Latin-1. Each model is drawn first as a plain
# description (gates, events with their point values, groups with their
# factors), from which the oracle (oracle.R) works without the package;
# the text is written from the same description.

ccf_model_names <- c("beta-factor", "MGL", "alpha-factor", "phi-factor")

# A model description: list(gates, events, house, groups, time, parameters).
random_model <- function(wide = coin(0.15)) {
  n_events <- sample(1:5, 1L)
  events <- lapply(paste0("e", seq_len(n_events)), random_event)
  names(events) <- vapply(events, `[[`, "", "name")
  groups <- if (coin(0.6)) list(random_group("g1", sample(2:4, 1L), "c")) else list()
  if (coin(0.15)) groups[[length(groups) + 1L]] <- random_group("g2", sample(2:3, 1L), "d")
  members <- unlist(lapply(groups, `[[`, "members"))
  house <- if (coin(0.3)) c(h1 = coin()) else logical()
  leaves <- c(names(events), members, names(house))
  gates <- random_model_gates(leaves, wide)
  list(gates = gates, events = events, house = house, groups = groups,
       time = pick(c(1, 24, 8760)), set_time = coin(0.3))
}

# A basic event and its probability: an MEF expression and its point value
# at mission time t, as a function of t.
random_event <- function(name) {
  p <- round(stats::runif(1L, 0.001, 0.5), 4)
  form <- sample.int(6L, 1L)
  switch(form,
    list(name = name, xml = sprintf('<float value="%s"/>', p), value = function(t) p),
    {
      rate <- signif(stats::runif(1L, 1e-5, 1e-2), 3)
      list(name = name, parameter = list(name = paste0("rate_", name), value = rate),
           xml = sprintf('<exponential><parameter name="rate_%s"/><system-mission-time/></exponential>',
                         name),
           value = function(t) 1 - exp(-rate * t))
    },
    list(name = name, xml = sprintf(paste0('<lognormal-deviate><float value="%s"/>',
                                           '<float value="3"/><float value="0.95"/></lognormal-deviate>'), p),
         value = function(t) p, deviate = TRUE),
    {
      a <- p / 2
      list(name = name, xml = sprintf('<uniform-deviate><float value="%s"/><float value="%s"/></uniform-deviate>',
                                      a, p + a), value = function(t) p, deviate = TRUE)
    },
    list(name = name, xml = sprintf('<mul><float value="%s"/><float value="0.5"/></mul>', 2 * p),
         value = function(t) p),
    {
      alpha <- signif(stats::runif(1L, 100, 1e5), 3)
      list(name = name, xml = sprintf(paste0('<Weibull><float value="%s"/><float value="1.5"/>',
                                             '<float value="0"/><system-mission-time/></Weibull>'), alpha),
           value = function(t) 1 - exp(-(t / alpha)^1.5))
    })
}

# A CCF group of m members named prefix1 ... (one now and then with a space
# in its name), its model, total probability and factors by level.
random_group <- function(name, m, prefix) {
  model <- pick(ccf_model_names)
  members <- paste0(prefix, seq_len(m))
  if (coin(0.2)) members[1L] <- paste(prefix, "x")
  q <- round(stats::runif(1L, 0.001, 0.1), 4)
  factors <- switch(model,
    `beta-factor` = round(stats::runif(1L, 0.01, 0.3), 3),
    MGL = round(stats::runif(sample(1:(m - 1L), 1L), 0.05, 0.5), 3),
    `alpha-factor` = {
      k <- sample(seq_len(m), 1L)
      round(c(0.9, stats::runif(k - 1L, 0.01, 0.1)), 3)
    },
    `phi-factor` = {
      k <- sample(seq_len(m), 1L)
      x <- round(stats::runif(k, 0.05, 1), 3)
      x[1L] <- 1 - sum(x[-1L]) / 1
      if (x[1L] <= 0) { x <- rep(1 / k, k) }
      x
    })
  levels <- switch(model, `beta-factor` = m, MGL = seq_along(factors) + 1L, seq_along(factors))
  list(name = name, model = model, members = members, q = q, factors = factors, levels = levels,
       write_levels = coin(0.7))
}

# Gates G1 (top) ... over the leaves; now and then a wide vote of many
# leaves at a threshold half-way.
random_model_gates <- function(leaves, wide) {
  n_gates <- sample(1:4, 1L)
  gates <- lapply(seq_len(n_gates), function(g) {
    pool <- c(leaves, if (g < n_gates) paste0("G", (g + 1L):n_gates))
    kind <- pick(c("or", "or", "and", "atleast", "not", "xor"))
    size <- switch(kind, not = 1L, xor = 2L, sample(1:4, 1L))
    inputs <- unique(sample(pool, size, replace = TRUE))
    if (kind == "xor" && length(inputs) < 2L) kind <- "or"
    list(name = paste0("G", g), kind = kind, inputs = inputs)
  })
  for (g in seq_len(n_gates)[-1L]) {
    name <- paste0("G", g)
    if (!any(vapply(gates[seq_len(g - 1L)], function(x) name %in% x$inputs, NA))) {
      parent <- sample.int(g - 1L, 1L)
      gates[[parent]]$inputs <- c(gates[[parent]]$inputs, name)
      if (gates[[parent]]$kind %in% c("not", "xor")) gates[[parent]]$kind <- "or"
    }
  }
  # Every leaf is used, so that the tree has all the model's events.
  unused <- setdiff(leaves, unlist(lapply(gates, `[[`, "inputs")))
  if (length(unused)) {
    gates[[1L]]$inputs <- c(gates[[1L]]$inputs, unused)
    if (gates[[1L]]$kind %in% c("not", "xor")) gates[[1L]]$kind <- "or"
  }
  if (wide) {
    n <- sample(8:40, 1L)
    extra <- paste0("w", seq_len(n))
    gates[[length(gates) + 1L]] <- list(name = "GW", kind = "atleast", inputs = extra,
                                        k = max(2L, n %/% 2L))
    gates[[1L]]$inputs <- c(gates[[1L]]$inputs, "GW")
    if (gates[[1L]]$kind %in% c("not", "xor")) gates[[1L]]$kind <- "or"
  }
  lapply(gates, function(g) {
    if (g$kind == "atleast" && is.null(g[["k"]])) g[["k"]] <- sample(seq_along(g$inputs), 1L)
    g
  })
}

# ---- Writing the model ------------------------------------------------------------

# The model as MEF text: a list of one or two file texts (the second holds
# the model data: events, parameters, the mission time).
model_files <- function(model, split = coin(0.3)) {
  leaf_xml <- function(x) {
    if (startsWith(x, "G")) sprintf('<gate name="%s"/>', x)
    else if (x %in% names(model$house)) sprintf('<house-event name="%s"/>', x)
    else pick(c(sprintf('<basic-event name="%s"/>', x), sprintf('<event name="%s"/>', x)))
  }
  gate_xml <- function(g) {
    kind <- g$kind
    # MEF takes atleast for 2 <= k < n only: 1 out of n is an or, n out of n an and.
    if (kind == "atleast" && g[["k"]] <= 1L) kind <- "or"
    if (kind == "atleast" && g[["k"]] >= length(g$inputs)) kind <- "and"
    k <- if (kind == "atleast") sprintf(' min="%d"', g[["k"]]) else ""
    sprintf('<define-gate name="%s"><%s%s>%s</%s></define-gate>', g$name, kind, k,
            paste(vapply(g$inputs, leaf_xml, ""), collapse = ""), kind)
  }
  wide <- unlist(lapply(model$gates, function(g) if (g$name == "GW") g$inputs))
  event_xml <- c(
    vapply(model$events, function(e) {
      sprintf('<define-basic-event name="%s">%s</define-basic-event>', e$name, e$xml)
    }, ""),
    vapply(wide, function(w) sprintf('<define-basic-event name="%s"><float value="0.01"/></define-basic-event>', w), ""),
    unlist(lapply(model$events, function(e) {
      if (!is.null(e$parameter)) sprintf('<define-parameter name="%s"><float value="%s"/></define-parameter>',
                                         e$parameter$name, e$parameter$value)
    })),
    vapply(names(model$house), function(h) {
      sprintf('<define-house-event name="%s"><constant value="%s"/></define-house-event>', h,
              tolower(model$house[[h]]))
    }, ""))
  group_xml <- unlist(lapply(model$groups, function(g) {
    lv <- if (g$write_levels) sprintf(' level="%d"', g$levels) else ""
    c(sprintf('<define-CCF-group name="%s" model="%s"><members>', g$name, g$model),
      sprintf('<basic-event name="%s"/>', g$members), "</members>",
      sprintf('<distribution><float value="%s"/></distribution><factors>', g$q),
      sprintf('<factor%s><float value="%s"/></factor>', lv, g$factors),
      "</factors></define-CCF-group>")
  }))
  time_xml <- if (model$set_time) sprintf('<system-mission-time value="%s"/>', model$time)
  tree <- c('<define-fault-tree name="fuzz">', vapply(model$gates, gate_xml, ""), group_xml)
  wrap <- function(...) paste(c('<?xml version="1.0"?>', "<opsa-mef>", ..., "</opsa-mef>", ""),
                              collapse = "\n")
  if (split) {
    list(wrap(tree, "</define-fault-tree>"),
         wrap("<model-data>", event_xml, "</model-data>", time_xml))
  } else {
    list(wrap(tree, event_xml, "</define-fault-tree>", time_xml))
  }
}

# A file's text as bytes in one of the encodings and containers read_mef()
# takes: UTF-8, UTF-8 with a mark, UTF-16 with a mark, Latin-1 (declared),
# each gzip-compressed now and then. Returns list(bytes, gz).
encoded_file <- function(text) {
  how <- pick(c("utf8", "utf8", "utf8", "bom", "utf16", "latin1"))
  bytes <- switch(how,
    utf8 = charToRaw(text),
    bom = c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(text)),
    utf16 = c(as.raw(c(0xff, 0xfe)), iconv(list(charToRaw(sub('version="1.0"?>', 'version="1.0" encoding="UTF-16"?>', text, fixed = TRUE))),
                                           "UTF-8", "UTF-16LE", toRaw = TRUE)[[1L]]),
    latin1 = iconv(list(charToRaw(sub('version="1.0"?>', 'version="1.0" encoding="ISO-8859-1"?>\n<!-- \u00e9t\u00e9 -->', text, fixed = TRUE))),
                   "UTF-8", "latin1", toRaw = TRUE)[[1L]])
  list(bytes = bytes, gz = coin(0.25))
}

# ---- Hostile files ----------------------------------------------------------------

# A model file whose text hides an entity declaration (behind an
# instruction, a literal or a comment that holds "<a"), or that is binary,
# or in an encoding it does not declare. Returns raw bytes; the entity,
# when the file declares one, expands to a marker that must never show.
hostile_file <- function() {
  body <- paste0('<opsa-mef><define-fault-tree name="t"><define-gate name="G1"><or>',
                 '<basic-event name="&e;"/><basic-event name="b"/></or></define-gate>',
                 '</define-fault-tree></opsa-mef>')
  hide <- pick(c('<?x <a?>', '<!-- <a> -->', '<!--\n<a\n-->', ''))
  doctype <- pick(c(
    sprintf('<!DOCTYPE opsa-mef [%s<!ENTITY e "HOSTILEMARKER">]>', hide),
    sprintf('<!DOCTYPE opsa-mef SYSTEM "<a>" [<!ENTITY e "HOSTILEMARKER">]>'),
    sprintf('<!DOCTYPE opsa-mef PUBLIC "<a" "<b>" [%s<!ENTITY e "HOSTILEMARKER">]>', hide),
    sprintf('%s<!DOCTYPE opsa-mef [<!ENTITY %% p "&#60;!ENTITY e \'HOSTILEMARKER\'>"> %%p;]>', hide)))
  text <- paste0('<?xml version="1.0"?>\n', doctype, "\n", body, "\n")
  switch(sample.int(5L, 1L),
    charToRaw(text),
    c(as.raw(c(0xff, 0xfe)), iconv(list(charToRaw(text)), "UTF-8", "UTF-16LE", toRaw = TRUE)[[1L]]),
    as.raw(sample(0:255, sample(1:3000, 1L), replace = TRUE)),
    c(charToRaw('<?xml version="1.0" encoding="ISO-8859-1"?>\n<!-- \xe9 -->\n'), charToRaw(body)),
    c(charToRaw('<?xml version="1.0" encoding="UTF-16"?>'), charToRaw(body)))
}
