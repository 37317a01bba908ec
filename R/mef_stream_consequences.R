# Streamed reading of MEF files (mef_stream.R): consequences and groups,
# read from the stream's items as mef_consequence_parts() reads them from
# the document, checked and kept by the same mef_consequence_definitions().

# The model `tree` with the consequences of the stream's `tables`; `made`
# holds the items' values (mef_stream_item_values()), `place(row)` gives the
# place of item `row` for a warning (mef_stream_place()).
mef_stream_consequences <- function(tree, tables, made, place) {
  items <- tables$items
  class <- mef_stream_classes[items$class]
  rows <- which(class %in% c("consequence", "consequence-group"))
  if (length(rows) == 0L) return(tree)
  kids <- made$kids
  ids <- items$id[rows]
  # Labels and attributes, at most one of each.
  label_owner <- match(tables$labels$parent, ids)
  sets <- tables$attribute_sets
  set_owner <- match(sets$parent, ids)
  if (any(tabulate(label_owner, length(rows)) > 1L) ||
      any(tabulate(set_owner, length(rows)) > 1L)) {
    mef_stream_give_up("two labels or attribute lists")
  }
  labels <- trimws(tables$labels$text[match(seq_along(rows), label_owner)])
  attribute_items <- tables$attribute_items
  item_owner <- set_owner[match(attribute_items$parent, sets$id)]
  by_owner <- mef_stream_split(seq_along(item_owner), item_owner, length(rows))
  attributes <- lapply(by_owner, function(mine) {
    stats::setNames(attribute_items$value[mine], attribute_items$name[mine])
  })
  # The references each holds.
  found <- mef_stream_children_of(list(kids = kids), rows)
  ref_names <- mef_stream_required(made$names[found$child])
  ref_tags <- items$tag[found$child]
  kind <- ifelse(class[rows] == "consequence", "consequence", "group")
  of <- function(tag) {
    hit <- ref_tags == tag
    if (any(tabulate(found$owner[hit], length(rows))[kind == "consequence"] != 1L)) {
      mef_stream_give_up("a consequence's parts")
    }
    ifelse(kind == "consequence", ref_names[hit][match(seq_along(rows), found$owner[hit])],
           NA_character_)
  }
  initiating <- of("initiating-event")
  sequence <- of("sequence")
  members <- lapply(seq_along(rows), function(i) {
    if (kind[i] != "group") return(NULL)
    mine <- which(found$owner == i)
    if (length(mine) == 0L) mef_stream_give_up("an empty consequence group")
    list(kind = ifelse(ref_tags[mine] == "consequence", "consequence", "group"),
         name = ref_names[mine])
  })
  tree_names <- trimws(items$event_tree[rows])
  parts <- list(kind = kind, name = mef_stream_required(made$names[rows]),
                event_tree = ifelse(is.na(tree_names) | !nzchar(tree_names), NA_character_,
                                    tree_names),
                label = labels, attributes = attributes, initiating_event = initiating,
                sequence = sequence, members = members)
  mef_consequence_definitions(tree, parts,
                              fail = function(i, message, part = NULL) mef_stream_give_up(message),
                              place = function(i) place(rows[i]))
}

# The place of item `row` as mef_place() writes it, for a warning:
# list(text, file, line, element). `files` are the paths read, `first` the
# number of elements read before each file, `lines(file)` the lines of the
# start tags of file number `file` (start_tag_lines()).
mef_stream_place <- function(items, row, files, first, lines) {
  file <- items$file[row]
  rank <- items$id[row] - first[file]
  lines <- lines(file)
  line <- if (rank > length(lines)) NA_integer_ else lines[rank]
  name <- items$name[row]
  list(text = sprintf("%s, line %d, <%s%s>", files[file], line, items$tag[row],
                      if (is.na(name)) "" else sprintf(" name=\"%s\"", name)),
       file = files[file], line = line, element = items$tag[row])
}
