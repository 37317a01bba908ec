# Streamed reading of MEF files (mef_stream.R): the event-tree layer, made
# of the values of the stream's items (mef_stream_items.R) as
# mef_event_layer() makes it of the document's elements: event trees,
# initiating events (and their groups), sequences and rules, each named
# list in the order the files define them.

# The definitions of the event-tree layer that stand under the root.
mef_stream_layer_classes <- c("event-tree", "initiating-event", "initiating-group",
                              "define-rule", "sequence")

# Whether the items hold an element of the event-tree layer.
mef_stream_has_layer <- function(items) {
  any(mef_stream_classes[items$class] %in% mef_stream_layer_classes & items$depth == 2L)
}

# The event-tree layer: list(event_trees, initiating_events, sequences,
# rules), as mef_event_layer() returns it (without the places, which the
# model does not keep). `made` holds the items' values (mef_stream_item_values()).
mef_stream_event_layer <- function(items, made, tables = NULL) {
  class <- mef_stream_classes[items$class]
  values <- made$values
  kids <- made$kids
  names <- made$names
  top <- which(class %in% mef_stream_layer_classes & is.na(made$up))
  mef_stream_required(names[top])
  of <- function(what) top[class[top] == what]
  instructions_of <- function(rows) {
    found <- mef_stream_children_of(list(kids = kids), rows)
    mef_stream_split(values[found$child], found$owner, length(rows))
  }

  # Sequences, global names: those of each event tree where the tree
  # stands, the others where they stand.
  trees <- of("event-tree")
  tree_parts <- lapply(trees, function(t) {
    mine <- kids[[t]]
    split(mine, factor(class[mine], levels = c("functional-event", "sequence", "branch",
                                               "initial-state")))
  })
  sequence_rows <- unlist(lapply(seq_along(top), function(i) {
    if (class[top[i]] == "sequence") top[i] else
      if (class[top[i]] == "event-tree") tree_parts[[match(top[i], trees)]]$sequence
  }), use.names = FALSE)
  sequence_names <- mef_stream_required(names[sequence_rows])
  if (anyDuplicated(sequence_names)) mef_stream_give_up("a sequence defined twice")
  sequences <- stats::setNames(instructions_of(sequence_rows), sequence_names)
  sequence_attributes <- stats::setNames(mef_stream_owned_attributes(tables, items$id[sequence_rows]),
                                         sequence_names)

  event_trees <- Map(function(t, parts) {
    functional <- mef_stream_required(names[parts$`functional-event`])
    branches <- mef_stream_required(names[parts$branch])
    if (anyDuplicated(functional) || anyDuplicated(branches) ||
        length(parts$`initial-state`) != 1L) {
      mef_stream_give_up("an event tree's definitions")
    }
    list(name = names[t], functional_events = functional,
         branches = if (length(branches)) stats::setNames(values[parts$branch], branches) else list(),
         initial = values[[parts$`initial-state`]], at = made$at[t])
  }, trees, tree_parts)
  event_trees <- stats::setNames(event_trees, names[trees])

  events <- of("initiating-event")
  if (any(lengths(kids[events]) > 1L)) mef_stream_give_up("an initiating event's expressions")
  tree <- trimws(items$event_tree[events])
  initiating <- .mapply(list, list(
    event_tree = ifelse(is.na(tree) | !nzchar(tree), NA_character_, tree),
    frequency = lapply(kids[events], function(k) if (length(k)) values[[k]]),
    at = made$at[events]), NULL)
  initiating <- stats::setNames(initiating, names[events])

  rules <- of("define-rule")
  rules <- stats::setNames(.mapply(list, list(at = made$at[rules],
                                              instructions = instructions_of(rules)), NULL),
                           names[rules])
  if (anyDuplicated(names(event_trees)) || anyDuplicated(names(initiating)) ||
      anyDuplicated(names(rules))) {
    mef_stream_give_up("a definition of the event-tree layer twice")
  }
  list(event_trees = if (length(event_trees)) event_trees else list(),
       initiating_events = mef_stream_initiating_groups(items, names, of("initiating-group"),
                                                        kids, if (length(initiating)) initiating
                                                        else list()),
       sequences = if (length(sequences)) sequences else list(),
       rules = if (length(rules)) rules else list(),
       sequence_attributes = sequence_attributes)
}

# The attributes of the items `ids` (a named character vector each, empty
# where an item has none).
mef_stream_owned_attributes <- function(tables, ids) {
  sets <- tables$attribute_sets
  items <- tables$attribute_items
  if (is.null(sets) || !length(ids)) return(rep(list(stats::setNames(character(), character())),
                                                 length(ids)))
  set_owner <- match(sets$parent, ids)
  if (any(tabulate(set_owner, length(ids)) > 1L)) mef_stream_give_up("two attribute lists")
  item_owner <- set_owner[match(items$parent, sets$id)]
  lapply(mef_stream_split(seq_along(item_owner), item_owner, length(ids)), function(mine) {
    stats::setNames(as.character(items$value[mine]), items$name[mine])
  })
}

# Groups of initiating events, as mef_initiating_groups() reads them.
mef_stream_initiating_groups <- function(items, names, groups, kids, events) {
  if (anyDuplicated(names[groups]) || any(names[groups] %in% names(events))) {
    mef_stream_give_up("a group of initiating events defined twice")
  }
  for (g in groups) {
    tree <- trimws(items$event_tree[g])
    if (!is.na(tree) && !nzchar(tree)) mef_stream_give_up("an empty event-tree attribute")
    members <- mef_stream_required(names[kids[[g]]])
    if (!all(members %in% names(events))) mef_stream_give_up("an undefined initiating event")
    if (!is.na(tree)) {
      for (name in members) {
        if (is.na(events[[name]]$event_tree)) events[[name]]$event_tree <- tree
      }
    }
  }
  events
}
