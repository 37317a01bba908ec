# Consequences and consequence groups of MEF models: the end states of a
# PSA. A consequence pairs an initiating event with a sequence (the paths
# of that initiating event that end in that sequence); a group holds
# consequences and other groups. Both readers read them into plain
# definitions (mef_consequence_parts()), which mef_consequence_definitions()
# checks against the model's event-tree layer and keeps in the model:
#   consequences        named list: list(initiating_event, sequence, label,
#                       attributes, event_tree) per consequence
#   consequence_groups  named list: list(consequences, groups, label,
#                       attributes, event_tree) per group, its members as
#                       written (consequences, then groups, each in order)
# `label` is NA_character_ when there is none, `attributes` a named
# character vector (attribute name = value), `event_tree` the event tree
# the consequence or group starts (a level-1 end state that starts a
# level-2 event tree; NA_character_ when none).

# The elements of consequences, under the root of a file.
mef_consequence_elements <- c("define-consequence", "define-consequence-group")

# Keeps element `node` of file number `file` when it defines a consequence
# or a group; returns whether it did.
collect_consequence_element <- function(reader, file, node) {
  if (!xml2::xml_name(node) %in% mef_consequence_elements) return(FALSE)
  reader$consequences[[length(reader$consequences) + 1L]] <- list(file = file, node = node)
  TRUE
}

# The model `tree` with the consequences of the files read by `reader`.
with_mef_consequences <- function(tree, reader) {
  found <- reader$consequences
  if (length(found) == 0L) return(tree)
  files <- vapply(found, `[[`, 0L, "file")
  nodes <- structure(lapply(found, `[[`, "node"), class = "xml_nodeset")
  fail_at <- function(i, node, message) stop_mef_at(reader, files[i], node, message)
  parts <- mef_consequence_parts(nodes, fail_at)
  child <- function(i, part) {
    if (is.numeric(part)) return(mef_find_all(nodes[[i]], "./consequence | ./consequence-group")[[part]])
    mef_find_all(nodes[[i]], paste0("./", part))[[1L]]
  }
  mef_consequence_definitions(
    tree, parts,
    fail = function(i, message, part = NULL) {
      fail_at(i, if (is.null(part)) nodes[[i]] else child(i, part), message)
    },
    place = function(i) {
      list(text = mef_place(reader, files[i], nodes[[i]]), file = reader$paths[files[i]],
           line = mef_line(reader, files[i], nodes[[i]]), element = xml2::xml_name(nodes[[i]]))
    })
}

# The definitions of consequences and groups in `nodes`, as written: list(kind ("consequence" or "group"), name,
# event_tree, label, attributes, initiating_event, sequence (NA for
# groups), members (per definition: list(kind, name) of its references)).
# `fail(i, node, message)` reports a fault at `node` of definition i.
mef_consequence_parts <- function(nodes, fail) {
  element <- xml2::xml_name(nodes)
  kind <- ifelse(element == "define-consequence", "consequence", "group")
  names <- mef_name(xml2::xml_attr(nodes, "name"))
  for (i in which(is.na(names) | !nzchar(names))) fail(i, nodes[[i]], "the element has no name.")
  for (what in c("label", "attributes")) {
    count <- mef_find_num(nodes, sprintf("count(./%s)", what))
    for (i in which(count > 1)) {
      fail(i, nodes[[i]], sprintf("<%s> occurs %d times; a definition holds at most one.",
                                  what, count[i]))
    }
  }
  allowed <- ifelse(kind == "consequence", "self::initiating-event or self::sequence",
                    "self::consequence or self::consequence-group")
  for (i in seq_along(nodes)) {
    other <- mef_find_all(nodes[[i]], sprintf(
      "./*[not(self::label or self::attributes or %s)]", allowed[i]))
    if (length(other)) {
      fail(i, other[[1L]], sprintf(
        "<%s> is not part of a <%s>, which holds %s.", xml2::xml_name(other[[1L]]), element[i],
        if (kind[i] == "consequence") "one <initiating-event> and one <sequence>" else
          "<consequence> and <consequence-group> references"))
    }
  }
  ref <- function(what) {
    count <- mef_find_num(nodes, sprintf("count(./%s)", what))
    name <- mef_name(mef_find_chr(nodes, sprintf("string(./%s/@name)", what)))
    for (i in which(kind == "consequence" & count != 1)) {
      fail(i, nodes[[i]], sprintf(
        "a consequence holds one <initiating-event> and one <sequence>, not %d <%s>.",
        count[i], what))
    }
    for (i in which(kind == "consequence" & !nzchar(name))) {
      fail(i, mef_find_all(nodes[[i]], paste0("./", what))[[1L]], "the element has no name.")
    }
    ifelse(kind == "consequence", name, NA_character_)
  }
  initiating <- ref("initiating-event")
  sequence <- ref("sequence")
  members <- lapply(seq_along(nodes), function(i) {
    if (kind[i] != "group") return(NULL)
    refs <- mef_find_all(nodes[[i]], "./consequence | ./consequence-group")
    if (length(refs) == 0L) {
      fail(i, nodes[[i]], "a consequence group holds at least one <consequence> or <consequence-group>.")
    }
    ref_names <- mef_name(xml2::xml_attr(refs, "name"))
    for (j in which(is.na(ref_names) | !nzchar(ref_names))) {
      fail(i, refs[[j]], "the element has no name.")
    }
    list(kind = ifelse(xml2::xml_name(refs) == "consequence", "consequence", "group"),
         name = ref_names)
  })
  labels <- ifelse(mef_find_num(nodes, "count(./label)") == 1,
                   trimws(mef_find_chr(nodes, "string(./label)")), NA_character_)
  attributes <- lapply(nodes, function(node) {
    items <- mef_find_all(node, "./attributes/attribute")
    stats::setNames(as.character(xml2::xml_attr(items, "value")), xml2::xml_attr(items, "name"))
  })
  tree <- trimws(xml2::xml_attr(nodes, "event-tree"))
  list(kind = kind, name = names,
       event_tree = ifelse(is.na(tree) | !nzchar(tree), NA_character_, tree),
       label = labels, attributes = attributes, initiating_event = initiating,
       sequence = sequence, members = members)
}

# ---- Checks and the model's fields ---------------------------------------------------

# The model `tree` with the consequences and groups of `parts`
# (mef_consequence_parts()), checked against its event-tree layer:
# `fail(i, message, part)` reports a fault at definition i (or at its part:
# "initiating-event", "sequence", or the number of a reference of a group),
# `place(i)` gives the place of definition i for a warning: list(text,
# file, line, element).
mef_consequence_definitions <- function(tree, parts, fail, place) {
  n <- length(parts$name)
  if (n == 0L) return(tree)
  name <- parts$name
  is_group <- parts$kind == "group"
  twice <- which(duplicated(name))
  if (length(twice)) {
    i <- twice[1L]
    fail(i, sprintf(paste("%s is defined twice (also at %s); consequences and consequence",
                          "groups share one space of names."), name[i],
                    place(match(name[i], name))$text))
  }
  starts <- names(tree$initiating_events)
  shared <- which(name %in% starts)
  if (length(shared)) {
    fail(shared[1L], sprintf(paste(
      "%s is also an initiating event; a consequence or group does not share its name with",
      "one. To start an event tree from this end state, write event-tree=\"...\" on it."),
      name[shared[1L]]))
  }
  consequence <- which(!is_group)
  undefined_ie <- consequence[!parts$initiating_event[consequence] %in% starts]
  if (length(undefined_ie)) {
    i <- undefined_ie[1L]
    fail(i, sprintf("initiating event %s is defined nowhere in the files read.",
                    parts$initiating_event[i]), "initiating-event")
  }
  undefined_sequence <- consequence[!parts$sequence[consequence] %in% names(tree$sequence_instructions)]
  if (length(undefined_sequence)) {
    i <- undefined_sequence[1L]
    fail(i, sprintf("sequence %s is defined nowhere in the files read.", parts$sequence[i]),
         "sequence")
  }
  for (i in which(is_group)) mef_check_group_members(parts, i, fail)
  groups <- name[is_group]
  uses <- stats::setNames(lapply(which(is_group), function(i) {
    members <- parts$members[[i]]
    members$name[members$kind == "group"]
  }), groups)
  cycle <- find_cycle(uses)
  if (length(cycle)) {
    fail(match(cycle[1L], name), sprintf("consequence group %s holds itself (%s).", cycle[1L],
                                         paste(cycle, collapse = " -> ")))
  }
  linked <- which(!is.na(parts$event_tree))
  missing_tree <- linked[!parts$event_tree[linked] %in% names(tree$event_trees)]
  if (length(missing_tree)) {
    i <- missing_tree[1L]
    fail(i, sprintf("event tree %s is defined nowhere in the files read.", parts$event_tree[i]))
  }
  mef_check_level_links(tree, parts, fail)

  field <- function(i, ...) c(list(...), list(label = parts$label[i], attributes = parts$attributes[[i]],
                                              event_tree = parts$event_tree[i]))
  tree$consequences <- stats::setNames(lapply(consequence, function(i) {
    field(i, initiating_event = parts$initiating_event[i], sequence = parts$sequence[i])
  }), name[consequence])
  tree$consequence_groups <- stats::setNames(lapply(which(is_group), function(i) {
    members <- parts$members[[i]]
    field(i, consequences = members$name[members$kind == "consequence"],
          groups = members$name[members$kind == "group"])
  }), groups)
  # The paths of the event trees that end states start come before the
  # pairs are looked for among the paths: a consequence may end in them.
  tree <- with_level_two_paths(tree, function(at, message) {
    fail(match(at, name), message)
  })
  mef_warn_unreached(tree, parts, place)
  tree
}

# The references of group i: each names a consequence or a group (of its
# kind), once.
mef_check_group_members <- function(parts, i, fail) {
  members <- parts$members[[i]]
  target <- match(members$name, parts$name)
  wanted <- members$kind
  what <- ifelse(wanted == "consequence", "consequence", "consequence group")
  undefined <- which(is.na(target))
  if (length(undefined)) {
    j <- undefined[1L]
    fail(i, sprintf("%s %s is defined nowhere in the files read.", what[j], members$name[j]), j)
  }
  other <- which(parts$kind[target] != wanted)
  if (length(other)) {
    j <- other[1L]
    group <- wanted[j] == "group"
    fail(i, sprintf("%s is a %s, not a %s; write <%s name=\"%s\"/>.", members$name[j],
                    if (group) "consequence" else "consequence group", what[j],
                    if (group) "consequence" else "consequence-group", members$name[j]), j)
  }
  twice <- anyDuplicated(members$name)
  if (twice) fail(i, sprintf("%s is listed twice in this group.", members$name[twice]), twice)
}

# The (initiating event, sequence) pairs of each definition, a group's
# those of its members at every level: list(initiating_event, sequence).
# Groups are taken after the groups they hold (the groups form no cycle).
mef_consequence_pairs <- function(parts) {
  n <- length(parts$name)
  inner <- lapply(parts$members, function(m) match(m$name, parts$name))
  out <- vector("list", n)
  single <- which(parts$kind == "consequence")
  out[single] <- .mapply(list, list(initiating_event = parts$initiating_event[single],
                                    sequence = parts$sequence[single]), NULL)
  waiting <- lengths(inner)
  holders <- split(rep(seq_len(n), lengths(inner)), factor(unlist(inner), levels = seq_len(n)))
  ready <- single
  while (length(ready)) {
    done <- ready[1L]
    ready <- ready[-1L]
    for (g in holders[[done]]) {
      waiting[g] <- waiting[g] - 1L
      if (waiting[g] > 0L) next
      found <- out[inner[[g]]]
      out[[g]] <- list(initiating_event = unlist(lapply(found, `[[`, "initiating_event")),
                       sequence = unlist(lapply(found, `[[`, "sequence")))
      ready <- c(ready, g)
    }
  }
  out
}

# A consequence or group that starts an event tree continues its paths
# there: the paths keep its initiating events and end in the sequences that
# tree reaches, so those belong to the consequences of the same initiating
# events that end there. Such a definition that reaches itself, directly or
# through other definitions that start event trees, is an error.
mef_check_level_links <- function(tree, parts, fail) {
  starters <- which(!is.na(parts$event_tree))
  if (length(starters) == 0L) return(invisible())
  pairs <- mef_consequence_pairs(parts)
  reached <- lapply(parts$event_tree[starters], function(t) tree_reached_sequences(tree, t))
  uses <- lapply(seq_along(starters), function(a) {
    ies <- pairs[[starters[a]]]$initiating_event
    hits <- vapply(starters, function(b) {
      p <- pairs[[b]]
      any(p$initiating_event %in% ies & p$sequence %in% reached[[a]])
    }, NA)
    parts$name[starters[hits]]
  })
  names(uses) <- parts$name[starters]
  cycle <- find_cycle(uses)
  if (length(cycle)) {
    fail(match(cycle[1L], parts$name), sprintf(paste(
      "%s starts event tree %s, whose paths end again in the end states it starts from (%s);",
      "a level-2 event tree ends in sequences of its own."), cycle[1L],
      parts$event_tree[match(cycle[1L], parts$name)], paste(cycle, collapse = " -> ")))
  }
  invisible()
}

# The sequences that the paths of event tree `name` can end in, following
# the event-tree links of its sequences (whatever their tests choose).
tree_reached_sequences <- function(model, name) {
  seen_trees <- character()
  ends <- character()
  queue <- name
  while (length(queue)) {
    t <- queue[1L]
    queue <- queue[-1L]
    if (t %in% seen_trees || is.null(model$event_trees[[t]])) next
    seen_trees <- c(seen_trees, t)
    mine <- tree_sequences(model$event_trees[[t]])
    ends <- union(ends, mine)
    for (s in mine) {
      queue <- c(queue, instruction_links(model$sequence_instructions[[s]], model$rules))
    }
  }
  ends
}

# The event trees that instructions link into, within ifs, blocks and the
# rules they apply (each rule once).
instruction_links <- function(instructions, rules) {
  out <- character()
  applied <- character()
  todo <- instructions
  while (length(todo)) {
    ins <- todo[[length(todo)]]
    todo[[length(todo)]] <- NULL
    switch(ins$type,
      link = out <- c(out, ins$event_tree),
      `if` = todo <- c(todo, Filter(Negate(is.null), list(ins$then, ins$otherwise))),
      block = todo <- c(todo, ins$items),
      rule = if (!ins$name %in% applied) {
        applied <- c(applied, ins$name)
        todo <- c(todo, rules[[ins$name]]$instructions)
      })
  }
  unique(out)
}

# A consequence whose initiating event no path takes to its sequence has
# frequency 0: read, with a warning at its definition.
mef_warn_unreached <- function(tree, parts, place) {
  paths <- tree$event_paths
  reached <- paste(vapply(paths, `[[`, "", "initiating_event"),
                   vapply(paths, `[[`, "", "sequence"), sep = "\r")
  pairs <- paste(parts$initiating_event, parts$sequence, sep = "\r")
  for (i in which(parts$kind == "consequence" & !pairs %in% reached)) {
    at <- place(i)
    warn_brackmoor("assumed", sprintf(
      "%s: no path of initiating event %s ends in sequence %s: the consequence has frequency 0.",
      at$text, parts$initiating_event[i], parts$sequence[i]),
      list(file = at$file, line = at$line, element = at$element, consequence = parts$name[i]))
  }
}
