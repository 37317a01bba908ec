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
# Before it walks, check_event_layer() (event_tree_checks.R) checks every
# definition of the layer, reached or not; the walk then checks what only
# a path shows (a sequence that meets two links through the rules it
# applies), keeps the other checks on the path as they cost nothing, and
# bounds its own work: the steps it takes in all (rules that apply a rule
# twice double the work at each level, which neither the paths nor the
# depth would bound soon enough) and how deep it nests. `fail(at,
# message)` raises each fault at its element.

# The most paths a model's event trees may have: each is quantified apart.
max_event_tree_paths <- 1e5

# The most steps (instructions run, branches entered) the walk of a model
# takes by default: plant-scale models take tens of thousands.
default_max_walk_steps <- 1e6

# The deepest the walk nests along one path: each block, if, rule applied,
# fork, named branch and link is a level. The walk recurses once per level
# (about 12 kB of R's C stack each), so this depth takes under half of the
# usual 8 MB, and a file nested as deep as the reader takes (mef_max_depth)
# is walked. A smaller stack is watched as the walk goes (stack_nearly_full()).
max_walk_depth <- 300L

walk_event_layer <- function(layer, test_value, fail, max_steps = default_max_walk_steps) {
  check_event_layer(layer, fail)
  ctx <- new_walk_context(layer, test_value, fail, max_steps)
  started <- character()
  for (ie in names(layer$initiating_events)) {
    event <- layer$initiating_events[[ie]]
    if (is.na(event$event_tree)) next
    started <- c(started, event$event_tree)
    ctx$start <- ie
    walk_tree(ctx, event$event_tree, new_walk_state(ie, event$frequency), event$at, 1L)
  }
  # Event trees that no initiating event starts (or that only links reach)
  # are walked too, for their faults.
  ctx$keep <- FALSE
  for (name in setdiff(names(layer$event_trees), started)) {
    at <- layer$event_trees[[name]]$at
    ctx$start <- NULL
    walk_tree(ctx, name, new_walk_state(NA_character_, NULL), at, 1L)
  }
  walked_paths(ctx)
}

new_walk_context <- function(layer, test_value, fail, max_steps) {
  ctx <- new.env(parent = emptyenv())
  ctx$layer <- layer
  ctx$fail <- fail
  ctx$test_value <- test_value
  # Paths are kept one binding each: growing a list held in an environment
  # would copy it at every path.
  ctx$paths <- new.env(parent = emptyenv())
  ctx$n_paths <- 0L
  ctx$keep <- TRUE
  ctx$ends <- 0L
  ctx$steps <- 0
  ctx$max_steps <- max_steps
  ctx
}

walked_paths <- function(ctx) {
  if (ctx$n_paths == 0L) return(list())
  mget(as.character(seq_len(ctx$n_paths)), envir = ctx$paths, inherits = FALSE)
}

# The paths of the walks that `starts` begin, each list(initiating_event,
# event_tree, frequency, at): event trees that an end state of another
# starts (event_tree_levels.R), the layer already checked.
walk_starts <- function(layer, starts, test_value, fail, max_steps = default_max_walk_steps) {
  ctx <- new_walk_context(layer, test_value, fail, max_steps)
  for (start in starts) {
    ctx$start <- start$initiating_event
    walk_tree(ctx, start$event_tree, new_walk_state(start$initiating_event, start$frequency),
              start$at, 1L)
  }
  walked_paths(ctx)
}

# The state of the walk along a path. The collected factors and formulas
# are chains, list(last, list(before, ...)), so that collecting one costs
# the same however many came before (a list grown at each would be copied
# each time: quadratic on the long paths that rules can make).
new_walk_state <- function(ie, frequency) {
  list(ie = ie, et = NA_character_, fe_index = 0L, forked = character(),
       states = stats::setNames(character(), character()),
       house = stats::setNames(logical(), character()),
       factors = if (!is.null(frequency)) list(frequency, NULL),
       formulas = NULL, link = NULL, link_at = NULL)
}

# The items of a chain, first collected first; unrolling counts as steps.
unchain <- function(ctx, chain) {
  n <- 0L
  x <- chain
  while (!is.null(x)) {
    n <- n + 1L
    x <- x[[2L]]
  }
  ctx$steps <- ctx$steps + n
  out <- vector("list", n)
  x <- chain
  i <- n
  while (i > 0L) {
    out[[i]] <- x[[1L]]
    x <- x[[2L]]
    i <- i - 1L
  }
  out
}

# Counts one step of the walk at element `at`, `depth` levels deep, and
# stops the walk when it has taken too many steps or nests too deep.
# Written out where it runs, as
#   if ((ctx$steps <- ctx$steps + 1) > ctx$max_steps || depth %% 32L == 0L ||
#       depth > max_walk_depth) walk_bounds(ctx, at, depth)
# since every instruction pays for it.
walk_bounds <- function(ctx, at, depth) {
  if (ctx$steps > ctx$max_steps) stop_walk_steps(ctx, at)
  if (depth > max_walk_depth || (depth %% 32L == 0L && stack_nearly_full())) {
    ctx$fail(at, sprintf(paste(
      "the walk nests %d levels deep here (blocks, ifs, rules applied, forks, named branches",
      "and links together), deeper than it may (%d levels, within half of R's C stack);",
      "write the instructions flatter."), depth, max_walk_depth))
  }
  invisible()
}

stop_walk_steps <- function(ctx, at) {
  start <- if (is.null(ctx$start)) "an event tree that no initiating event starts" else
    sprintf("initiating event %s", ctx$start)
  message <- sprintf(paste(
    "the walk of the event trees took more than max_walk_steps = %s steps (instructions run,",
    "branches entered) before it ended; it was walking from %s. Rules or branches that apply",
    "another more than once multiply the work at each level. Apply each rule once where it",
    "is needed, or raise max_walk_steps in read_mef() if the model is this large."),
    format_count(ctx$max_steps), start)
  condition <- tryCatch(ctx$fail(at, message), error = function(e) e)
  condition$status <- "too many steps"
  condition$argument <- "max_walk_steps"
  condition$value <- ctx$max_steps
  class(condition) <- unique(c("brackmoor_limit", class(condition)))
  stop(condition)
}

walk_tree <- function(ctx, name, st, at, depth) {
  if ((ctx$steps <- ctx$steps + 1) > ctx$max_steps || depth %% 32L == 0L ||
      depth > max_walk_depth) walk_bounds(ctx, at, depth)
  tree <- ctx$layer$event_trees[[name]]
  if (is.null(tree)) ctx$fail(at, sprintf("event tree %s is defined nowhere in the files read.", name))
  st$et <- name
  st$fe_index <- 0L
  st$forked <- character()
  walk_branch(ctx, tree, tree$initial, st, depth + 1L)
}

walk_branch <- function(ctx, tree, branch, st, depth) {
  for (ins in branch$instructions) st <- run_instruction(ctx, ins, st, FALSE, depth)
  end <- branch$end
  if ((ctx$steps <- ctx$steps + 1) > ctx$max_steps || depth %% 32L == 0L ||
      depth > max_walk_depth) walk_bounds(ctx, end$at, depth)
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
        ctx$fail(end$at, fork_order_text(fe, tree$functional_events[st$fe_index]))
      }
      st$fe_index <- index
      st$forked <- c(st$forked, fe)
      for (path in end$paths) {
        next_st <- st
        next_st$states[fe] <- path$state
        walk_branch(ctx, tree, path$branch, next_st, depth + 1L)
      }
    },
    branch = {
      named <- tree$branches[[end$name]]
      if (is.null(named)) {
        ctx$fail(end$at, sprintf("branch %s is not defined in event tree %s.", end$name, tree$name))
      }
      walk_branch(ctx, tree, named, st, depth + 1L)
    },
    sequence = {
      # The lookup by name first: %in% would hash every sequence's name at
      # every path.
      if (is.null(ctx$layer$sequences[[end$name]]) &&
          !end$name %in% names(ctx$layer$sequences)) {
        ctx$fail(end$at, sprintf("sequence %s is defined nowhere in the files read.", end$name))
      }
      for (ins in ctx$layer$sequences[[end$name]]) st <- run_instruction(ctx, ins, st, TRUE, depth)
      if (!is.null(st[["link"]])) {
        link <- st[["link"]]
        st["link"] <- list(NULL)
        return(walk_tree(ctx, link, st, st[["link_at"]], depth + 1L))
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
        factors = unchain(ctx, st$factors), formulas = unchain(ctx, st$formulas),
        states = st$states)
    })
  invisible()
}

fork_order_text <- function(fe, before) {
  sprintf(paste(
    "the fork on %s follows the fork on %s, but %s is declared first; forks along a",
    "path follow the declared order of the functional events."), fe, before, fe)
}

# Runs one instruction on the walk's state and returns the new state.
# `in_sequence`: among a sequence's instructions, or in a rule applied
# there (where links may stand).
run_instruction <- function(ctx, ins, st, in_sequence, depth) {
  if ((ctx$steps <- ctx$steps + 1) > ctx$max_steps || depth %% 32L == 0L ||
      depth > max_walk_depth) walk_bounds(ctx, ins$at, depth)
  switch(ins$type,
    collect_formula = st$formulas <- list(list(formula = ins$formula, house = st$house),
                                          st$formulas),
    collect_expression = st$factors <- list(ins$expression, st$factors),
    set_house = st$house[ins$name] <- ins$value,
    `if` = {
      chosen <- if (walk_test(ctx, ins$test, st)) ins$then else ins$otherwise
      if (!is.null(chosen)) st <- run_instruction(ctx, chosen, st, in_sequence, depth + 1L)
    },
    block = for (item in ins$items) st <- run_instruction(ctx, item, st, in_sequence, depth + 1L),
    rule = {
      rule <- ctx$layer$rules[[ins$name]]
      if (is.null(rule)) ctx$fail(ins$at, sprintf("rule %s is defined nowhere in the files read.",
                                                   ins$name))
      for (item in rule$instructions) {
        st <- run_instruction(ctx, item, st, in_sequence, depth + 1L)
      }
    },
    link = {
      if (!in_sequence) ctx$fail(ins$at, link_place_text())
      if (!is.null(st[["link"]])) ctx$fail(ins$at, "a sequence links into one event tree only.")
      st[["link"]] <- ins$event_tree
      st[["link_at"]] <- ins$at
    })
  st
}

link_place_text <- function() {
  paste("an event-tree link stands only among the instructions of a sequence (or in a rule",
        "applied there), where the walk continues in the linked event tree; not in paths,",
        "branches or the rules they apply.")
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
