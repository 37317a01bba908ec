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
  if (is.null(top)) {
    top_gates <- if (is.null(read$defs)) read$tops else mef_top_candidates(read$defs, read$members)
    if (length(top_gates) > 1L && !read$layered) stop_several_tops(top_gates)
    top <- if (length(top_gates)) top_gates[1L]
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
  # With event trees, the sequences are what is analysed; several fault
  # trees leave the model no top of its own (check_tree()).
  if (length(top_gates) > 1L) tree$top_gates <- top_gates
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
