#' Write a model as an Open-PSA MEF file
#'
#' Writes a model, built with [fault_tree()] or read with [read_mef()], as an
#' Open-PSA Model Exchange Format (2.0d) file that [read_mef()] and other PSA
#' tools read: `read_mef(write_mef(model))` is the same model, with the same
#' results.
#'
#' What is written:
#' * the gates with the kinds they were given (`and`, `or`, `atleast`, `not`,
#'   `xor`, `nand`, `nor`, `iff`, `imply`, `cardinality`, constants), not the
#'   form analyses lower them to, nested operators inline;
#' * basic events with their probabilities: the expression they were read
#'   with (parameters, the mission time, time-dependent forms, random
#'   deviates as written), else their value, else nothing;
#' * house events with their values, parameters with their expressions, the
#'   model's mission time (when it is not the default 8760 hours), labels
#'   and attributes;
#' * CCF groups as groups: members, model, distribution and factors by level,
#'   not the events their expansion makes;
#' * for a model read from files, each definition in the fault tree or
#'   component that held it, private definitions as private (referred to by
#'   their path); a tree built in R is one fault tree named after its top
#'   gate, its events in the model data;
#' * substitutions (the tree written without the constraints that declarative
#'   ones add to its top when read) and alignments with their phases;
#' * the event trees of the model, when it holds any, and its consequences
#'   and consequence groups;
#' * the basic and house events that the event trees, substitutions and
#'   phases name, also where no gate uses them.
#'
#' A model holds only what its top gate uses: gates and events of a file
#' that the top leaves out are not written, except in a model with event
#' trees or without a top of its own (read from files of several fault
#' trees, or of none), which keeps every gate of its files and writes them
#' all.
#'
#' MEF takes `atleast` only for 2 <= k < n: an at-least gate of 1 or all of
#' its n inputs is written as `or` or `and`. Operators nested in one gate
#' more than 100 deep (a reader takes 256 levels of elements) are written in
#' part as gates of their own, named as the model names them (`"TOP[12]"`).
#' MEF lets no formula take the same input twice. A repeated input of an
#' and/or/nand/nor gate is written once (its value is the same); of other
#' kinds, where it counts, each repetition is written inside an `<or>` of
#' that one input. Names are written as they stand, escaped; a name that is
#' no MEF identifier (letters, digits, `_` and single `-`, not starting with
#' a digit, no `.` or space) is read back by brackmoor but may be refused by
#' other tools, and gives a warning of class `brackmoor_assumption`. A name
#' (or any value written as an attribute) with white space around it is an
#' error of class `brackmoor_bad_argument`: [read_mef()] trims names, so it
#' would read back as another name (and `a` and `a ` as one). Parts of
#' the model that are not written (fields that other versions added) give a
#' warning of class `brackmoor_left_out`.
#'
#' @param model A `"fault_tree"` from [fault_tree()] or [read_mef()].
#' @param file The path to write. A name ending in `.gz` is written
#'   gzip-compressed. By default a new temporary file.
#' @return The path of the file, invisibly.
#' @seealso Guides: `vignette("mef", package = "brackmoor")`.
#' @examples
#' model <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' path <- write_mef(model, tempfile(fileext = ".xml"))
#' again <- read_mef(path)
#' all.equal(probability(again), probability(model))
#'
#' # A tree built in R, with a house event.
#' tree <- fault_tree(TOP ~ pump * maintenance + vote(2, v1, v2, v3),
#'                    house = c(maintenance = TRUE),
#'                    probabilities = c(pump = 0.01, v1 = 0.1, v2 = 0.1, v3 = 0.1))
#' cat(readLines(write_mef(tree)), sep = "\n")
#' @export
write_mef <- function(model, file = tempfile(fileext = ".xml")) {
  check_tree(model, "write_mef", top = FALSE)
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop_bad_argument("write_mef(): file must be one path (a string).")
  }
  lines <- mef_model_lines(model)
  if (!is.null(model$event_trees)) {
    layer <- mef_write_event_layer(model)
    lines <- c(lines[-length(lines)], if (length(layer)) paste0("  ", layer), lines[length(lines)])
  }
  ends <- mef_consequence_lines(model)
  if (length(ends)) lines <- c(lines[-length(lines)], paste0("  ", ends), lines[length(lines)])
  mef_check_padding(lines)
  open <- if (grepl("\\.gz$", file, ignore.case = TRUE)) gzfile else base::file
  con <- tryCatch(suppressWarnings(open(file, "wb")), error = function(e) {
    stop_bad_argument(sprintf("write_mef(): cannot write %s (%s).", file, conditionMessage(e)))
  })
  on.exit(close(con))
  writeLines(enc2utf8(lines), con, useBytes = TRUE)
  invisible(file)
}

# Refuses attribute values (names, states ...) written with white space
# around them (`lines`, the file's text): read_mef() trims every attribute
# value, so `a` and `a ` would read back as one name, and `a ` as another.
mef_check_padding <- function(lines) {
  values <- unlist(regmatches(lines, gregexpr("=\"[^\"]*\"", lines)), use.names = FALSE)
  values <- substring(values, 3L, nchar(values) - 1L)
  space <- "( |&#9;|&#10;|&#13;)"
  padded <- unique(values[grepl(sprintf("^%s|%s$", space, space), values)])
  if (length(padded) == 0L) return(invisible())
  shown <- gsub("&#9;", "\t", gsub("&#10;", "\n", gsub("&#13;", "\r", padded, fixed = TRUE),
                                    fixed = TRUE), fixed = TRUE)
  stop_bad_argument(sprintf(paste(
    "write_mef(): %s %s white space around %s; read_mef() trims names and attribute values,",
    "so the file would read back as another model (names that differ only by that space as",
    "one). Rename %s before writing."), name_list(vapply(shown, deparse_short, "")),
    if (length(padded) == 1L) "has" else "have", if (length(padded) == 1L) "it" else "them",
    if (length(padded) == 1L) "it" else "them"))
}

# Fields of a model that write_mef() writes or that need no writing.
mef_written_fields <- c("top", "events", "probabilities", "gates", "nodes", "house", "labels",
                        "expressions", "parameters", "mission_time", "ccf_groups", "attributes",
                        "definitions", "components", "top_gates", "prepared", "substitutions",
                        "constraints",
                        "substitution_events",
                        "alignments",
                        # The event-tree layer, and what its analyses keep of it.
                        "event_trees", "initiating_events", "sequence_instructions", "rules",
                        "event_paths", "event_layer", "consequences", "consequence_groups")

# The lines of the whole file but the event trees: the fault trees with
# their components, then the model data.
mef_model_lines <- function(model) {
  mef_check_model_data(model)
  left <- setdiff(names(model)[!vapply(model, is.null, NA)], mef_written_fields)
  if (is.null(model$event_layer)) model <- mef_unsubstituted(model)
  model <- mef_whole_model(model)
  if (length(left)) {
    warn_brackmoor("left_out", sprintf(
      "write_mef(): the model's %s %s not written; MEF files of this version do not hold %s.",
      name_list(left), if (length(left) == 1L) "is" else "are",
      if (length(left) == 1L) "it" else "them"), list(fields = left))
  }
  places <- mef_write_places(model)
  xml_checked_text(c(model$events, model$nodes$name), "name")
  members <- unlist(lapply(model$ccf_groups, `[[`, "members"), use.names = FALSE)
  formulas <- mef_gate_formulas(model, members)
  places <- mef_lifted_places(places, formulas$lifted)
  places$name <- xml_checked_text(places$name, "name")
  p <- model$probabilities
  values <- if (is.null(p)) character() else stats::setNames(ifelse(
    is.na(p), NA, sprintf("<float value=\"%s\"/>", mef_number_text(p))), names(p))
  definitions <- lapply(seq_len(nrow(places)), function(i) {
    mef_definition_lines(model, as.list(places[i, ]), formulas, values)
  })

  scopes <- mef_scope_tree(places$scope)
  mef_warn_names(c(places$name, scopes$name, mef_member_names(model, places)))
  trees <- scopes$path[scopes$parent == "" & nzchar(scopes$path)]
  container <- function(path, element, depth) {
    mine <- which(places$scope == path)
    too_deep <- mine[places$kind[mine] == "gate" &
                       depth + 1L + formulas$depth[places$id[mine]] > mef_max_depth - 1L]
    if (length(too_deep)) {
      id <- places$id[too_deep[1L]]
      stop_bad_argument(sprintf(paste(
        "write_mef(): gate %s nests its operators %d deep, more than MEF readers take",
        "(elements nest at most %d deep in a file); name some of its operators as gates."),
        id, formulas$depth[[id]], mef_max_depth))
    }
    children <- scopes$path[scopes$parent == path & nzchar(path)]
    body <- c(unlist(definitions[mine], use.names = FALSE),
              unlist(lapply(children, container, "define-component", depth + 1L),
                     use.names = FALSE))
    xml_block(element, c(name = scopes$name[match(path, scopes$path)]), body)
  }
  data <- which(places$scope == "")
  time <- model$mission_time
  data_lines <- c(
    if (!is.null(time) && time != default_mission_time) {
      xml_tag("system-mission-time", c(value = mef_number_text(time)), empty = TRUE)
    },
    unlist(definitions[data], use.names = FALSE))
  c("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<opsa-mef>",
    paste0("  ", c(unlist(lapply(trees, container, "define-fault-tree", 2L), use.names = FALSE),
                   if (length(data_lines)) xml_block("model-data", body = data_lines),
                   mef_substitution_lines(model), mef_alignment_lines(model))),
    "</opsa-mef>")
}

# `places` with the operators written as gates of their own (`lifted`: the
# gate each stands in, named by operator) after the gate they stand in, in
# its container, public.
mef_lifted_places <- function(places, lifted) {
  if (length(lifted) == 0L) return(places)
  at <- match(lifted, places$id[places$kind == "gate"])
  at <- which(places$kind == "gate")[at]
  extra <- data.frame(id = names(lifted), kind = "gate", name = names(lifted),
                      scope = places$scope[at], private = FALSE, stringsAsFactors = FALSE)
  rank <- c(seq_len(nrow(places)), at + seq_along(at) / (length(at) + 1))
  out <- rbind(places[names(extra)], extra)[order(rank), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# The containers of the scopes (paths "tree.component...", "" for the model
# data) and those around them, in order of first appearance: a data frame of
# path, parent path ("" for a fault tree) and own name.
mef_scope_tree <- function(scope) {
  paths <- unique(unlist(lapply(unique(scope[nzchar(scope)]), function(s) {
    parts <- strsplit(s, ".", fixed = TRUE)[[1L]]
    vapply(seq_along(parts), function(i) paste(parts[seq_len(i)], collapse = "."), "")
  }), use.names = FALSE))
  if (is.null(paths)) paths <- character()
  has_parent <- grepl(".", paths, fixed = TRUE)
  data.frame(path = paths, parent = ifelse(has_parent, sub("\\.[^.]*$", "", paths), ""),
             name = sub("^.*\\.", "", paths), stringsAsFactors = FALSE)
}

# The lines of one definition (`place`, a row of mef_write_places() as a
# list); `values` are the lines of the events' plain probabilities.
mef_definition_lines <- function(model, place, formulas, values) {
  id <- place$id
  element <- c(gate = "define-gate", basic = "define-basic-event",
               house = "define-house-event", parameter = "define-parameter",
               ccf = "define-CCF-group")[[place$kind]]
  attributes <- c(name = place$name, role = if (place$private) "private" else NA)
  content <- switch(place$kind,
    gate = formulas$lines[[id]],
    basic = {
      e <- model$expressions[[id]]
      if (!is.null(e)) mef_expression_lines(e, paste("basic event", id)) else
        if (!is.na(values[id])) unname(values[id])
    },
    house = xml_tag("constant", c(value = if (isTRUE(model$house[[id]])) "true" else "false"),
                    empty = TRUE),
    parameter = mef_expression_lines(model$parameters[[id]], paste("parameter", id)),
    ccf = {
      group <- model$ccf_groups[[id]]
      attributes <- c(attributes, model = group$model)
      mef_ccf_lines(model, id, group, place)
    })
  xml_block(element, attributes, c(mef_label_lines(model, id), content))
}

# The label and attributes of definition `id`, as the model keeps them.
mef_label_lines <- function(model, id) {
  mef_description_lines(if (is.null(model$labels)) NA else unname(model$labels[id]),
                        model$attributes[[id]])
}

# A label (NA: none) and attributes (a named character vector) as lines.
mef_description_lines <- function(label, items) {
  c(if (!is.na(label)) {
      paste0("<label>", xml_element_text(xml_checked_text(label, "label")), "</label>")
    },
    if (length(items)) {
      xml_block("attributes", body = sprintf(
        "<attribute name=\"%s\" value=\"%s\"/>",
        xml_attribute_text(xml_checked_text(names(items), "attribute name")),
        xml_attribute_text(xml_checked_text(items, "attribute value"))))
    })
}

# A CCF group: its members (basic events it defines, in its own container),
# its distribution and its factors by level, from the parameters the model
# made of them ("<group> distribution", "<group> factor <k>").
mef_ccf_lines <- function(model, id, group, place) {
  members <- mef_ccf_member_names(group$members, place)
  factor_ids <- grep(paste0("^", mef_regex_literal(id), " factor [0-9]+$"),
                     names(model$parameters), value = TRUE)
  levels <- as.integer(sub("^.* factor ", "", factor_ids))
  factor_ids <- factor_ids[order(levels)]
  levels <- sort(levels)
  distribution <- model$parameters[[paste(id, "distribution")]]
  if (is.null(distribution) || length(levels) == 0L) {
    stop_bad_argument(sprintf(paste(
      "write_mef(): the model holds no distribution or no factors of CCF group %s; read the",
      "model again with read_mef()."), id))
  }
  owner <- paste("CCF group", id)
  factors <- unlist(lapply(seq_along(levels), function(i) {
    xml_block("factor", c(level = as.character(levels[i])),
              mef_expression_lines(model$parameters[[factor_ids[i]]], owner))
  }), use.names = FALSE)
  c(xml_block("members", body = sprintf("<basic-event name=\"%s\"/>",
                                        xml_attribute_text(xml_checked_text(members, "name")))),
    xml_block("distribution", body = mef_expression_lines(distribution, owner)),
    xml_block("factors", body = factors))
}

# The names the members of a group are written with: a private group's
# members are private in its container, known to the model by their path.
mef_ccf_member_names <- function(members, place) {
  if (!place$private) return(members)
  prefix <- paste0(place$scope, ".")
  ifelse(startsWith(members, prefix), substring(members, nchar(prefix) + 1L), members)
}

mef_member_names <- function(model, places) {
  groups <- which(places$kind == "ccf")
  unlist(lapply(groups, function(i) {
    mef_ccf_member_names(model$ccf_groups[[places$id[i]]]$members, as.list(places[i, ]))
  }), use.names = FALSE)
}

mef_regex_literal <- function(x) gsub("([][{}()+*^$|\\\\?.])", "\\\\\\1", x)

# A warning listing the names written that are no MEF identifiers.
mef_warn_names <- function(names) {
  names <- enc2utf8(names)
  # Those with white space around them are refused (mef_check_padding()).
  names <- names[names == trimws(names)]
  odd <- unique(names[!grepl(mef_identifier_pattern, names, perl = TRUE)])
  if (length(odd) == 0L) return(invisible())
  warn_brackmoor("assumed", sprintf(paste(
    "write_mef(): %s %s no MEF %s (letters, digits, _ and single -, not starting with a",
    "digit); written as %s, which read_mef() reads back but other tools may refuse."),
    name_list(dQuote(odd, FALSE)), if (length(odd) == 1L) "is" else "are",
    if (length(odd) == 1L) "identifier" else "identifiers",
    if (length(odd) == 1L) "it stands" else "they stand"), list(names = odd))
}

# The model data that write_mef() reads besides the tree: each of the
# right type, or an error rather than a file that says something else.
mef_check_model_data <- function(model) {
  bad <- function(field, what) {
    stop_bad_argument(sprintf(paste(
      "write_mef(): the model's %s %s; make the model again with fault_tree() or",
      "read_mef() rather than changing its fields."), field, what))
  }
  for (field in c("expressions", "parameters", "ccf_groups", "attributes")) {
    x <- model[[field]]
    if (!is.null(x) && (!is.list(x) || (length(x) && (is.null(names(x)) ||
                                                        anyNA(names(x)))))) {
      bad(field, "are not a list named by id")
    }
  }
  for (id in names(model$ccf_groups)) {
    g <- model$ccf_groups[[id]]
    if (!is.list(g) || !is.character(g$model) || length(g$model) != 1L ||
        !g$model %in% ccf_models || !is.character(g$members) || !is.character(g$events)) {
      bad(sprintf("CCF group %s", id), "is not a model, members and events")
    }
  }
  for (id in names(model$attributes)) {
    a <- model$attributes[[id]]
    if (!is.character(a) || (length(a) && is.null(names(a)))) {
      bad(sprintf("attributes of %s", id), "are not text named by attribute")
    }
  }
  time <- model$mission_time
  if (!is.null(time) && length(time) != 1L) bad("mission time", "is not one number")
  if (!is.null(time)) check_mission_time(time, "write_mef(): the model's mission time")
  if (!is.null(model$labels) && is.null(names(model$labels))) bad("labels", "are not named")
}
