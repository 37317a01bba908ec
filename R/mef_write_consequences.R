# The consequences and consequence groups of a model (mef_consequences.R)
# written back as MEF XML, such that read_mef() of these lines with the
# model's event trees gives the same consequences and groups.

# The lines of the model's consequences, then its groups, to stand directly
# under <opsa-mef> (character(0) when it has none).
mef_consequence_lines <- function(model) {
  head <- function(name, end) {
    c(name = xml_checked_text(name, "name"),
      `event-tree` = if (is.na(end$event_tree)) NA else xml_checked_text(end$event_tree, "name"))
  }
  reference <- function(element, names) {
    if (length(names)) {
      sprintf("<%s name=\"%s\"/>", element, xml_attribute_text(xml_checked_text(names, "name")))
    }
  }
  consequences <- lapply(names(model$consequences), function(name) {
    end <- model$consequences[[name]]
    xml_block("define-consequence", head(name, end), c(
      mef_description_lines(end$label, end$attributes),
      reference("initiating-event", end$initiating_event), reference("sequence", end$sequence)))
  })
  groups <- lapply(names(model$consequence_groups), function(name) {
    group <- model$consequence_groups[[name]]
    xml_block("define-consequence-group", head(name, group), c(
      mef_description_lines(group$label, group$attributes),
      reference("consequence", group$consequences), reference("consequence-group", group$groups)))
  })
  unlist(c(consequences, groups), use.names = FALSE)
}
