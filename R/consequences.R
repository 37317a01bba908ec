#' Frequencies of the consequences of a PSA model
#'
#' The end states a PSA exists for (core damage, a large early release, ...)
#' with their frequencies, exactly. A consequence of an MEF model
#' (`define-consequence`) pairs an initiating event with a sequence: its
#' frequency is the sum over the paths of that initiating event that end in
#' that sequence of the path's value as [sequences()] gives it (the
#' initiating event's frequency times the exact probability of the path's
#' formula). A group of consequences (`define-consequence-group`, groups may
#' nest) sums the distinct pairs of its members: a pair in two of its
#' sub-groups counts once.
#'
#' For a model without consequences, `by` groups the sequences into end
#' states: `by = "end-state"` (or the name of any attribute of the
#' sequences) takes each sequence's value of that attribute, and `by` may
#' also be a mapping made in R: a character vector of end states named by
#' sequence, or a data frame with the columns `sequence` and `end_state`.
#' Sequences without an end state are left out, and the print says how
#' many.
#'
#' @param model A model with event trees, from [read_mef()] or
#'   [event_tree()].
#' @param p,time,house,parameters,phase,method,max_splits,max_nodes,on_limit
#'   As for [sequences()]: cases of probabilities, mission times, switched
#'   house events, parameter cases, phases, the exact engine and its limits.
#' @param by `NULL` (the default) for the model's consequences; else how to
#'   group its sequences into end states, see Details.
#' @return A data frame of class `consequences`, one row per consequence and
#'   group (or end state) and per case, with the columns `consequence`,
#'   `kind` (`"consequence"`, `"group"` or `"end state"`), `initiating_event`
#'   and `sequence` (for a single consequence), `pairs` (how many pairs of
#'   initiating event and sequence it holds) and `frequency`; the block
#'   columns of [sequences()] (`time`, the ids of `p`, `case`, `phase`) come
#'   first. Its attribute `unit` is `"per year"` when the initiating events
#'   have frequencies, else `"per demand"` (the values are then conditional on
#'   the initiating event); `notes` lists the pairs that no path reaches
#'   (frequency 0) and the sequences left out. `print()`, `summary()` and
#'   `plot()` show it.
#' @seealso [sequences()]; the analyses take `consequence =`:
#'   [probability()], [cut_sets()], [cut_set_counts()], [importance()],
#'   [uncertainty()], [probability_curve()].
#' @examples
#' model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
#' consequences(model, by = c("T-FB-FAILS" = "core damage", "T-ATWS" = "core damage"))
#' @export
consequences <- function(model, p = NULL, time = NULL, house = NULL, parameters = NULL,
                         phase = NULL, by = NULL, method = c("auto", "split", "table"),
                         max_splits = 1e6, max_nodes = 1e7, on_limit = c("na", "error")) {
  check_tree(model, "consequences", top = FALSE)
  method <- match.arg(method)
  on_limit <- match.arg(on_limit)
  if (!has_event_trees(model)) stop_bad_argument("consequences(): the model has no event trees.")
  definitions <- end_state_definitions(model, by)
  s <- sequences(model, p = p, time = time, house = house, method = method,
                 max_splits = max_splits, max_nodes = max_nodes, phase = phase,
                 parameters = parameters, on_limit = on_limit)
  consequence_table(as.data.frame(unclass(s), stringsAsFactors = FALSE), definitions, model)
}

# What each row of the result sums: a list, one entry per consequence,
# group or end state, each list(name, kind, initiating_event, sequence,
# pairs (data frame of initiating_event and sequence; an initiating event NA
# takes every one)), with the attribute "left_out" (sequences of no end
# state).
end_state_definitions <- function(model, by) {
  if (is.null(by)) {
    names <- consequence_names(model)
    if (!length(names)) {
      stop_bad_argument(paste(
        "consequences(): the model defines no consequences (define-consequence in MEF",
        "files); group its sequences into end states with by = \"end-state\" (an attribute",
        "of the sequences) or by = c(sequence = \"end state\", ...)."))
    }
    return(lapply(names, function(n) {
      single <- model$consequences[[n]]
      list(name = n, kind = if (is.null(single)) "group" else "consequence",
           initiating_event = if (is.null(single)) NA_character_ else single$initiating_event,
           sequence = if (is.null(single)) NA_character_ else single$sequence,
           pairs = consequence_pairs(model, n, "consequences"))
    }))
  }
  ends <- unique(vapply(model$event_paths, `[[`, "", "sequence"))
  mapping <- sequence_end_states(model, by, ends)
  states <- unique(mapping[!is.na(mapping)])
  out <- lapply(states, function(state) {
    list(name = state, kind = "end state", initiating_event = NA_character_,
         sequence = NA_character_,
         pairs = data.frame(initiating_event = NA_character_,
                            sequence = names(mapping)[!is.na(mapping) & mapping == state],
                            stringsAsFactors = FALSE))
  })
  structure(out, left_out = names(mapping)[is.na(mapping)])
}

# The end state of each sequence `ends` (named by sequence, NA for none)
# from `by`: an attribute name, a named character vector or a data frame.
sequence_end_states <- function(model, by, ends) {
  bad <- function() {
    stop_bad_argument(paste(
      "consequences(): by must be the name of an attribute of the sequences (such as",
      "\"end-state\"), a character vector of end states named by sequence, or a data frame",
      "with the columns sequence and end_state."))
  }
  if (is.data.frame(by)) {
    if (!all(c("sequence", "end_state") %in% names(by))) bad()
    by <- stats::setNames(as.character(by$end_state), as.character(by$sequence))
  }
  if (!is.character(by) || !length(by)) bad()
  if (is.null(names(by))) {
    if (length(by) != 1L || is.na(by)) bad()
    values <- vapply(ends, function(s) {
      v <- model$sequence_attributes[[s]][[by]]
      if (is.null(v)) NA_character_ else as.character(v)
    }, "")
    if (all(is.na(values))) {
      stop_bad_argument(sprintf(paste(
        "consequences(): no sequence of the model has the attribute %s; give by as a mapping",
        "from sequence to end state."), deparse_short(by)))
    }
    return(stats::setNames(values, ends))
  }
  unknown <- setdiff(names(by), ends)
  if (length(unknown)) {
    stop_bad_argument(sprintf("consequences(): by names %s, which the event trees never reach.",
                              name_list(unknown)))
  }
  stats::setNames(unname(by[ends]), ends)
}

# The rows of the result from the table of sequences `s` (per block).
consequence_table <- function(s, definitions, model) {
  blocks <- setdiff(names(s), c("event_tree", "initiating_event", "sequence", "frequency",
                                "note"))
  block_key <- if (length(blocks)) do.call(paste, c(unname(s[blocks]), sep = "\r")) else
    rep("", nrow(s))
  keys <- unique(block_key)
  pair_of_row <- paste(s$initiating_event, s$sequence, sep = "\r")
  unreached <- character()
  rows <- lapply(definitions, function(d) {
    pairs <- d$pairs
    any_ie <- is.na(pairs$initiating_event)
    hit <- pair_of_row %in% paste(pairs$initiating_event, pairs$sequence, sep = "\r") |
      s$sequence %in% pairs$sequence[any_ie]
    reached <- unique(pair_of_row[hit])
    if (d$kind == "consequence" && !length(reached)) {
      unreached <<- c(unreached, sprintf("%s (initiating event %s, sequence %s)", d$name,
                                         d$initiating_event, d$sequence))
    }
    freq <- vapply(keys, function(k) sum(s$frequency[hit & block_key == k]), 0)
    data.frame(consequence = d$name, kind = d$kind, initiating_event = d$initiating_event,
               sequence = d$sequence, pairs = if (any(any_ie)) length(reached) else nrow(pairs),
               frequency = unname(freq), block = keys, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  if (is.null(out)) {
    out <- data.frame(consequence = character(), kind = character(),
                      initiating_event = character(), sequence = character(),
                      pairs = integer(), frequency = numeric(), block = character())
  }
  first <- match(out$block, block_key)
  out <- cbind(s[first, blocks, drop = FALSE], out)
  out <- out[order(match(out$block, keys)), , drop = FALSE]
  out$block <- NULL
  rownames(out) <- NULL
  notes <- character()
  if (length(unreached)) {
    notes <- c(notes, sprintf("no path reaches %s: frequency 0.", paste(unique(unreached),
                                                                         collapse = "; ")))
  }
  left_out <- attr(definitions, "left_out")
  if (length(left_out)) {
    notes <- c(notes, sprintf("%d sequence%s of no end state left out (%s).", length(left_out),
                              if (length(left_out) == 1L) "" else "s", name_list(left_out, 5L)))
  }
  structure(out, class = c("consequences", "data.frame"), unit = frequency_unit(model),
            notes = notes)
}

# "per year" when some initiating event or path collects a frequency, else
# "per demand": the values are then conditional on the initiating event.
frequency_unit <- function(model) {
  if (any(lengths(lapply(model$event_paths, `[[`, "factors")) > 0L)) "per year" else "per demand"
}

#' @export
print.consequences <- function(x, n = 20L, ...) {
  df <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  kinds <- table(factor(df$kind, levels = c("consequence", "group", "end state")))
  counted <- kinds[kinds > 0]
  cat(sprintf("<consequences> %s, frequencies %s\n",
              paste(sprintf("%d %s%s", counted, names(counted), ifelse(counted == 1L, "", "s")),
                    collapse = ", "), attr(x, "unit")))
  shown <- utils::head(df, n)
  shown$frequency <- format(shown$frequency, digits = 4)
  shown <- shown[, !vapply(shown, function(col) all(is.na(col)), NA), drop = FALSE]
  print.data.frame(shown, row.names = FALSE)
  if (nrow(df) > n) cat(sprintf("  ... and %d more rows\n", nrow(df) - n))
  for (note in attr(x, "notes")) cat("Note: ", note, "\n", sep = "")
  missing <- sum(is.na(df$frequency))
  if (missing) {
    cat(sprintf(paste("Note: %d frequenc%s not computed (NA): a sequence reached the exact",
                      "engine's limits (see sequences()).\n"), missing,
                if (missing == 1L) "y" else "ies"))
  }
  invisible(x)
}

#' @export
summary.consequences <- function(object, ...) {
  df <- as.data.frame(unclass(object), stringsAsFactors = FALSE)
  df <- df[order(-df$frequency), , drop = FALSE]
  rownames(df) <- NULL
  structure(list(table = df, unit = attr(object, "unit"), notes = attr(object, "notes")),
            class = "summary.consequences")
}

#' @export
print.summary.consequences <- function(x, ...) {
  cat(sprintf("Consequences by frequency (%s):\n", x$unit))
  shown <- x$table[c(intersect(c("time", "case", "phase"), names(x$table)), "consequence",
                     "kind", "frequency")]
  print.data.frame(shown, row.names = FALSE, digits = 4)
  for (note in x$notes) cat("Note: ", note, "\n", sep = "")
  invisible(x)
}

#' @rdname plot_analyses
#' @export
plot.consequences <- function(x, ...) {
  df <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  blocks <- intersect(c("time", "case", "phase"), names(df))
  # One block: the first case or time.
  if (length(blocks)) df <- df[df[[blocks[1L]]] == df[[blocks[1L]]][1L], , drop = FALSE]
  df <- df[!is.na(df$frequency) & df$frequency > 0, , drop = FALSE]
  df <- df[order(df$frequency), , drop = FALSE]
  unit <- sprintf("frequency (%s)", attr(x, "unit"))
  if (!use_ggplot2()) {
    graphics::barplot(df$frequency, names.arg = df$consequence, horiz = TRUE, log = "x",
                      las = 1, xlab = unit, main = "Consequences")
    return(invisible(NULL))
  }
  df$consequence <- factor(df$consequence, levels = df$consequence)
  show_ggplot(ggplot2::ggplot(df, ggplot2::aes(x = frequency, y = consequence, fill = kind)) +
    ggplot2::geom_col() +
    ggplot2::scale_x_log10() +
    ggplot2::labs(x = unit, y = NULL, fill = NULL, title = "Consequences"))
}

utils::globalVariables(c("consequence", "frequency", "kind"))
