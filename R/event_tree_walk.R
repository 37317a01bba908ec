# The walk of event trees: from each initiating event along every path of
# its event tree to an end, running the instructions met on the way (the
# structures of mef_event_trees.R, also made by event_tree()). The walk is
# static: house settings, tests of the initiating event and of functional
# events' states are all known along a path, so it ends in a list of paths,
# each
#   list(initiating_event, event_tree, sequence, factors, formulas, states)
# where `event_tree` is the tree in which the sequence ends (after links),
# `factors` the collected expressions (the initiating event's frequency
# first, when it has one), `formulas` the collected formulas, each
# list(formula, house) with the house-event settings in force when it was
# collected, and `states` the states taken at the forks.
#
# The walk also validates: undefined event trees, branches, sequences,
# rules and functional events, cycles of branches, rules and links, forks
# out of the declared order or twice on one path, links outside the
# instructions of sequences, event trees that mix collected formulas and
# expressions. `fail(at, message)` raises each fault at its element.

# The most paths a model's event trees may have: each is quantified apart.
max_event_tree_paths <- 1e5

# The deepest nesting of named branches, links and rules the walk follows
# (R's own stack bounds the recursion).
max_walk_depth <- 100L

walk_event_layer <- function(layer, test_value, fail) {
  check_rules_and_links(layer, fail)
  ctx <- new.env(parent = emptyenv())
  ctx$layer <- layer
  ctx$fail <- fail
  ctx$test_value <- test_value
  # Paths are kept one binding each: growing a list held in an environment
  # would copy it at every path.
  ctx$paths <- new.env(parent = emptyenv())
  ctx$n_paths <- 0L
  ctx$kinds <- list()
  ctx$keep <- TRUE
  ctx$ends <- 0L
  started <- character()
  for (ie in names(layer$initiating_events)) {
    event <- layer$initiating_events[[ie]]
    if (is.na(event$event_tree)) next
    if (is.null(layer$event_trees[[event$event_tree]])) {
      fail(event$at, sprintf("event tree %s is defined nowhere in the files read.",
                             event$event_tree))
    }
    started <- c(started, event$event_tree)
    walk_tree(ctx, event$event_tree, new_walk_state(ie, event$frequency), event$at)
  }
  # Event trees that no initiating event starts (or that only links reach)
  # are walked too, for their faults.
  ctx$keep <- FALSE
  for (name in setdiff(names(layer$event_trees), started)) {
    walk_tree(ctx, name, new_walk_state(NA_character_, NULL), layer$event_trees[[name]]$at)
  }
  for (name in names(ctx$kinds)) {
    if (all(c("formula", "expression") %in% ctx$kinds[[name]])) {
      fail(layer$event_trees[[name]]$at, sprintf(paste(
        "event tree %s collects both formulas and expressions; an event tree collects one",
        "kind (give the initiating event its frequency as an expression of its own, or",
        "collect the expressions in an event tree that links into this one)."), name))
    }
  }
  if (ctx$n_paths == 0L) return(list())
  mget(as.character(seq_len(ctx$n_paths)), envir = ctx$paths, inherits = FALSE)
}

new_walk_state <- function(ie, frequency) {
  list(ie = ie, et = NA_character_, fe_index = 0L, forked = character(),
       states = stats::setNames(character(), character()),
       house = stats::setNames(logical(), character()),
       factors = if (is.null(frequency)) list() else list(frequency),
       formulas = list(), trail = character(), link = NULL, link_at = NULL)
}

walk_tree <- function(ctx, name, st, at) {
  tree <- ctx$layer$event_trees[[name]]
  if (is.null(tree)) ctx$fail(at, sprintf("event tree %s is defined nowhere in the files read.", name))
  key <- paste0("event tree ", name)
  if (key %in% st$trail) {
    ctx$fail(at, sprintf("the event-tree links form a cycle (%s).",
                         paste(c(sub("^event tree ", "", grep("^event tree ", st$trail, value = TRUE)),
                                 name), collapse = " -> ")))
  }
  st$trail <- c(st$trail, key)
  if (length(st$trail) > max_walk_depth) {
    ctx$fail(at, sprintf("branches and links nest more than %d deep here.", max_walk_depth))
  }
  st$et <- name
  st$fe_index <- 0L
  st$forked <- character()
  walk_branch(ctx, tree, tree$initial, st)
}

walk_branch <- function(ctx, tree, branch, st) {
  for (ins in branch$instructions) st <- run_instruction(ctx, ins, st, FALSE, character())
  end <- branch$end
  switch(end$type,
    fork = {
      fe <- end$functional_event
      index <- match(fe, tree$functional_events)
      if (is.na(index)) {
        ctx$fail(end$at, sprintf("functional event %s is not declared in event tree %s.", fe,
                                 tree$name))
      }
      if (fe %in% st$forked) {
        ctx$fail(end$at, sprintf("functional event %s is forked twice on one path.", fe))
      }
      if (index < st$fe_index) {
        ctx$fail(end$at, sprintf(paste(
          "the fork on %s follows the fork on %s, but %s is declared first; forks along a",
          "path follow the declared order of the functional events."), fe,
          tree$functional_events[st$fe_index], fe))
      }
      st$fe_index <- index
      st$forked <- c(st$forked, fe)
      for (path in end$paths) {
        next_st <- st
        next_st$states[fe] <- path$state
        walk_branch(ctx, tree, path$branch, next_st)
      }
    },
    branch = {
      named <- tree$branches[[end$name]]
      if (is.null(named)) {
        ctx$fail(end$at, sprintf("branch %s is not defined in event tree %s.", end$name, tree$name))
      }
      key <- paste0("branch ", end$name)
      if (key %in% st$trail) {
        ctx$fail(end$at, sprintf("branch %s is reached again from within itself (%s).", end$name,
                                 paste(c(sub("^branch ", "", grep("^branch ", st$trail, value = TRUE)),
                                         end$name), collapse = " -> ")))
      }
      st$trail <- c(st$trail, key)
      if (length(st$trail) > max_walk_depth) {
        ctx$fail(end$at, sprintf("branches and links nest more than %d deep here.", max_walk_depth))
      }
      walk_branch(ctx, tree, named, st)
    },
    sequence = {
      instructions <- ctx$layer$sequences[[end$name]]
      if (is.null(instructions) && !end$name %in% names(ctx$layer$sequences)) {
        ctx$fail(end$at, sprintf("sequence %s is defined nowhere in the files read.", end$name))
      }
      for (ins in instructions) st <- run_instruction(ctx, ins, st, TRUE, character())
      if (!is.null(st[["link"]])) {
        link <- st[["link"]]
        st["link"] <- list(NULL)
        return(walk_tree(ctx, link, st, st[["link_at"]]))
      }
      ctx$ends <- ctx$ends + 1L
      if (ctx$ends > max_event_tree_paths) {
        stop_mef(sprintf(paste(
          "the event trees have more than %s paths; each is quantified apart, so the model",
          "is refused."), format_count(max_event_tree_paths)))
      }
      if (!ctx$keep) return(invisible())
      ctx$n_paths <- ctx$n_paths + 1L
      ctx$paths[[as.character(ctx$n_paths)]] <- list(
        initiating_event = st$ie, event_tree = tree$name, sequence = end$name,
        factors = st$factors, formulas = st$formulas, states = st$states)
    })
  invisible()
}

# Runs one instruction on the walk's state and returns the new state.
# `in_sequence`: among a sequence's instructions (where links may stand);
# `rules`: the rules being applied, innermost last.
run_instruction <- function(ctx, ins, st, in_sequence, rules) {
  switch(ins$type,
    collect_formula = {
      ctx$kinds[[st$et]] <- union(ctx$kinds[[st$et]], "formula")
      st$formulas[[length(st$formulas) + 1L]] <- list(formula = ins$formula, house = st$house)
    },
    collect_expression = {
      ctx$kinds[[st$et]] <- union(ctx$kinds[[st$et]], "expression")
      st$factors[[length(st$factors) + 1L]] <- ins$expression
    },
    set_house = st$house[ins$name] <- ins$value,
    `if` = {
      chosen <- if (walk_test(ctx, ins$test, st)) ins$then else ins$otherwise
      if (!is.null(chosen)) st <- run_instruction(ctx, chosen, st, in_sequence, rules)
    },
    block = for (item in ins$items) st <- run_instruction(ctx, item, st, in_sequence, rules),
    rule = {
      rule <- ctx$layer$rules[[ins$name]]
      if (is.null(rule)) ctx$fail(ins$at, sprintf("rule %s is defined nowhere in the files read.",
                                                   ins$name))
      if (length(rules) >= max_walk_depth) {
        ctx$fail(ins$at, sprintf("rules apply rules more than %d deep here.", max_walk_depth))
      }
      for (item in rule$instructions) {
        st <- run_instruction(ctx, item, st, FALSE, c(rules, ins$name))
      }
    },
    link = {
      if (!in_sequence || length(rules)) {
        ctx$fail(ins$at, paste(
          "an event-tree link stands only among the instructions of a sequence, where the",
          "walk continues in the linked event tree; not in paths, branches or rules."))
      }
      if (!is.null(st[["link"]])) ctx$fail(ins$at, "a sequence links into one event tree only.")
      st[["link"]] <- ins$event_tree
      st[["link_at"]] <- ins$at
    })
  st
}

# The value of an <if>'s test on the walk's state.
walk_test <- function(ctx, test, st) {
  if (is.logical(test)) return(isTRUE(test))
  if (is.call(test)) {
    f <- as.character(test[[1L]])
    switch(f,
      test_initiating_event = return(identical(st$ie, test[[2L]])),
      test_functional_event = return(identical(unname(st$states[test[[2L]]]), test[[3L]])),
      test_and = return(all(vapply(as.list(test)[-1L], function(t) walk_test(ctx, t, st), NA))),
      test_or = return(any(vapply(as.list(test)[-1L], function(t) walk_test(ctx, t, st), NA))),
      test_not = return(!walk_test(ctx, test[[2L]], st)))
  }
  value <- ctx$test_value(test)
  isTRUE(value != 0)
}

# Checks of what the walk may not reach: rules used nowhere still must not
# form cycles nor hold links, and sequences must link to defined trees and
# use defined rules.
check_rules_and_links <- function(layer, fail) {
  scan <- function(instructions, what) {
    out <- list(rules = character(), links = list())
    for (ins in instructions) {
      inner <- switch(ins$type,
        `if` = scan(Filter(Negate(is.null), list(ins$then, ins$otherwise)), what),
        block = scan(ins$items, what),
        rule = {
          if (is.null(layer$rules[[ins$name]])) {
            fail(ins$at, sprintf("rule %s is defined nowhere in the files read.", ins$name))
          }
          list(rules = ins$name, links = list())
        },
        link = {
          if (is.null(layer$event_trees[[ins$event_tree]])) {
            fail(ins$at, sprintf("event tree %s is defined nowhere in the files read.",
                                 ins$event_tree))
          }
          list(rules = character(), links = list(ins))
        },
        NULL)
      out$rules <- c(out$rules, inner$rules)
      out$links <- c(out$links, inner$links)
    }
    out
  }
  uses <- list()
  for (name in names(layer$rules)) {
    found <- scan(layer$rules[[name]]$instructions, "rule")
    if (length(found$links)) {
      fail(found$links[[1L]]$at, sprintf(paste(
        "rule %s holds an event-tree link; links stand only among the instructions of a",
        "sequence."), name))
    }
    uses[[name]] <- unique(found$rules)
  }
  cycle <- find_cycle(uses)
  if (length(cycle)) {
    fail(layer$rules[[cycle[1L]]]$at, sprintf("rule %s applies itself (%s).", cycle[1L],
                                              paste(cycle, collapse = " -> ")))
  }
  for (name in names(layer$sequences)) scan(layer$sequences[[name]], "sequence")
  invisible()
}
