# Checks of the event-tree layer that need no walk: every event tree, named
# branch, sequence and rule is checked as defined, whether a path reaches
# it or not, so that a fault in a part no initiating event walks (or that
# only some test would choose) is refused as surely as one on a path. The
# walk (event_tree_walk.R) then checks only what depends on the path.
#
# What is checked, each fault at its element:
# * references: event trees started or linked, sequences ended in, named
#   branches (of the same event tree), rules, functional events forked and
#   tested;
# * cycles of named branches, of rules and of event-tree links;
# * forks in the declared order of their event tree's functional events,
#   each once, within a branch and into the named branches it ends in;
# * links only among the instructions of sequences (also in rules applied
#   there, never in rules applied in a branch or path), one per sequence;
# * one kind of collected value per event tree: formulas (fault trees) or
#   expressions (numbers); through links, expressions come first (an entry
#   tree that collects an initiating event's frequency links into trees of
#   formulas), never after formulas.

check_event_layer <- function(layer, fail) {
  for (name in names(layer$initiating_events)) {
    event <- layer$initiating_events[[name]]
    if (!is.na(event$event_tree) && is.null(layer$event_trees[[event$event_tree]])) {
      fail(event$at, sprintf("event tree %s is defined nowhere in the files read.",
                             event$event_tree))
    }
  }
  functional <- unique(unlist(lapply(layer$event_trees, `[[`, "functional_events")))
  known <- list(layer = layer, functional = functional,
                initiating = c(names(layer$initiating_events), layer$initiating_groups))
  rules <- lapply(layer$rules, function(r) flat_instructions(r$instructions))
  for (name in names(rules)) check_instruction_references(known, rules[[name]], fail)
  check_rule_cycles(layer, rules, fail)
  rule_links <- links_of_rules(rules)
  sequences <- lapply(layer$sequences, flat_instructions)
  # Most sequences hold no instruction (only their end state): nothing to
  # check there.
  for (name in names(sequences)[lengths(sequences) > 0L]) {
    check_instruction_references(known, sequences[[name]], fail)
    direct <- Filter(function(ins) ins$type == "link", layer$sequences[[name]])
    if (length(direct) > 1L) fail(direct[[2L]]$at, "a sequence links into one event tree only.")
  }
  trees <- lapply(layer$event_trees, function(tree) {
    parts <- tree_parts(tree)
    check_instruction_references(known, parts$instructions, fail, parts$types)
    check_branch_ends(layer, tree, parts, fail)
    check_branch_cycles(tree, fail)
    check_fork_order(tree, parts, fail)
    for (ins in parts$instructions[parts$types %in% c("link", "rule")]) {
      check_link_place(ins, rule_links, fail)
    }
    parts
  })
  check_links(layer, trees, sequences, rules, rule_links, fail)
  invisible()
}

# ---- Instructions ------------------------------------------------------------------

# Every instruction of the list `instructions`, those inside ifs and blocks
# too, in one flat list.
flat_instructions <- function(instructions) {
  if (!length(instructions)) return(list())
  nested <- instruction_types(instructions) %in% c("if", "block")
  if (!any(nested)) return(instructions)
  # One binding per instruction, as in tree_parts().
  found <- new.env(parent = emptyenv())
  n <- 0L
  add <- function(items) {
    for (ins in items) {
      n <<- n + 1L
      assign(as.character(n), ins, envir = found)
      if (ins$type == "if") add(Filter(Negate(is.null), list(ins$then, ins$otherwise)))
      if (ins$type == "block") add(ins$items)
    }
  }
  add(instructions)
  mget(as.character(seq_len(n)), envir = found, inherits = FALSE)
}

# The type of each of the instructions `flat`: the checks below look at
# the few instructions of the types they concern, not at every one.
instruction_types <- function(flat) {
  if (!length(flat)) return(character())
  vapply(flat, `[[`, "", "type", USE.NAMES = FALSE)
}

# The rules applied and the links among flat instructions.
applied_rules <- function(flat, types = instruction_types(flat)) {
  unique(unlist(lapply(flat[types == "rule"], `[[`, "name")))
}
links_among <- function(flat, types = instruction_types(flat)) flat[types == "link"]

# Rules, event trees and the functional events and initiating events that
# tests name: each defined.
check_instruction_references <- function(known, flat, fail, types = instruction_types(flat)) {
  for (ins in flat[types %in% c("rule", "link", "if")]) {
    if (ins$type == "rule" && is.null(known$layer$rules[[ins$name]])) {
      fail(ins$at, sprintf("rule %s is defined nowhere in the files read.", ins$name))
    }
    if (ins$type == "link" && is.null(known$layer$event_trees[[ins$event_tree]])) {
      fail(ins$at, sprintf("event tree %s is defined nowhere in the files read.", ins$event_tree))
    }
    if (ins$type == "if") check_test_names(known, ins$test, ins$at, fail)
  }
}

check_test_names <- function(known, test, at, fail) {
  if (!is.call(test)) return(invisible())
  f <- as.character(test[[1L]])
  if (f == "test_functional_event" && !test[[2L]] %in% known$functional) {
    fail(at, sprintf("the test names functional event %s, which no event tree declares.",
                     test[[2L]]))
  }
  if (f == "test_initiating_event" && !test[[2L]] %in% known$initiating) {
    fail(at, sprintf("the test names initiating event %s, which is defined nowhere in the files read.",
                     test[[2L]]))
  }
  if (f %in% c("test_and", "test_or", "test_not")) {
    for (t in as.list(test)[-1L]) check_test_names(known, t, at, fail)
  }
}

check_rule_cycles <- function(layer, rules, fail) {
  cycle <- find_cycle(lapply(rules, applied_rules))
  if (length(cycle)) {
    fail(layer$rules[[cycle[1L]]]$at, sprintf("rule %s applies itself (%s).", cycle[1L],
                                              paste(cycle, collapse = " -> ")))
  }
}

# The links each rule holds, directly or through the rules it applies
# (rules form no cycle).
links_of_rules <- function(rules) {
  own <- lapply(rules, links_among)
  gather_over(lapply(rules, applied_rules), own, function(mine, inner) {
    c(mine, unlist(inner, recursive = FALSE, use.names = FALSE))
  })
}

# For each vertex of the acyclic graph `uses` (a list naming, for each
# vertex, the vertices it uses), combine(own value, values of the vertices
# it uses), computed uses first, without recursion (chains of rules, links
# or branches may be long).
gather_over <- function(uses, own, combine) {
  out <- stats::setNames(vector("list", length(uses)), names(uses))
  for (v in post_order(uses)) {
    out[v] <- list(combine(own[[v]], out[intersect(uses[[v]], names(uses))]))
  }
  out
}

# The vertices of an acyclic graph (as for gather_over()), each after all
# the vertices it uses.
post_order <- function(uses) {
  done <- stats::setNames(logical(length(uses)), names(uses))
  out <- character()
  for (root in names(uses)) {
    if (done[[root]]) next
    stack <- root
    while (length(stack)) {
      v <- stack[length(stack)]
      pending <- intersect(uses[[v]], names(uses))
      pending <- pending[!done[pending] & !pending %in% stack]
      if (length(pending)) {
        stack <- c(stack, pending[1L])
      } else {
        done[[v]] <- TRUE
        out <- c(out, v)
        stack <- stack[-length(stack)]
      }
    }
  }
  out
}

# An instruction of a branch or path: no link, and no rule that holds one.
check_link_place <- function(ins, rule_links, fail) {
  if (ins$type == "link") fail(ins$at, link_place_text())
  if (ins$type == "rule" && length(rule_links[[ins$name]])) {
    fail(ins$at, sprintf(paste(
      "rule %s holds an event-tree link, so it applies only among the instructions of a",
      "sequence, not in a branch or path."), ins$name))
  }
}

# ---- Branches and forks ------------------------------------------------------------

# What the branches of an event tree (its initial state and named branches)
# hold: every instruction (flat), and the ends: forks, sequences and
# references to named branches. Kept one binding per branch, since a list
# grown at each would be copied each time (quadratic in the forks of a
# large tree).
tree_parts <- function(tree) {
  found <- new.env(parent = emptyenv())
  n <- 0L
  visit <- function(branch) {
    n <<- n + 1L
    assign(as.character(n), branch, envir = found)
    if (branch$end$type == "fork") for (p in branch$end$paths) visit(p$branch)
  }
  visit(tree$initial)
  for (b in tree$branches) visit(b)
  branches <- mget(as.character(seq_len(n)), envir = found)
  # Flattened branch by branch only when some branch holds an if or a block.
  held <- lapply(branches, `[[`, "instructions")
  instructions <- unlist(held, recursive = FALSE, use.names = FALSE)
  types <- instruction_types(instructions)
  if (any(types %in% c("if", "block"))) {
    instructions <- unlist(lapply(held, flat_instructions), recursive = FALSE, use.names = FALSE)
    types <- instruction_types(instructions)
  }
  if (is.null(instructions)) instructions <- list()
  ends <- lapply(branches, `[[`, "end")
  list(instructions = instructions, types = types, ends = ends, end_types = instruction_types(ends))
}

check_branch_ends <- function(layer, tree, parts, fail) {
  # The ends that fail, found by type; each then fails as it stands.
  named <- function(type, field) {
    vapply(parts$ends[parts$end_types == type], `[[`, "", field, USE.NAMES = FALSE)
  }
  bad <- logical(length(parts$ends))
  bad[parts$end_types == "sequence"] <- !named("sequence", "name") %in% names(layer$sequences)
  bad[parts$end_types == "branch"] <- !named("branch", "name") %in% names(tree$branches)
  bad[parts$end_types == "fork"] <- !named("fork", "functional_event") %in% tree$functional_events
  for (end in parts$ends[bad]) {
    if (end$type == "sequence" && !end$name %in% names(layer$sequences)) {
      fail(end$at, sprintf("sequence %s is defined nowhere in the files read.", end$name))
    }
    if (end$type == "branch" && is.null(tree$branches[[end$name]])) {
      fail(end$at, sprintf("branch %s is not defined in event tree %s.", end$name, tree$name))
    }
    if (end$type == "fork" && !end$functional_event %in% tree$functional_events) {
      fail(end$at, sprintf("functional event %s is not declared in event tree %s.",
                           end$functional_event, tree$name))
    }
  }
}

# Named branches that reach themselves, at the reference that closes the
# cycle.
check_branch_cycles <- function(tree, fail) {
  refs <- lapply(names(tree$branches), function(b) {
    Filter(function(end) end$type == "branch", tree_parts(list(
      initial = tree$branches[[b]], branches = list()))$ends)
  })
  names(refs) <- names(tree$branches)
  cycle <- find_cycle(lapply(refs, function(r) vapply(r, `[[`, "", "name")))
  if (length(cycle) == 0L) return(invisible())
  from <- cycle[length(cycle) - 1L]
  closing <- Filter(function(end) end$name == cycle[length(cycle)], refs[[from]])[[1L]]
  fail(closing$at, sprintf("branch %s is reached again from within itself (%s).", cycle[1L],
                           paste(cycle, collapse = " -> ")))
}

# Forks in the declared order, each functional event once: along every
# path of every branch, the next fork after a fork (in the same branch, or
# at the start of the named branch a path ends in, through references to
# others) is on a functional event declared later. `parts`: tree_parts(tree).
check_fork_order <- function(tree, parts, fail) {
  first <- first_forks(tree)
  after <- function(branch, index) {
    end <- branch$end
    if (end$type == "branch") end <- first[[end$name]]
    if (is.null(end) || end$type != "fork") return(invisible())
    next_index <- match(end$functional_event, tree$functional_events)
    if (next_index == index) {
      fail(end$at, sprintf("functional event %s is forked twice on one path.",
                           end$functional_event))
    }
    if (next_index < index) {
      fail(end$at, fork_order_text(end$functional_event, tree$functional_events[index]))
    }
  }
  for (end in parts$ends[parts$end_types == "fork"]) {
    index <- match(end$functional_event, tree$functional_events)
    for (p in end$paths) after(p$branch, index)
  }
}

# The end that each named branch of `tree` comes to first, following its
# references to other named branches (which form no cycle): a fork or a
# sequence.
first_forks <- function(tree) {
  refs <- lapply(tree$branches, function(b) if (b$end$type == "branch") b$end$name)
  own <- lapply(tree$branches, `[[`, "end")
  gather_over(refs, own, function(mine, inner) if (mine$type == "branch") inner[[1L]] else mine)
}

# ---- Links and what event trees collect -------------------------------------------

# The links of each event tree (through the sequences it ends in and the
# rules these apply) form no cycle, each event tree collects one kind of
# value, and no tree of formulas links into one of expressions.
check_links <- function(layer, trees, sequences, rules, rule_links, fail) {
  ends_in <- lapply(trees, function(parts) {
    unique(unlist(lapply(parts$ends[parts$end_types == "sequence"], `[[`, "name")))
  })
  holding <- lengths(sequences) > 0L
  sequence_links <- stats::setNames(rep(list(list()), length(sequences)), names(sequences))
  sequence_links[holding] <- lapply(sequences[holding], function(flat) {
    c(links_among(flat), unlist(lapply(applied_rules(flat), function(r) rule_links[[r]]),
                                recursive = FALSE))
  })
  links <- lapply(ends_in, function(s) unlist(sequence_links[s], recursive = FALSE, use.names = FALSE))
  cycle <- find_cycle(lapply(links, function(l) vapply(l, `[[`, "", "event_tree")))
  if (length(cycle)) {
    from <- cycle[length(cycle) - 1L]
    closing <- Filter(function(l) l$event_tree == cycle[length(cycle)], links[[from]])[[1L]]
    fail(closing$at, sprintf("the event-tree links form a cycle (%s).",
                             paste(cycle, collapse = " -> ")))
  }
  rule_kinds <- gather_over(lapply(rules, applied_rules), lapply(rules, collected_kinds),
                            function(mine, inner) union(mine, unlist(inner)))
  kinds_of <- function(flat, types = instruction_types(flat)) {
    union(collected_kinds(flat, types), unlist(rule_kinds[applied_rules(flat, types)]))
  }
  # Once per sequence, however many trees end in it.
  sequence_kinds <- stats::setNames(vector("list", length(sequences)), names(sequences))
  sequence_kinds[holding] <- lapply(sequences[holding], kinds_of)
  own <- lapply(names(trees), function(name) {
    union(kinds_of(trees[[name]]$instructions, trees[[name]]$types),
          unlist(sequence_kinds[ends_in[[name]]], use.names = FALSE))
  })
  names(own) <- names(trees)
  mixed <- function(k) all(c("formula", "expression") %in% k)
  for (name in names(trees)) {
    if (mixed(own[[name]])) {
      fail(layer$event_trees[[name]]$at, sprintf(paste(
        "event tree %s collects both formulas and expressions; an event tree collects one",
        "kind (give the initiating event its frequency as an expression of its own)."), name))
    }
  }
  # Through links, a walk may collect expressions (an initiating event's
  # frequency, in an entry tree) before formulas, never after them: the
  # trees that a tree of formulas reaches collect no expressions.
  targets <- lapply(links, function(l) unique(vapply(l, `[[`, "", "event_tree")))
  later <- gather_over(targets, lapply(trees, function(t) character()),
                       function(mine, inner) {
    c(names(inner)[vapply(names(inner), function(t) "expression" %in% own[[t]], NA)],
      unlist(inner, use.names = FALSE))
  })
  for (name in names(trees)) {
    if ("formula" %in% own[[name]] && length(later[[name]])) {
      fail(layer$event_trees[[name]]$at, sprintf(paste(
        "event tree %s collects formulas, and the walk continues through its links into",
        "event tree %s, which collects expressions; a walk collects its expressions (an",
        "initiating event's frequency) before its formulas, in an event tree that links into",
        "the trees of formulas, or the initiating event holds its frequency itself."),
        name, later[[name]][1L]))
    }
  }
}

collected_kinds <- function(flat, types = instruction_types(flat)) {
  c(if ("collect_formula" %in% types) "formula", if ("collect_expression" %in% types) "expression")
}

