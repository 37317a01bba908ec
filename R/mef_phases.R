# Alignments and phases of MEF models. An alignment splits the mission into
# phases, each with its share of the time (time-fraction, the shares of an
# alignment summing to 1) and the house-event settings in force during it
# (<set-house-event name="h"><constant value="true"/></set-house-event>).
# An analysis of one phase is the analysis of the model with that phase's
# house events; an analysis of a whole alignment gives one result per phase
# and the total weighted by the time fractions.

# The alignments of the files read: a list named by alignment of
# list(name, phases), `phases` a list of list(name, time_fraction, house (a
# named logical)).
mef_alignments <- function(reader, catalog) {
  out <- list()
  for (entry in reader$alignments) {
    file <- entry$file
    node <- entry$node
    name <- mef_required_name(reader, file, node)
    if (name %in% names(out)) {
      stop_mef_at(reader, file, node, sprintf(
        "the alignment %s is defined twice; rename one of them.", name))
    }
    kids <- xml2::xml_children(node)
    kinds <- xml2::xml_name(kids)
    other <- !kinds %in% c("define-phase", "label", "attributes")
    if (any(other)) {
      stop_mef_at(reader, file, kids[[which(other)[1L]]], sprintf(paste(
        "<%s> is not part of an alignment, which holds <define-phase> elements."),
        kinds[other][1L]))
    }
    phases <- lapply(kids[kinds == "define-phase"],
                     function(p) mef_phase(reader, catalog, file, p))
    if (length(phases) == 0L) stop_mef_at(reader, file, node, "an alignment holds at least one phase.")
    phase_names <- vapply(phases, `[[`, "", "name")
    if (anyDuplicated(phase_names)) {
      stop_mef_at(reader, file, node, sprintf("the phase %s is defined twice in this alignment.",
                                              phase_names[anyDuplicated(phase_names)]))
    }
    total <- sum(vapply(phases, `[[`, 0, "time_fraction"))
    if (abs(total - 1) > 1e-6) {
      stop_mef_at(reader, file, node, sprintf(
        "the time fractions of an alignment's phases sum to 1, these to %s.",
        format(total, digits = 8)))
    }
    names(phases) <- phase_names
    out[[name]] <- list(name = name, phases = phases)
  }
  out
}

mef_phase <- function(reader, catalog, file, node) {
  name <- mef_required_name(reader, file, node)
  fraction <- suppressWarnings(as.numeric(mef_attr(node, "time-fraction")))
  if (is.na(fraction) || fraction <= 0 || fraction > 1) {
    stop_mef_at(reader, file, node, "a phase needs a time-fraction: a number in (0, 1].")
  }
  kids <- xml2::xml_children(node)
  kinds <- xml2::xml_name(kids)
  kids <- kids[!kinds %in% c("label", "attributes")]
  kinds <- kinds[!kinds %in% c("label", "attributes")]
  house <- stats::setNames(logical(), character())
  for (i in seq_along(kids)) {
    kid <- kids[[i]]
    if (kinds[i] != "set-house-event") {
      stop_mef_at(reader, file, kid, sprintf(paste(
        "<%s> is not read in a phase: a phase sets house events, with",
        "<set-house-event name=\"...\"><constant value=\"true\"/></set-house-event>;",
        "write the other changes into the model of that phase."), kinds[i]))
    }
    direction <- mef_attr(kid, "direction")
    if (!is.na(direction) && direction != "forward") {
      stop_mef_at(reader, file, kid, sprintf(paste(
        "direction \"%s\" is not read: a phase's house events hold for the whole phase",
        "(direction \"forward\")."), direction))
    }
    target <- mef_required_name(reader, file, kid)
    found <- mef_resolve(catalog, target, "", "event")
    if (found$count > 1L) stop_mef_at(reader, file, kid, ambiguous_text(target))
    if (is.na(found$entry)) {
      if (!identical(reader$undefined_policy, "basic-event")) {
        stop_mef_at(reader, file, kid, undefined_reference_text(target, "house"))
      }
    } else if (catalog$kind[found$entry] != "house") {
      stop_mef_at(reader, file, kid, sprintf("%s is %s, not a house event.", target,
                                             mef_kind_text(catalog$kind[found$entry])))
    } else {
      target <- catalog$id[found$entry]
    }
    value <- xml2::xml_children(kid)
    if (length(value) != 1L || !xml2::xml_name(value[[1L]]) %in% c("constant", "bool")) {
      stop_mef_at(reader, file, kid, "<set-house-event> holds one <constant value=\"true|false\"/>.")
    }
    if (target %in% names(house)) {
      stop_mef_at(reader, file, kid, sprintf("the phase sets house event %s twice.", target))
    }
    house[[target]] <- mef_constant(reader, file, value[[1L]])$value
  }
  list(name = name, time_fraction = fraction, house = house)
}

#' Models of the phases of an MEF alignment
#'
#' A model read by [read_mef()] from files that define alignments holds them
#' in `model$alignments`. Each phase of an alignment sets some house events
#' for its share of the mission time. `phase_models()` gives the model of
#' each phase asked for: the model with those house events set.
#' [probability()] and [cut_sets()] take the same `phase` argument.
#'
#' @param model A model read by [read_mef()].
#' @param phase The name of a phase, or of an alignment for all its phases
#'   (`"alignment.phase"` picks a phase of one alignment when two alignments
#'   name a phase alike). `NULL`: every phase of the model's one alignment.
#' @return A list with one element per phase, each a list of `alignment`,
#'   `phase`, `time_fraction` and `model` (a `fault_tree`).
#' @seealso Guides: `vignette("mef", package = "brackmoor")`.
#' @examples
#' file <- tempfile(fileext = ".xml")
#' writeLines(c(
#'   '<opsa-mef><define-fault-tree name="t">',
#'   '  <define-gate name="top"><or><basic-event name="a"/>',
#'   '    <and><house-event name="test"/><basic-event name="b"/></and></or></define-gate>',
#'   '  <define-basic-event name="a"><float value="0.01"/></define-basic-event>',
#'   '  <define-basic-event name="b"><float value="0.5"/></define-basic-event>',
#'   '  <define-house-event name="test"/>',
#'   '</define-fault-tree>',
#'   '<define-alignment name="year">',
#'   '  <define-phase name="operation" time-fraction="0.9"/>',
#'   '  <define-phase name="testing" time-fraction="0.1">',
#'   '    <set-house-event name="test"><constant value="true"/></set-house-event>',
#'   '  </define-phase>',
#'   '</define-alignment></opsa-mef>'), file)
#' model <- read_mef(file)
#' names(phase_models(model, "year"))
#' probability(model, phase = "testing")
#' probability(model, phase = "year")
#' @export
phase_models <- function(model, phase = NULL) {
  check_tree(model, "phase_models", top = FALSE)
  alignments <- model$alignments
  if (!length(alignments)) {
    stop_bad_argument("phase_models(): the model has no alignment, so no phases.")
  }
  table <- do.call(rbind, lapply(alignments, function(a) {
    data.frame(alignment = a$name, phase = names(a$phases), stringsAsFactors = FALSE)
  }))
  if (is.null(phase)) {
    if (length(alignments) != 1L) {
      stop_bad_argument(sprintf(
        "phase_models(): the model has %d alignments (%s); name one, or one phase, as phase.",
        length(alignments), name_list(names(alignments))))
    }
    picked <- seq_len(nrow(table))
  } else {
    if (!is.character(phase) || length(phase) != 1L || is.na(phase)) {
      stop_bad_argument("phase must be the name of one phase or alignment.")
    }
    picked <- which(table$alignment == phase)
    if (!length(picked)) picked <- which(table$phase == phase)
    if (!length(picked)) picked <- which(paste(table$alignment, table$phase, sep = ".") == phase)
    if (length(picked) > 1L && !phase %in% table$alignment) {
      stop_bad_argument(sprintf(paste(
        "the phase %s is in several alignments (%s); write alignment.phase."),
        phase, name_list(table$alignment[picked])))
    }
    if (!length(picked)) {
      stop_bad_argument(sprintf("%s is no phase or alignment of the model; it has %s.", phase,
                                name_list(c(names(alignments),
                                            paste(table$alignment, table$phase, sep = ".")))))
    }
  }
  parts <- lapply(picked, function(i) {
    a <- alignments[[table$alignment[i]]]
    p <- a$phases[[table$phase[i]]]
    list(alignment = a$name, phase = p$name, time_fraction = p$time_fraction,
         model = phase_model(model, p$house))
  })
  names(parts) <- table$phase[picked]
  parts
}

# The model with the house events of a phase set; those the tree does not
# use change nothing.
phase_model <- function(model, house) {
  used <- intersect(names(house), names(model$house))
  model$house[used] <- house[used]
  model$prepared <- NULL
  model
}

# An analysis by phase: `analyse(model)` for each phase that `phase` picks.
# One phase: its result, with the attribute "phase". Several: one result per
# phase with its time fraction and the time-weighted total, combined by
# `combine(parts, results)`.
analyse_by_phase <- function(model, phase, analyse, combine) {
  parts <- phase_models(model, phase)
  if (length(parts) == 1L) {
    result <- analyse(parts[[1L]]$model)
    attr(result, "phase") <- parts[[1L]]$phase
    return(result)
  }
  combine(parts, lapply(parts, function(p) analyse(p$model)))
}

# Probabilities by phase: a data frame of one row per phase and case
# (alignment, phase, time_fraction, probability; a `case` column when there
# are several cases), then the weighted total of each case as phase "total".
phase_probability_table <- function(parts, results) {
  values <- lapply(results, function(r) if (is.data.frame(r)) r$probability else as.vector(r))
  n_cases <- length(values[[1L]])
  fractions <- vapply(parts, `[[`, 0, "time_fraction")
  rows <- data.frame(
    alignment = rep(vapply(parts, `[[`, "", "alignment"), each = n_cases),
    phase = rep(vapply(parts, `[[`, "", "phase"), each = n_cases),
    time_fraction = rep(fractions, each = n_cases),
    case = rep(seq_len(n_cases), length(parts)),
    probability = unlist(values, use.names = FALSE), stringsAsFactors = FALSE)
  total <- data.frame(alignment = parts[[1L]]$alignment, phase = "total",
                      time_fraction = sum(fractions), case = seq_len(n_cases),
                      probability = Reduce(`+`, Map(`*`, values, fractions)),
                      stringsAsFactors = FALSE)
  out <- rbind(rows, total)
  if (n_cases == 1L) out$case <- NULL
  rownames(out) <- NULL
  attr(out, "method") <- attr(results[[1L]], "method")
  out
}

# Cut sets by phase: a list of cut_sets named by phase, with the phases'
# time fractions as the attribute "time_fraction".
phase_cut_set_list <- function(parts, results) {
  names(results) <- vapply(parts, `[[`, "", "phase")
  structure(results, time_fraction = vapply(parts, `[[`, 0, "time_fraction"),
            class = "phase_cut_sets")
}

#' @export
print.phase_cut_sets <- function(x, ...) {
  fractions <- attr(x, "time_fraction")
  for (i in seq_along(x)) {
    cat(sprintf("phase %s (time fraction %s):\n", names(x)[i], format(fractions[i])))
    print(x[[i]], ...)
  }
  invisible(x)
}
