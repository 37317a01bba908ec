# The model of what an MEF reader read: the steps that the document reader
# (read_mef.R) and the streamed reader (mef_stream.R) share once each has
# read the files' parameters, events, CCF groups and gates, in the order the
# document reader takes them, so that a file with several faults reports
# the same one first whichever reader meets it.
#
# `read` holds what the reader read: parameters, events (list(values,
# expressions)), groups (CCF expansions), members (of the groups), defs (the
# gates' definitions; NULL when `built(top)` gives the tree's structure and
# `tops` the gates no gate uses), layered (whether the files hold an
# event-tree layer); and the reader's own ways to read the rest, each a
# function called when the step needs it: house(), labels(), attributes(),
# substitutions(), alignments(), event_layer(tree, house_values),
# consequences(tree); and to report faults: phi_error(group, message),
# tree_error(e), data_error(e).
mef_model <- function(reader, catalog, top, mission_time, house, read) {
  groups <- read$groups
  events <- read$events
  warn_undefined_events(reader, catalog)
  house_values <- c(read$house(), unassigned_house(reader))
  house_values <- override_house_values(house_values, house)
  all_parameters <- c(read$parameters,
                      unlist(lapply(groups, `[[`, "parameters"), recursive = FALSE))
  time <- mef_mission_time(reader, mission_time)
  check_phi_factors(groups, all_parameters, time, read$phi_error)
  top_gates <- NULL
  gateless <- isTRUE(read$gateless)
  if (is.null(top)) {
    top_gates <- if (gateless) character() else if (is.null(read$defs)) read$tops else
      mef_top_candidates(read$defs, read$members)
    # Several fault trees without event trees keep every gate definition
    # (gate_layer()), which only the document reader has.
    if (length(top_gates) > 1L && !read$layered && is.null(read$defs)) {
      stop_mef("read_mef(): several top gates; the document reader keeps their definitions.")
    }
    top <- if (length(top_gates)) top_gates[1L] else if (gateless) read$defs[[1L]]$name
  }
  tree <- tryCatch(
    if (is.null(read$defs)) {
      new_fault_tree(NULL, house = house_values, labels = read$labels(), strict = FALSE,
                     built = read$built(top))
    } else {
      new_fault_tree(read$defs, top = top, house = house_values, labels = read$labels(),
                     strict = FALSE)
    },
    brackmoor_tree_error = read$tree_error)
  substitutions <- read$substitutions()
  tree <- apply_substitution_constraints(tree, substitutions)
  tree <- tryCatch(
    with_model_data(
      tree, values = events$values,
      expressions = c(events$expressions,
                      unlist(lapply(groups, `[[`, "expressions"), recursive = FALSE)),
      parameters = all_parameters, mission_time = time,
      ccf_groups = stats::setNames(lapply(groups, function(g) g[c("model", "members", "events")]),
                                   vapply(groups, `[[`, "", "name")),
      attributes = read$attributes()),
    brackmoor_error = read$data_error)
  if (read$layered) tree <- read$event_layer(tree, house_values)
  tree <- read$consequences(tree)
  # Several fault trees (or none) leave the model no top of its own
  # (check_tree()): its sequences are what is analysed, or one fault tree
  # read with top =; every gate is kept, as for event trees.
  if (gateless || length(top_gates) > 1L) {
    tree$top_gates <- top_gates
    if (is.null(tree$event_layer)) {
      tree$event_layer <- gate_layer(read$defs, events, groups, house_values)
    }
  }
  tree$components <- mef_event_components(catalog, tree$events)
  tree$definitions <- mef_definition_places(catalog)
  tree <- with_substitutions(tree, substitutions, events$values, events$expressions)
  alignments <- read$alignments()
  if (length(alignments)) tree$alignments <- alignments
  if (length(reader$left_out)) {
    left <- table(reader$left_out)
    inform_brackmoor("left_out", sprintf(
      "read_mef(): read the fault trees only; left out %s.",
      paste(sprintf("%d <%s>", as.integer(left), names(left)), collapse = ", ")))
  }
  tree
}
