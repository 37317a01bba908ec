# Substitutions of MEF models: delete terms, recovery rules, exchange events.
#
# A substitution has a hypothesis H (a formula over basic events), an
# optional source S (basic events) and a target t (a basic event or a
# constant).
# * Declarative (no source): the constraint "H implies t", i.e. not(H) or t,
#   is ANDed to the top event before any analysis, so exact probabilities
#   stay exact. A delete term (t false) removes the configurations where H
#   holds, and with them the cut sets that contain H.
# * Non-declarative (a source): applied to the minimal cut sets. Each set C
#   in which H holds (H true when the events of C fail and all others work)
#   loses S and gains t (t false deletes C, t true adds nothing); the sets are
#   then minimised again. Probabilities that follow come from these sets: the
#   rare-event sum or the min-cut upper bound, and the result says so.
# The optional type must fit the form: delete-terms is declarative with the
# target false; recovery-rule has a basic event as target; exchange-event
# has a source and a basic event as target.

mef_substitution_types <- c("delete-terms", "recovery-rule", "exchange-event")

# The substitutions of the files read: a list, one per <define-substitution>
# in the order written, of list(name, type, declarative, hypothesis (a
# formula element whose leaves are basic-event ids), source (ids), target
# (an id, or TRUE / FALSE)).
mef_substitutions <- function(reader, catalog) {
  found <- list()
  for (entry in reader$substitutions) {
    s <- mef_substitution(reader, catalog, entry$file, entry$node)
    if (s$name %in% names(found)) {
      first <- found[[s$name]]
      stop_mef_at(reader, entry$file, entry$node, sprintf(
        "the substitution %s is defined twice (also at %s); rename one of them.", s$name,
        mef_place(reader, first$file, first$node)))
    }
    found[[s$name]] <- s
  }
  found
}

mef_substitution <- function(reader, catalog, file, node) {
  fail <- function(message, at = node) stop_mef_at(reader, file, at, message)
  name <- mef_required_name(reader, file, node)
  kids <- xml2::xml_children(node)
  kinds <- xml2::xml_name(kids)
  keep <- !kinds %in% c("label", "attributes")
  kids <- kids[keep]
  kinds <- kinds[keep]
  other <- !kinds %in% c("hypothesis", "source", "target")
  if (any(other)) {
    fail(sprintf(paste("<%s> is not part of a substitution, which holds a <hypothesis>, an",
                       "optional <source> and a <target>."), kinds[other][1L]),
         kids[[which(other)[1L]]])
  }
  if (!identical(kinds[kinds != "source"], c("hypothesis", "target")) || sum(kinds == "source") > 1L) {
    fail("a substitution holds one <hypothesis>, at most one <source> and one <target>, in that order.")
  }
  part <- function(what) kids[[which(kinds == what)]]
  ref_kinds <- c("basic-event", "event")

  hypothesis_node <- part("hypothesis")
  formula <- xml2::xml_children(hypothesis_node)
  if (length(formula) != 1L) {
    fail(sprintf("a <hypothesis> holds exactly one formula, not %d.", length(formula)),
         hypothesis_node)
  }
  hypothesis <- mef_formula(reader, file, formula[[1L]])
  hypothesis <- resolve_substitution_leaves(reader, catalog, file, formula[[1L]], hypothesis)
  # Its operators take the inputs and thresholds they take in gates.
  definition_from_formula(name, hypothesis, identity, function(message) {
    fail(sub(sprintf("gate %s: ", name), "in the hypothesis, ", message, fixed = TRUE),
         hypothesis_node)
  })

  source <- character()
  if ("source" %in% kinds) {
    refs <- xml2::xml_children(part("source"))
    not_event <- !xml2::xml_name(refs) %in% ref_kinds
    if (any(not_event)) {
      fail("a <source> lists basic events, written <basic-event name=\"...\"/>.",
           refs[[which(not_event)[1L]]])
    }
    source <- vapply(seq_along(refs), function(i) {
      substitution_event(reader, catalog, file, refs[[i]])
    }, "")
  }

  target_kids <- xml2::xml_children(part("target"))
  if (length(target_kids) != 1L) {
    fail(sprintf("a <target> holds one basic event or one constant, not %d elements.",
                 length(target_kids)), part("target"))
  }
  t_node <- target_kids[[1L]]
  target <- switch(xml2::xml_name(t_node),
    constant = , bool = mef_constant(reader, file, t_node)$value,
    `basic-event` = , event = substitution_event(reader, catalog, file, t_node),
    fail("a <target> holds a basic event or a constant (true or false).", t_node))

  declarative <- !"source" %in% kinds
  type <- mef_attr(node, "type")
  if (!is.na(type)) {
    if (!type %in% mef_substitution_types) {
      fail(sprintf("type must be one of %s.", paste(mef_substitution_types, collapse = ", ")))
    }
    fits <- switch(type,
      `delete-terms` = declarative && identical(target, FALSE),
      `recovery-rule` = is.character(target),
      `exchange-event` = !declarative && is.character(target))
    if (!fits) {
      fail(sprintf("a substitution of type %s %s.", type, switch(type,
        `delete-terms` = "has no <source> and the target <constant value=\"false\"/>",
        `recovery-rule` = "has a basic event as its target",
        `exchange-event` = "has a <source> and a basic event as its target")))
    }
  }
  list(name = name, type = if (is.na(type)) NA_character_ else type, declarative = declarative,
       hypothesis = hypothesis, source = source, target = target, file = file, node = node)
}

# A reference to a basic event in a substitution, as the model's id.
substitution_event <- function(reader, catalog, file, node) {
  name <- mef_required_name(reader, file, node)
  found <- mef_resolve(catalog, name, "", "event")
  if (found$count > 1L) stop_mef_at(reader, file, node, ambiguous_text(name))
  entry <- found$entry
  if (is.na(entry)) {
    if (identical(reader$undefined_policy, "basic-event")) return(name)
    stop_mef_at(reader, file, node, undefined_reference_text(name, "basic"))
  }
  if (catalog$kind[entry] != "basic" || !is.na(catalog$group[entry])) {
    stop_mef_at(reader, file, node, sprintf(paste(
      "%s is %s; substitutions are written over basic events that are not members of CCF",
      "groups."), name, if (!is.na(catalog$group[entry])) "a member of a CCF group" else
        mef_kind_text(catalog$kind[entry])))
  }
  catalog$id[entry]
}

# The hypothesis with every leaf resolved to a basic event's id; `node` is
# the hypothesis formula element, whose references are met in the same
# order as the formula's leaves.
resolve_substitution_leaves <- function(reader, catalog, file, node, formula) {
  refs <- mef_find_all(node, "descendant-or-self::*[self::gate or self::event or self::basic-event or self::house-event]")
  wrong <- xml2::xml_name(refs) %in% c("gate", "house-event")
  if (any(wrong)) {
    stop_mef_at(reader, file, refs[[which(wrong)[1L]]],
                "a hypothesis is a formula over basic events, without gates or house events.")
  }
  ids <- vapply(seq_along(refs), function(i) substitution_event(reader, catalog, file, refs[[i]]), "")
  position <- 0L
  walk <- function(f) {
    if (f$type == "leaf") {
      position <<- position + 1L
      f$name <- ids[position]
      f$kind <- "event"
      return(f)
    }
    if (f$type == "op") f$args <- lapply(f$args, walk)
    f
  }
  walk(formula)
}

# ---- Declarative substitutions: constraints on the top --------------------------

# `tree` (any fault tree, before or after its model data is attached) with
# the declarative substitutions among `substitutions` ANDed to its top as
# constraints not(H) or t: the new top keeps the top's name, the old top is
# renamed "<top> [unsubstituted]". Events of the constraints that the tree
# did not have are added to its events (with an NA probability when the
# tree has probabilities: attach the model data after this step).
apply_substitution_constraints <- function(tree, substitutions) {
  declarative <- substitution_constraints(substitutions)
  if (!length(declarative)) return(tree)
  nodes <- tree$nodes
  events <- tree$events
  taken <- c(nodes$name, events)
  fresh_name <- function(name) {
    while (name %in% taken) name <- paste0(name, "'")
    taken <<- c(taken, name)
    name
  }
  add <- function(op, args, k = NA_integer_, k_max = NA_integer_, name, named = FALSE) {
    id <- length(nodes$op) + 1L
    nodes$name[id] <<- fresh_name(name)
    nodes$op[id] <<- op
    nodes$k[id] <<- as.integer(k)
    nodes$k_max[id] <<- as.integer(k_max)
    nodes$args[id] <<- list(as.integer(args))
    nodes$named[id] <<- named
    id
  }
  event_arg <- function(name) {
    e <- match(name, events)
    if (is.na(e)) {
      events <<- c(events, name)
      e <- length(events)
    }
    -e
  }
  top <- tree$top
  old_top <- length(nodes$op)
  nodes$name[old_top] <- fresh_name(paste0(top, " [unsubstituted]"))
  taken <- setdiff(taken, top)
  constraints <- integer()
  for (s in declarative) {
    d <- definition_from_formula(s$name, s$hypothesis, identity)
    local <- integer(length(d$nodes$op))
    for (i in rev(seq_along(d$nodes$op))) {
      a <- d$nodes$args[[i]]
      mapped <- integer(length(a))
      mapped[a > 0L] <- local[a[a > 0L]]
      mapped[a < 0L] <- vapply(d$leaves$name[-a[a < 0L]], event_arg, 0L)
      local[i] <- add(d$nodes$op[i], mapped, d$nodes$k[i], d$nodes$k_max[i],
                      name = sprintf("%s [%s %d]", top, s$name, i))
    }
    not_h <- add("not", local[1L], name = sprintf("%s [not %s]", top, s$name))
    constraints <- c(constraints, if (identical(s$target, FALSE)) not_h else
      add("or", c(not_h, event_arg(s$target)), name = sprintf("%s [%s]", top, s$name)))
  }
  add("and", c(old_top, constraints), name = top, named = TRUE)
  # What the tree was before any constraint: its first nodes and events.
  previous <- tree$constraints
  tree$constraints <- list(
    substitutions = c(previous$substitutions, declarative),
    n_nodes = if (is.null(previous)) old_top else previous$n_nodes,
    n_events = if (is.null(previous)) length(tree$events) else previous$n_events)
  tree$gates <- c(tree$gates, nodes$name[old_top])
  new_events <- setdiff(events, tree$events)
  tree$nodes <- nodes
  tree$events <- events
  if (!is.null(tree$probabilities)) {
    tree$probabilities <- c(tree$probabilities,
                            stats::setNames(rep(NA_real_, length(new_events)), new_events))
  }
  tree$prepared <- NULL
  tree
}

# The substitutions among `substitutions` that constrain every top event and
# sequence: the declarative ones whose target is not the constant true. A
# sequence whose paths collect no formula is certain only without them.
substitution_constraints <- function(substitutions) {
  Filter(function(s) isTRUE(s$declarative) && !isTRUE(s$target), substitutions)
}

# ---- Non-declarative substitutions: on the minimal cut sets ----------------------

# The non-declarative substitutions a tree carries.
cut_set_substitutions <- function(tree) {
  if (!is.list(tree)) return(list())
  Filter(function(s) !isTRUE(s$declarative), tree$substitutions)
}

# Analyses of the tree itself (importance, uncertainty, curves) do not see
# substitutions that act on cut sets: they say so.
warn_cut_set_substitutions <- function(tree, what) {
  subs <- cut_set_substitutions(tree)
  if (!length(subs)) return(invisible())
  warn_brackmoor("assumed", sprintf(paste(
    "%s(): the substitutions %s act on the minimal cut sets, which this analysis does not",
    "use: its figures are those of the tree without them. cut_sets() and probability()",
    "apply them."), what, name_list(vapply(subs, `[[`, "", "name"))))
}

# Counts by order of the substituted cut sets, as cut_set_counts() gives them.
substituted_counts <- function(tree, max_order, max_nodes, max_sets, house = NULL,
                               type = "minimal", cutoff = 0, time = NULL) {
  # The cut-off's sentence is cut_sets()'s to say; the counts carry it.
  sets <- suppressMessages(cut_sets(tree, max_order = max_order, max_nodes = max_nodes,
                                    max_sets = max_sets, house = house, type = type,
                                    cutoff = cutoff, time = time))
  orders <- lengths(as.list(sets))
  orders <- orders[orders <= max_order]
  counts <- table(orders)
  structure(data.frame(order = as.integer(names(counts)), n = as.double(counts)),
            truncation = attr(sets, "truncation"))
}

# Whether H holds when exactly the events `failed` fail.
hypothesis_holds <- function(f, failed) {
  switch(f$type,
    leaf = f$name %in% failed,
    constant = f$value,
    op = {
      v <- vapply(f$args, hypothesis_holds, NA, failed = failed)
      n <- sum(v)
      switch(f$op, and = all(v), or = any(v), not = !v[1L], xor = n %% 2L == 1L,
             nand = !all(v), nor = !any(v), iff = v[1L] == v[2L], imply = !v[1L] || v[2L],
             atleast = n >= f$k, cardinality = n >= f$k && n <= f$k_max)
    })
}

# The cut sets `sets` (a cut_sets object of `tree`) after the tree's
# non-declarative substitutions, minimised again and in the usual order
# (by size, then by the events' positions); the events made by the targets
# follow the tree's own. The result records the substitutions applied
# (attribute "substitutions") and carries the probabilities of the new
# events. Sets longer than `max_order` (0: no limit) are dropped again.
# `working` names the literals of working events that prime implicants hold
# (not(e)): the hypothesis reads only the failed ones, and an implicant that
# needs the target working while the rule makes the target fail is dropped.
substitute_cut_sets <- function(sets, tree, max_order = 0L, working = character()) {
  subs <- cut_set_substitutions(tree)
  if (!length(subs)) return(sets)
  lists <- as.list(sets)
  for (s in subs) {
    for (i in seq_along(lists)) {
      lists[i] <- list(substituted_set(lists[[i]], s, working))
    }
  }
  lists <- Filter(Negate(is.null), lists)
  events <- c(attr(sets, "events"), setdiff(unique(unlist(lists)), attr(sets, "events")))
  p <- attr(sets, "probabilities")
  extra <- setdiff(events, attr(sets, "events"))
  if (!is.null(p) && length(extra)) p <- c(p, substitution_event_values(tree, extra))
  out <- minimal_cut_sets(lists, events, max_order, top = attr(sets, "top"),
                          method = attr(sets, "method"), probabilities = p, like = sets)
  attr(out, "substitutions") <- vapply(subs, `[[`, "", "name")
  out
}

# One set after the substitution `s`: unchanged when its hypothesis does not
# hold, NULL when the set is deleted.
substituted_set <- function(c_set, s, working = character()) {
  if (is.null(c_set) || !hypothesis_holds(s$hypothesis, setdiff(c_set, working))) return(c_set)
  if (identical(s$target, FALSE)) return(NULL)
  c_set <- setdiff(c_set, s$source)
  if (!is.character(s$target)) return(c_set)
  if (working_literal(s$target) %in% c_set) return(NULL)
  union(c_set, s$target)
}

working_literal <- function(events) sprintf("not(%s)", events)

# The literals of working events among the sets of `type` listed from the
# analysis tree `tree`: prime implicants of a non-coherent tree hold them.
working_literals <- function(tree, type) {
  if (type == "prime" && has_negation(tree$nodes)) working_literal(tree$events) else character()
}

# How many events the substitutions of `tree` may take out of one set (each
# removes its source, and may add its target back): sets listed up to
# max_order plus this many are enough for the substituted sets up to
# max_order.
substitution_shrink <- function(tree) {
  sum(vapply(cut_set_substitutions(tree), function(s) {
    if (identical(s$target, FALSE)) 0L else length(s$source)
  }, 0L))
}

# The order to list a tree's sets to before its substitutions, for the
# substituted sets up to `order` (0: no limit, as the engines take it).
listing_order <- function(tree, order) {
  if (order == 0L) 0L else as.integer(min(order + substitution_shrink(tree), .Machine$integer.max))
}

# A cut_sets object of the minimal sets among `lists` (character vectors of
# event names among `events`), of at most `max_order` events (0: any), in
# the engines' order: by size, then by the positions of their events. The
# labels and the kind of sets follow those of `like`.
minimal_cut_sets <- function(lists, events, max_order, top, method, probabilities, like = NULL) {
  if (max_order > 0L) lists <- lists[lengths(lists) <= max_order]
  index <- lapply(lists, function(x) sort(match(unique(x), events)))
  strings <- routine_absorb_strings(as.integer(unlist(index, use.names = FALSE)),
                                    lengths(index), length(events), seq_along(events),
                                    engine_names(events))
  found <- found_sets(strings, events)
  structure(found$sets, class = "cut_sets", events = events, positions = found$positions,
            top = top, method = method, probabilities = probabilities,
            labels = attr(like, "labels"), type = attr(like, "type"))
}

# ---- Declarative substitutions on the cut sets -----------------------------------

# The tree before its constraints, in analysis form under the house events
# `house`, when the minimal cut sets of the constrained tree follow from its
# own; NULL when they do not. They do when every hypothesis is monotone
# (and, or, atleast over events), no target is an event of a hypothesis,
# and adding targets to a set of the tree keeps the top event: the tree is
# coherent, or it does not read the targets at all. A minimal set of the
# constrained tree is then a minimal set C of the tree with the target of
# every hypothesis that C satisfies, so each constraint keeps the sets where
# H fails, adds t to those where it holds (or drops them, t false), and the
# minimal sets of the result are those of the constrained tree. That avoids
# the decision diagram of the constrained tree, which large trees do not
# afford.
# Otherwise the constraints go into the formula first: a non-coherent
# tree's sets list only its failed events, and a constraint may ask for an
# event that the tree needs working (TOP = a b not(r) with b -> r has no cut
# set at all). So do prime implicants, which hold the working events the
# constraints bring in (not(H) or t).
constraint_free_tree <- function(tree, house = NULL, type = "minimal") {
  if (!is.list(tree) || type != "minimal") return(NULL)
  k <- tree$constraints
  if (is.null(k) || isTRUE(tree$prepared)) return(NULL)
  ops <- unlist(lapply(k$substitutions, function(s) formula_element_ops(s$hypothesis)))
  leaves <- unlist(lapply(k$substitutions, function(s) formula_element_leaves(s$hypothesis)))
  targets <- unlist(lapply(k$substitutions, function(s) if (is.character(s$target)) s$target))
  if (!all(ops %in% c("and", "or", "atleast")) || any(targets %in% leaves)) return(NULL)
  base <- analysis_tree(unconstrained_tree(tree), house)
  if (has_negation(base$nodes) && any(targets %in% read_events(base))) NULL else base
}

# The events that the nodes of `tree` read.
read_events <- function(tree) {
  args <- unlist(tree$nodes$args, use.names = FALSE)
  tree$events[unique(-args[args < 0L])]
}

constraints_on_cut_sets <- function(tree, house = NULL, type = "minimal") {
  !is.null(constraint_free_tree(tree, house, type))
}

formula_element_ops <- function(f) {
  if (f$type != "op") return(if (f$type == "constant") "constant")
  c(f$op, unlist(lapply(f$args, formula_element_ops)))
}

formula_element_leaves <- function(f) {
  if (f$type == "leaf") return(f$name)
  if (f$type == "op") unlist(lapply(f$args, formula_element_leaves))
}

# The tree as it was before its constraints: its first nodes and events.
unconstrained_tree <- function(tree) {
  k <- tree$constraints
  keep <- seq_len(k$n_nodes)
  tree$nodes <- lapply(tree$nodes, `[`, keep)
  tree$events <- tree$events[seq_len(k$n_events)]
  tree$top <- tree$nodes$name[k$n_nodes]
  tree$gates <- intersect(tree$gates, tree$nodes$name[tree$nodes$named])
  if (!is.null(tree$probabilities)) tree$probabilities <- tree$probabilities[tree$events]
  tree$constraints <- NULL
  tree$substitutions <- NULL
  tree
}

# The minimal cut sets of a constrained tree (constraint_free_tree() not
# NULL) from the cut sets `sets` of the tree before its constraints, with
# the probabilities at `time`.
constrain_cut_sets <- function(sets, tree, max_order, time = NULL) {
  lists <- as.list(sets)
  for (s in tree$constraints$substitutions) {
    holds <- vapply(lists, function(c_set) hypothesis_holds(s$hypothesis, c_set), NA)
    lists <- c(lists[!holds], if (is.character(s$target)) lapply(lists[holds], union, s$target))
  }
  minimal_cut_sets(lists, tree$events, max_order, top = tree$top, method = attr(sets, "method"),
                   probabilities = model_event_probabilities(tree, time), like = sets)
}

# The probabilities of events that only substitutions bring in, at the
# model's mission time (or `times`): a matrix, one column per event.
substitution_event_rows <- function(tree, events, times = NULL) {
  if (is.null(times)) times <- model_mission_time(tree)
  data <- tree$substitution_events
  out <- matrix(NA_real_, length(times), length(events), dimnames = list(NULL, events))
  if (is.null(data)) return(out)
  ev <- new_evaluation(tree$parameters, times, length(times))
  for (e in events) {
    if (!is.null(data$expressions[[e]])) {
      out[, e] <- evaluate_expression(data$expressions[[e]], ev)
    } else if (e %in% names(data$values)) {
      out[, e] <- data$values[[e]]
    }
  }
  check_event_probability(rep(colnames(out), each = nrow(out)), as.vector(out),
                          rep(times, ncol(out)), NULL)
  out
}

substitution_event_values <- function(tree, events) {
  substitution_event_rows(tree, events)[1L, ]
}

# The top-event probability from the substituted cut sets: one value per row
# of `probs` (the tree's own events), by the rare-event sum or the min-cut
# upper bound (`method`; any exact method asked for gives the bound), with
# attributes saying so.
substituted_probability <- function(tree, probs, method, max_order, times) {
  approximation <- if (method %in% approximation_methods) method else "mcub"
  sets <- cut_sets(tree, max_order = max_order)
  extra <- setdiff(attr(sets, "events"), colnames(probs))
  all_probs <- probs
  if (length(extra)) {
    rows <- substitution_event_rows(tree, extra, times)
    rows <- rows[rep_len(seq_len(nrow(rows)), nrow(probs)), , drop = FALSE]
    all_probs <- cbind(probs, rows)
  }
  index <- cut_set_index(failed_events(sets), colnames(all_probs))
  prob <- approximate_rows(all_probs, index, approximation)
  names(prob) <- rownames(probs)
  attr(prob, "method") <- approximation
  attr(prob, "substitutions") <- attr(sets, "substitutions")
  prob
}

# `tree` with the model's substitutions recorded (all of them, in the order
# written; the declarative ones are already constraints on its top) and the
# data of the events that only non-declarative targets bring in (`values`,
# `expressions`: the model's basic events).
with_substitutions <- function(tree, substitutions, values, expressions) {
  if (!length(substitutions)) return(tree)
  tree$substitutions <- unname(lapply(substitutions, function(s) {
    s[c("name", "type", "declarative", "hypothesis", "source", "target")]
  }))
  targets <- unlist(lapply(cut_set_substitutions(tree), function(s) {
    if (is.character(s$target)) s$target
  }))
  extra <- setdiff(targets, tree$events)
  if (length(extra)) {
    tree$substitution_events <- list(values = values[intersect(extra, names(values))],
                                     expressions = expressions[intersect(extra, names(expressions))])
  }
  tree
}
