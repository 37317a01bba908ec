# The fuzz check's oracle for drawn models of event trees (event_trees.R),
# written from the description alone, without the package: a walk of the
# description along every path from each initiating event (rules, ifs,
# house settings, links as the MEF notes define them), and each path's
# value by enumeration of the basic events' states: (initiating frequency)
# x (collected expressions) x P(AND of the collected formulas, each under
# the house values in force when it was collected).

# The paths of the model: each list(ie, sequence, factor, formulas), the
# formulas list(formula, house) with the house values when collected.
oracle_event_paths <- function(model) {
  paths <- list()
  run <- function(ins, st) {
    switch(ins$type,
      collect = st$formulas <- c(st$formulas, list(list(formula = ins$formula, house = st$house))),
      expression = st$factor <- st$factor * ins$value,
      set = st$house[[ins$house]] <- ins$value,
      `if` = {
        chosen <- if (oracle_test(ins$test, st)) ins$then else ins$otherwise
        if (!is.null(chosen)) st <- run(chosen, st)
      },
      block = for (item in ins$items) st <- run(item, st),
      rule = for (item in model$rules[[ins$name]]) st <- run(item, st),
      link = st$link <- ins$tree)
    st
  }
  branch <- function(tree, b, st) {
    for (ins in b$instructions) st <- run(ins, st)
    end <- b$end
    if (end$type == "fork") {
      for (p in end$paths) {
        next_st <- st
        next_st$states[[end$fe]] <- p$state
        branch(tree, p$branch, next_st)
      }
    } else if (end$type == "branch") {
      branch(tree, tree$branches[[end$name]], st)
    } else {
      for (ins in model$sequences[[end$name]]) st <- run(ins, st)
      if (!is.null(st$link)) {
        target <- st$link
        st$link <- NULL
        return(branch(model$trees[[target]], model$trees[[target]]$initial, st))
      }
      paths[[length(paths) + 1L]] <<- list(ie = st$ie, sequence = end$name, factor = st$factor,
                                           formulas = st$formulas)
    }
  }
  for (name in names(model$ies)) {
    ie <- model$ies[[name]]
    tree <- ie$tree
    if (is.na(tree) && name %in% model$group$members) tree <- model$group$tree
    if (is.na(tree)) next
    st <- list(ie = name, states = list(), house = as.list(model$house),
               factor = if (is.null(ie$frequency)) 1 else ie$frequency, formulas = list(),
               link = NULL)
    branch(model$trees[[tree]], model$trees[[tree]]$initial, st)
  }
  paths
}

oracle_test <- function(t, st) {
  switch(t$kind,
    ie = identical(st$ie, t$name),
    fe = identical(st$states[[t$name]], t$state),
    bool = isTRUE(t$value),
    not = !oracle_test(t$args[[1L]], st),
    and = all(vapply(t$args, oracle_test, NA, st)),
    or = any(vapply(t$args, oracle_test, NA, st)))
}

# The value of formula `f` on each row of `states` (columns a, b, c, d)
# under the house values `house`.
oracle_formula <- function(model, f, states, house) {
  value <- function(x) {
    if (x %in% names(model$gates)) return(gate(model$gates[[x]]))
    if (x %in% names(house)) return(rep(isTRUE(house[[x]]), nrow(states)))
    states[, x]
  }
  gate <- function(g) {
    inputs <- lapply(g$inputs, value)
    switch(g$op, or = Reduce(`|`, inputs), and = Reduce(`&`, inputs), not = !inputs[[1L]])
  }
  switch(f$kind,
    gate = , event = , house = value(f$name),
    not = !oracle_formula(model, f$args[[1L]], states, house),
    and = Reduce(`&`, lapply(f$args, oracle_formula, model = model, states = states, house = house)),
    or = Reduce(`|`, lapply(f$args, oracle_formula, model = model, states = states, house = house)))
}

# Whether each path's formulas all hold, on every row of `states`.
oracle_path_truth <- function(model, path, states) {
  holds <- rep(TRUE, nrow(states))
  for (f in path$formulas) holds <- holds & oracle_formula(model, f$formula, states, f$house)
  holds
}

# The frequency of each (initiating event, sequence) reached, named
# "IE sequence"; `p` the basic events' probabilities.
oracle_sequence_frequencies <- function(model, p = model$p) {
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), length(et_events))))
  colnames(states) <- et_events
  weight <- apply(states, 1L, function(s) prod(ifelse(s, p[et_events], 1 - p[et_events])))
  paths <- oracle_event_paths(model)
  values <- vapply(paths, function(path) {
    path$factor * sum(weight[oracle_path_truth(model, path, states)])
  }, 0)
  keys <- vapply(paths, function(path) paste(path$ie, path$sequence), "")
  total <- tapply(values, keys, sum)
  stats::setNames(as.vector(total), names(total))
}

# The plant-level cut sets of sequence `sequence`: for each initiating event
# (and each distinct frequency its paths carry), the minimal cut sets of
# the OR of its paths' formulas, each written with the initiating event
# first ("IE*a*b"; "IE" alone for the empty set).
oracle_plant_cut_sets <- function(model, sequence) {
  paths <- Filter(function(path) path$sequence == sequence, oracle_event_paths(model))
  if (!length(paths)) return(character())
  states <- as.matrix(expand.grid(rep(list(c(FALSE, TRUE)), length(et_events))))
  colnames(states) <- et_events
  key <- vapply(paths, function(path) paste(path$ie, signif(path$factor, 12)), "")
  as.character(unlist(lapply(unique(key), function(k) {
    holds <- rep(FALSE, nrow(states))
    for (path in paths[key == k]) holds <- holds | oracle_path_truth(model, path, states)
    plain <- states
    dimnames(plain) <- NULL
    sets <- minimal_failing_states(plain, holds, et_events)
    ie <- paths[[which(key == k)[1L]]]$ie
    ifelse(nzchar(sets), paste(ie, sets, sep = "*"), ie)
  })))
}

# The basic events that every path's formulas use (through the gates).
oracle_common_events <- function(model) {
  uses <- function(f) {
    if (f$kind == "event") return(f$name)
    if (f$kind == "gate") {
      return(unique(unlist(lapply(model$gates[[f$name]]$inputs, function(x) {
        uses(list(kind = if (x %in% names(model$gates)) "gate" else if (x %in% et_events) "event"
                  else "house", name = x))
      }))))
    }
    if (f$kind == "house") return(character())
    unique(unlist(lapply(f$args, uses)))
  }
  common <- et_events
  for (path in oracle_event_paths(model)) {
    common <- intersect(common, unlist(lapply(path$formulas, function(f) uses(f$formula))))
  }
  common
}
