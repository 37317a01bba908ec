# Common-cause failure groups of MEF models, expanded into the tree.
#
# A group of m members has a total failure probability Q per member (its
# <distribution>) and factors by level. Each member becomes an OR gate of the
# same name over new independent events, one per combination of k members
# (k = 1 ... K, K the highest level with a factor; a beta-factor group has
# only the levels 1 and m), named after its members: "[pump_a pump_b]"
# (R/mef_ccf_names.R quotes names that would make the join ambiguous). An
# event of level k has probability Q_k, written as an expression over the
# group's distribution and factors, which are kept as parameters of the
# model ("<group> distribution", "<group> factor <k>", and Q_k as "<group>
# level <k>") so that a sampled value is shared by all the group's events:
#   beta-factor   Q_1 = (1 - beta) Q, Q_m = beta Q
#   MGL           Q_k = rho_2 ... rho_k (1 - rho_(k+1)) Q / C(m-1, k-1),
#                 without (1 - rho_(k+1)) for k = K
#   alpha-factor  Q_k = k alpha_k Q / (alpha_t C(m-1, k-1)), alpha_t = sum j alpha_j
#   phi-factor    Q_k = phi_k Q, the factors summing to 1

ccf_models <- c("beta-factor", "MGL", "alpha-factor", "phi-factor")

# The most events one group may expand into, unless the caller says
# otherwise (read_mef()'s max_ccf_events). A group of m members with
# factors up to level K makes sum(choose(m, 1:K)) events, and every member's
# gate takes those that contain it, so the expanded tree grows like m 2^(m-1)
# when every level has a factor. Past a few thousand such events the
# analyses' time and memory (which grow with the events every split or
# diagram node must track) exceed what a study can wait for: the default
# takes a full expansion of 12 members, or 16 members up to level 4.
ccf_max_events <- 4096

# Catalog entries for the members of every CCF group: basic events defined
# by the group, in its scope and with its role.
ccf_member_entries <- function(reader, catalog) {
  out <- list(kind = character(), name = character(), role = character(),
              scope = character(), file = integer(), group = integer(), nodes = list())
  for (g in which(catalog$kind == "ccf")) {
    node <- catalog$nodes[[g]]
    file <- catalog$file[g]
    lists <- mef_find_all(node, "./members")
    if (length(lists) != 1L) {
      stop_mef_at(reader, file, node, sprintf(
        "a CCF group holds exactly one <members> list, not %d.", length(lists)))
    }
    refs <- xml2::xml_children(lists[[1L]])
    wrong <- xml2::xml_name(refs) != "basic-event"
    if (any(wrong)) {
      stop_mef_at(reader, file, refs[[which(wrong)[1L]]],
                  "the members of a CCF group are written as <basic-event name=\"...\"/>.")
    }
    names <- vapply(refs, function(r) mef_required_name(reader, file, r), "")
    if (length(names) < 2L) {
      stop_mef_at(reader, file, node, "a CCF group needs at least two members.")
    }
    if (anyDuplicated(names)) {
      stop_mef_at(reader, file, node, sprintf("the member %s is listed twice.",
                                              names[anyDuplicated(names)]))
    }
    out$kind <- c(out$kind, rep("basic", length(names)))
    out$name <- c(out$name, names)
    out$role <- c(out$role, rep(catalog$role[g], length(names)))
    out$scope <- c(out$scope, rep(catalog$scope[g], length(names)))
    out$file <- c(out$file, rep(file, length(names)))
    out$group <- c(out$group, rep(g, length(names)))
    out$nodes <- c(out$nodes, as.list(refs))
  }
  out
}

# The expansion of CCF group `g` (a catalog entry): list(name, model,
# members, events (their ids), expressions (one per event), parameters (the
# group's distribution and factors), gates (the members' definitions)).
ccf_expansion <- function(reader, catalog, g) {
  node <- catalog$nodes[[g]]
  file <- catalog$file[g]
  scope <- catalog$scope[g]
  id <- catalog$id[g]
  fail <- function(message, at = node) stop_mef_at(reader, file, at, message)
  model <- mef_attr(node, "model")
  if (is.na(model) || !model %in% ccf_models) {
    fail(sprintf("model must be one of %s.", paste(ccf_models, collapse = ", ")))
  }
  members <- catalog$id[which(catalog$group == g)]
  m <- length(members)

  kids <- xml2::xml_children(node)
  kinds <- xml2::xml_name(kids)
  other <- !kinds %in% c("members", "distribution", "factors", "factor", "label", "attributes")
  if (any(other)) {
    fail(sprintf(paste("<%s> is not part of a CCF group, which holds <members>, <distribution>",
                       "and <factors> (or one <factor>); remove it."), kinds[other][1L]),
         kids[[which(other)[1L]]])
  }
  if (sum(kinds == "distribution") != 1L) {
    fail(sprintf("a CCF group holds exactly one <distribution>, not %d.",
                 sum(kinds == "distribution")))
  }
  distribution <- mef_single_expression(reader, catalog, file,
                                        kids[[which(kinds == "distribution")]], scope)
  if (sum(kinds %in% c("factors", "factor")) != 1L) {
    fail("a CCF group holds its factors in one <factors> list (or one <factor>).")
  }
  holder <- kids[[which(kinds %in% c("factors", "factor"))]]
  factor_nodes <- if (xml2::xml_name(holder) == "factor") list(holder) else {
    xs <- xml2::xml_children(holder)
    not_factor <- xml2::xml_name(xs) != "factor"
    if (any(not_factor)) fail("a <factors> list holds only <factor> elements.", holder)
    as.list(xs)
  }
  if (length(factor_nodes) == 0L) fail("a CCF group needs at least one factor.")
  written <- vapply(factor_nodes, function(f) mef_attr(f, "level"), "")
  levels <- ccf_levels(model, m, written, function(message) fail(message))
  factors <- lapply(factor_nodes,
                    function(f) mef_single_expression(reader, catalog, file, f, scope))
  limit <- if (is.null(reader$max_ccf_events)) ccf_max_events else reader$max_ccf_events
  ccf_group_events(id, model, members, levels, distribution, factors, limit,
                   function(message) fail(message))
}

# The expansion of a group as both readers make it, from what they read of
# it: its id, model, members (ids), the levels of its factors as written
# (ccf_levels()), its distribution and factors (expressions); `limit` is
# the most events it may make, `fail(message)` reports a fault at the group.
ccf_group_events <- function(id, model, members, levels, distribution, factors, limit, fail) {
  m <- length(members)
  factors <- factors[order(levels)]
  levels <- sort(levels)

  q_id <- paste(id, "distribution")
  factor_ids <- paste(id, "factor", levels)
  parameters <- stats::setNames(c(list(distribution), factors), c(q_id, factor_ids))
  q_k <- ccf_level_probabilities(model, m, levels, q_id, factor_ids)

  sizes <- as.integer(names(q_k))
  n_events <- sum(choose(m, sizes))
  if (n_events > limit) {
    fail(sprintf(paste(
      "expanding the group makes %s events (one per combination of its %d members up to",
      "level %d), more than max_ccf_events = %s. Analyses of such a tree take long and much",
      "memory; raise max_ccf_events to read it anyway, or give the group fewer levels."),
      format_count(n_events), m, max(sizes), format_count(limit)))
  }
  combos <- lapply(sizes, function(k) utils::combn(m, k, simplify = FALSE))
  event_members <- unlist(combos, recursive = FALSE)
  written <- ccf_member_text(members)
  events <- paste0("[", vapply(event_members, function(s) paste(written[s], collapse = " "), ""),
                   "]")
  # Every event of one level refers to that level's probability, a
  # parameter evaluated once however many events share it.
  level_ids <- paste(id, "level", names(q_k))
  parameters <- c(parameters, stats::setNames(q_k, level_ids))
  expressions <- rep(lapply(level_ids, function(x) call("parameter", x)), lengths(combos))
  names(expressions) <- events
  owner <- unlist(event_members, use.names = FALSE)
  event_of <- rep(seq_along(event_members), lengths(event_members))
  by_member <- split(events[event_of], factor(owner, levels = seq_len(m)))
  gates <- lapply(seq_len(m), function(i) or_definition(members[i], unname(by_member[[i]])))
  list(name = id, model = model, members = members, events = events,
       expressions = expressions, parameters = parameters, gates = gates,
       phi = if (model == "phi-factor") factor_ids else character())
}

# The definition of gate `name`, the OR of the events `inputs`, as
# definition_from_formula() makes it.
or_definition <- function(name, inputs, kinds = rep("event", length(inputs))) {
  list(name = name, label = NA_character_,
       nodes = list(op = "or", k = NA_integer_, k_max = NA_integer_,
                    args = list(-seq_along(inputs))),
       leaves = list(name = inputs, kind = kinds))
}

# The levels of a group's factors, in the order written (`written`: each
# factor's `level` attribute, NA when it has none): the attribute, else the level after the previous factor's (the first factor:
# level 2 for MGL, 1 for alpha and phi, m for beta). Factors may come in any
# order; once sorted, the levels must be those the model takes: m alone for
# beta-factor, 2..K for MGL, 1..K for alpha- and phi-factor, K <= m.
ccf_levels <- function(model, m, written, fail) {
  if (model == "beta-factor" && length(written) != 1L) {
    fail(sprintf("a beta-factor group has one factor, not %d.", length(written)))
  }
  first <- switch(model, `beta-factor` = m, MGL = 2L, 1L)
  levels <- integer(length(written))
  for (i in seq_along(written)) {
    if (is.na(written[i])) {
      levels[i] <- if (i == 1L) first else levels[i - 1L] + 1L
      next
    }
    value <- suppressWarnings(as.numeric(trimws(written[i])))
    if (is.na(value) || value != floor(value) || value < 1) {
      fail(sprintf("the factor level %s is not a whole number of at least 1.", written[i]))
    }
    levels[i] <- as.integer(value)
  }
  if (anyDuplicated(levels)) {
    fail(sprintf("level %d has two factors; give each level one factor.",
                 levels[anyDuplicated(levels)]))
  }
  contiguous <- identical(sort(levels), seq(first, length.out = length(levels)))
  if (contiguous && model != "beta-factor" && max(levels) > m) {
    fail(sprintf("a group of %d members has no level %d.", m, max(levels)))
  }
  expected <- if (model == "beta-factor") m else seq(first, max(min(m, max(levels)), first))
  if (!identical(sort(levels), as.integer(expected))) {
    fail(sprintf(paste(
      "the factor levels %s do not fit the %s model of a group of %d members, which takes",
      "the levels %s (in any order, each once)."), paste(levels, collapse = ", "), model, m,
      paste(expected, collapse = ", ")))
  }
  levels
}

# The probability Q_k of an event of each level k, as expressions named by k.
ccf_level_probabilities <- function(model, m, levels, q_id, factor_ids) {
  q <- call("parameter", q_id)
  f <- lapply(factor_ids, function(x) call("parameter", x))
  names(f) <- levels
  top <- max(levels)
  per_event <- function(k) choose(m - 1, k - 1)
  out <- switch(model,
    `beta-factor` = list(call("mul", call("sub", 1, f[[1L]]), q), call("mul", f[[1L]], q)),
    MGL = lapply(seq_len(top), function(k) {
      terms <- c(f[as.character(seq_len(k)[-1L])],
                 if (k < top) list(call("sub", 1, f[[as.character(k + 1L)]])), list(q))
      call("div", as.call(c(list(as.name("mul")), unname(terms))), per_event(k))
    }),
    `alpha-factor` = {
      total <- as.call(c(list(as.name("add")),
                         lapply(levels, function(j) call("mul", j, f[[as.character(j)]]))))
      lapply(levels, function(k) {
        call("div", call("mul", k, f[[as.character(k)]], q), call("mul", total, per_event(k)))
      })
    },
    `phi-factor` = lapply(levels, function(k) call("mul", f[[as.character(k)]], q)))
  names(out) <- if (model == "beta-factor") c(1L, m) else seq_len(top)
  out
}
