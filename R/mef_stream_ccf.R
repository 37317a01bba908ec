# Streamed reading of MEF files (mef_stream.R): CCF groups, read from the
# stream's items (mef_stream_items.R) as ccf_expansion() reads them from
# the document, and expanded by the same ccf_group_events().

# The expansions of the catalog's CCF groups, in catalog order; `limit` is
# the most events one group may make.
mef_stream_ccf_groups <- function(items, made, catalog, limit) {
  groups <- which(catalog$kind == "ccf")
  if (length(groups) == 0L) return(list())
  class <- mef_stream_classes[items$class]
  kids <- made$kids
  values <- made$values
  # The single expression of a distribution or factor.
  single <- function(row) {
    inside <- kids[[row]]
    if (length(inside) != 1L) mef_stream_give_up("a CCF group's expression")
    values[[inside]]
  }
  rows <- match(catalog$element[groups], items$id)
  members_of <- split(catalog$id, factor(catalog$group, levels = groups))
  lapply(seq_along(groups), function(i) {
    g <- groups[i]
    row <- rows[i]
    model <- items$model[row]
    if (is.na(model) || !model %in% ccf_models) mef_stream_give_up("a CCF model")
    members <- unname(members_of[[i]])
    parts <- kids[[row]]
    distribution <- parts[class[parts] == "ccf-distribution"]
    holder <- parts[class[parts] %in% c("ccf-factors", "ccf-factor")]
    if (length(distribution) != 1L || length(holder) != 1L) {
      mef_stream_give_up("a CCF group's parts")
    }
    distribution <- single(distribution)
    factors <- if (class[holder] == "ccf-factor") holder else kids[[holder]]
    if (length(factors) == 0L) mef_stream_give_up("a CCF group without factors")
    levels <- ccf_levels(model, length(members), items$level[factors], mef_stream_give_up)
    ccf_group_events(catalog$id[g], model, members, levels, distribution,
                     lapply(factors, single), limit, mef_stream_give_up)
  })
}
