# Names of the events that CCF groups make, and the names they must not take.
#
# An event of a group is named after its members, in the group's order,
# between brackets and separated by spaces: "[pump_a pump_b]". A member name
# that holds white space, or starts with a double quote, or is empty, is
# written quoted, with backslashes before any double quote or backslash in
# it: the members "p a" and b make `["p a" b]`. Every other name is written
# as it is. The join is then undone in one way only (a token starting with
# a quote runs to the first unescaped quote; any other runs to the next
# space), so two different lists of members never make the same name.

# The name of the event failing the members `members` (ids, in order).
ccf_event_name <- function(members) {
  paste0("[", paste(ccf_member_text(members), collapse = " "), "]")
}

# The members' names as an event's name writes them: quoted where needed.
ccf_member_text <- function(members) {
  quote <- !nzchar(members) | grepl("[[:space:]]", members) | startsWith(members, "\"")
  members[quote] <- paste0("\"", gsub("([\"\\\\])", "\\\\\\1", members[quote]), "\"")
  members
}

# Refuses names that CCF groups make twice, or that the files also use for
# a gate, a basic or house event, or a reference: the model would merge two
# events into one. `groups` are the expansions of the catalog's groups.
check_ccf_event_names <- function(reader, catalog, groups) {
  if (length(groups) == 0L) return(invisible())
  made <- unlist(lapply(groups, `[[`, "events"), use.names = FALSE)
  owner <- rep(seq_along(groups), lengths(lapply(groups, `[[`, "events")))
  group_place <- function(k) {
    entry <- match(groups[[k]]$name, ifelse(catalog$kind == "ccf", catalog$id, NA))
    list(file = catalog$file[entry], node = catalog$nodes[[entry]])
  }
  twice <- which(duplicated(made))
  if (length(twice)) {
    second <- owner[twice[1L]]
    first <- owner[match(made[twice[1L]], made)]
    a <- group_place(first)
    b <- group_place(second)
    stop_mef_at(reader, b$file, b$node, sprintf(
      "CCF groups %s (at %s) and %s both make the event %s; rename a member of one of them.",
      groups[[first]]$name, mef_place(reader, a$file, a$node), groups[[second]]$name,
      made[twice[1L]]))
  }
  events <- which(catalog$kind %in% c("gate", "basic", "house") & is.na(catalog$group))
  clash <- match(made, catalog$id[events])
  if (any(!is.na(clash))) {
    i <- which(!is.na(clash))[1L]
    e <- events[clash[i]]
    at <- group_place(owner[i])
    stop_mef_at(reader, catalog$file[e], catalog$nodes[[e]], sprintf(
      "%s is defined here as %s, and CCF group %s (at %s) makes an event of the same name. Rename it.",
      made[i], mef_kind_text(catalog$kind[e]), groups[[owner[i]]]$name,
      mef_place(reader, at$file, at$node)))
  }
  referenced <- c(reader$undefined$events, reader$undefined$house)
  clash <- which(made %in% referenced)
  if (length(clash)) {
    i <- clash[1L]
    at <- group_place(owner[i])
    stop_mef_at(reader, at$file, at$node, sprintf(paste(
      "this group makes the event %s, which a gate of the files also names; the events a",
      "group makes are not referred to by name. Refer to the group's members instead."),
      made[i]))
  }
  invisible()
}
