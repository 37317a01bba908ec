#' Draw an event tree
#'
#' Draws an event tree as the classic diagram. Column headers name the
#' initiating event and the functional events, in their order, with lines
#' between the columns. At each fork the branch of the first state goes up
#' and the others down: success up, failure down (the legend says so);
#' a branch of another state (a named branch such as "partial") carries its
#' name; a path that does not fork in a column goes straight on. A branch
#' that collects numbers only (an expression such as `0.01`, not a formula
#' of fault trees) carries its probability, the one value it has wherever
#' the tree is met. At the right, in columns: each path's sequence, its end
#' state (the consequences that hold the pair of initiating event and
#' sequence, else the sequence's attribute `end-state`; a link names the
#' event tree it continues in) and its frequency for the initiating event.
#'
#' The text keeps its size whatever the number of columns and sequences:
#' long names are wrapped in their column and the diagram grows instead. The
#' diagram fits without overlapping labels on a device of the size that
#' [event_tree_size()] gives (the report and the explorer draw at it).
#'
#' @param model A model with event trees ([read_mef()], [event_tree()]).
#' @param event_tree The event tree to draw (default: the first).
#' @param initiating_event The initiating event whose frequencies label the
#'   sequences (default: the first that starts the tree or reaches it
#'   through a link; none when no initiating event reaches it).
#' @return The ggplot object, invisibly (drawn with ggplot2).
#' @seealso Guides: `vignette("event-trees", package = "brackmoor")`.
#' @examples
#' model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   plot_event_tree(model, "LOCA")
#'   plot(model, event_tree = "TRANSIENT")
#' }
#' @export
plot_event_tree <- function(model, event_tree = NULL, initiating_event = NULL) {
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    check_tree(model, "plot_event_tree", top = FALSE)
    stop_bad_argument("plot_event_tree() needs the ggplot2 package: install.packages(\"ggplot2\").")
  }
  d <- event_tree_diagram(model, event_tree, initiating_event)
  show_ggplot(event_tree_ggplot(d))
}

#' The size at which an event tree is drawn without overlaps
#'
#' The width and height, in inches, of a device on which [plot_event_tree()]
#' draws the event tree with none of its labels overlapping: the text keeps
#' its size, so a tree of many functional events or sequences needs a
#' larger device.
#'
#' @inheritParams plot_event_tree
#' @return A list with `width` and `height` in inches.
#' @examples
#' model <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
#' size <- event_tree_size(model, "LOCA")
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   file <- tempfile(fileext = ".png")
#'   png(file, width = size$width, height = size$height, units = "in", res = 96)
#'   plot_event_tree(model, "LOCA")
#'   dev.off()
#' }
#' @export
event_tree_size <- function(model, event_tree = NULL, initiating_event = NULL) {
  d <- event_tree_diagram(model, event_tree, initiating_event, values = FALSE)
  list(width = d$width, height = d$height)
}

# ---- The geometry --------------------------------------------------------------

# Sizes of the diagram, in inches: the text is drawn at `et_font` points.
et_font <- 8
et_row <- 0.24                       # one path per row
et_char <- et_font * 0.68 / 72       # the width of a capital, about
et_bold_char <- et_font * 0.78 / 72  # the same in bold (the headers)
et_line <- et_font * 1.25 / 72       # the height of a line of text
et_column_chars <- 14L               # a functional event's column, in characters

# Everything drawn, in inches from the top left (y grows downwards as
# negative numbers): list(segments (x, y, xend, yend), leaves (y, sequence,
# end_state, frequency, states (the fork states of its path, "FE=state;")),
# headers (x, text, align), branches (x, y, text), columns (x of the lines
# between columns), right (x of the sequence, end-state and frequency
# columns), caption (its lines), width, panel_height (the tree and its
# headers), height (with title and caption), event_tree, initiating_event,
# forks (x, y, fork (its number), fe, state, collects (the formulas the
# branch collects, as text), gates (the gates they name, joined by the
# unit separator "\037", which no MEF name can hold, as a comma can):
# one row per branch of a fork, for the explorer's clicks)). `p` and
# `house` change the frequencies as in sequences(); `values = FALSE` leaves
# them out. Branch labels (a state's name, a probability) stand above their
# line, each within its column, so that two rows never share a label's
# place.
event_tree_diagram <- function(model, event_tree, initiating_event, values = TRUE, p = NULL,
                               house = NULL) {
  check_tree(model, "plot_event_tree", top = FALSE)
  if (!has_event_trees(model)) stop_bad_argument("plot_event_tree(): the model has no event trees.")
  if (is.null(event_tree)) event_tree <- names(model$event_trees)[1L]
  event_tree <- check_model_name("plot_event_tree", "event_tree", event_tree,
                                 names(model$event_trees), "event tree of the model")
  tree <- model$event_trees[[event_tree]]
  initiating_event <- diagram_initiating_event(model, event_tree, initiating_event)
  fes <- tree$functional_events
  headers_text <- c(if (is.na(initiating_event)) event_tree else initiating_event, fes)
  wrapped <- lapply(headers_text, wrap_name, width = et_column_chars)
  col_width <- max(1.0, (et_column_chars + 1) * et_bold_char)
  x_cols <- (seq_along(headers_text) - 1) * col_width
  header_lines <- max(lengths(wrapped))
  header_height <- header_lines * et_line + 0.15
  walk <- event_tree_walk_layout(model, tree, col_width)
  leaves <- walk$leaves
  y_of <- function(row) -header_height - (row + 0.5) * et_row
  leaves$y <- y_of(leaves$row)
  seg <- walk$segments
  seg$y <- y_of(seg$y)
  seg$yend <- y_of(seg$yend)
  branches <- walk$branches
  branches$y <- y_of(branches$y)
  leaves$end_state <- leaf_end_states(model, initiating_event, leaves)
  leaves$frequency <- if (values) {
    leaf_frequencies(model, tree, initiating_event, leaves, p, house)
  } else {
    NA_real_
  }
  forks <- walk$forks
  forks$y <- y_of(forks$y)
  fe_end <- length(headers_text) * col_width
  seq_width <- max(nchar(leaves$sequence) * et_char, nchar("Sequence") * et_bold_char) +
    2 * et_char
  end_width <- if (all(!nzchar(leaves$end_state))) 0 else
    max(nchar(leaves$end_state) * et_char, nchar("End state") * et_bold_char) + 3 * et_char
  right <- c(sequence = fe_end + 0.1, end_state = fe_end + 0.1 + seq_width,
             frequency = fe_end + 0.1 + seq_width + end_width)
  width <- right[["frequency"]] + 10 * et_bold_char + 0.1
  headers <- data.frame(x = c(x_cols + col_width / 2, right),
                        text = c(vapply(wrapped, paste, "", collapse = "\n"), "Sequence",
                                 if (end_width > 0) "End state" else "", "Frequency"),
                        align = c(rep("centre", length(headers_text)), rep("left", 3L)),
                        stringsAsFactors = FALSE)
  panel_height <- header_height + (nrow(leaves) + 0.5) * et_row
  caption <- strwrap(paste0(
    "At each fork: success up, failure down; other states are named on their branch. ",
    "Numbers on a branch: its probability, where it is a single value. ",
    if (is.na(initiating_event)) "No initiating event reaches this tree." else
      sprintf("Frequencies %s of initiating event %s.", frequency_unit(model), initiating_event)),
    width = max(30, floor(width / et_char) - 2))
  list(segments = seg, leaves = leaves, headers = headers, header_height = header_height,
       branches = branches, forks = forks, columns = c(x_cols, fe_end), right = right,
       caption = caption,
       width = width, panel_height = panel_height,
       height = panel_height + 0.3 + length(caption) * (et_font - 1) * 1.3 / 72 + 0.15,
       event_tree = event_tree, initiating_event = initiating_event)
}

# The initiating event whose values a diagram shows: given (checked), or the
# first that starts the tree or reaches it through a link (NA: none).
diagram_initiating_event <- function(model, event_tree, initiating_event) {
  ending <- Filter(function(p) identical(p$event_tree, event_tree), model$event_paths)
  starts <- unique(c(names(model$initiating_events)[vapply(model$initiating_events, function(ie) {
    identical(ie$event_tree, event_tree)
  }, NA)], vapply(ending, function(p) p$initiating_event, "")))
  if (is.null(initiating_event)) return(if (length(starts)) starts[1L] else NA_character_)
  check_model_name("plot_event_tree", "initiating_event", initiating_event, starts,
                   sprintf("initiating event that reaches event tree %s", event_tree),
                   null_ok = FALSE)
}

# A name cut into lines of at most `width` characters, after a hyphen,
# underscore or space where it can (a number keeps its dot).
wrap_name <- function(text, width) {
  lines <- character()
  rest <- text
  while (nchar(rest) > width) {
    head <- substr(rest, 1L, width)
    breaks <- gregexpr("[-_ ]", head)[[1L]]
    cut <- if (breaks[1L] > 0L && max(breaks) > 2L) max(breaks) else width
    lines <- c(lines, trimws(substr(rest, 1L, cut), "right"))
    rest <- substr(rest, cut + 1L, nchar(rest))
  }
  c(lines, rest)
}

# The walk of the tree's branches: each path's end a row (0, 1, ... from
# the top); a fork stands at the left edge of its functional event's
# column, its first state's branch up, the others below in order, success
# above failure. Returns list(segments, leaves, branches) with rows as y.
event_tree_walk_layout <- function(model, tree, col_width) {
  seg <- list()
  leaves <- list()
  branches <- list()
  forks <- list()
  forks_seen <- 0L
  fes <- tree$functional_events
  end_x <- (length(fes) + 1) * col_width
  add_segment <- function(x, y, xend, yend) {
    seg[[length(seg) + 1L]] <<- data.frame(x = x, y = y, xend = xend, yend = yend)
  }
  place <- function(branch, x_start, depth, states) {
    if (depth > 200L) stop_bad_argument("plot_event_tree(): the tree's branches nest too deeply.")
    end <- branch$end
    if (end$type == "branch") {
      return(place(tree$branches[[end$name]], x_start, depth + 1L, states))
    }
    if (end$type == "sequence") {
      row <- length(leaves)
      leaves[[length(leaves) + 1L]] <<- data.frame(
        sequence = end$name, row = row,
        states = if (length(states)) paste0(names(states), "=", states, ";", collapse = "") else "",
        link = sequence_link(model, end$name), stringsAsFactors = FALSE)
      add_segment(x_start, row, end_x, row)
      return(row)
    }
    column <- match(end$functional_event, fes)
    x <- column * col_width
    forks_seen <<- forks_seen + 1L
    fork_id <- forks_seen
    paths <- end$paths[order(fork_state_rank(vapply(end$paths, `[[`, "", "state")))]
    rows <- vapply(paths, function(p) {
      next_states <- c(states, stats::setNames(p$state, end$functional_event))
      r <- place(p$branch, x, depth + 1L, next_states)
      collected <- branch_formulas(model, p$branch)
      forks[[length(forks) + 1L]] <<- data.frame(
        x = x, y = r, fork = fork_id, fe = end$functional_event, state = p$state,
        collects = paste(vapply(collected, formula_text, ""), collapse = " and "),
        gates = paste(unique(unlist(lapply(collected, formula_gates))), collapse = "\037"),
        stringsAsFactors = FALSE)
      # A state's name and the branch's number share the column's width.
      value <- branch_value_text(model, p$branch)
      room <- et_column_chars + 2L - if (is.null(value)) 0L else nchar(value) + 1L
      text <- c(if (!p$state %in% c("success", "failure")) clip_name(p$state, room), value)
      if (length(text)) {
        branches[[length(branches) + 1L]] <<- data.frame(x = x + 0.05, y = r,
                                                         text = paste(text, collapse = " "))
      }
      r
    }, 0)
    row <- rows[1L]
    if (length(rows) > 1L) add_segment(x, min(rows), x, max(rows))
    add_segment(x_start, row, x, row)
    row
  }
  place(tree$initial, 0.5 * col_width, 0L, character())
  list(segments = do.call(rbind, seg), leaves = do.call(rbind, leaves),
       forks = if (length(forks)) do.call(rbind, forks) else
         data.frame(x = numeric(), y = numeric(), fork = integer(), fe = character(),
                    state = character(),
                    collects = character(), gates = character()),
       branches = if (length(branches)) do.call(rbind, branches) else
         data.frame(x = numeric(), y = numeric(), text = character()))
}

# Success first (up), failure last (down), other states between, as given.
fork_state_rank <- function(states) {
  ifelse(states == "success", 0, ifelse(states == "failure", 2, 1)) + seq_along(states) / 1e6
}

# The event trees a sequence links to, joined by ", " (NA for none): the
# links among its instructions, whichever tests choose them.
sequence_link <- function(model, sequence) {
  found <- character()
  look <- function(ins) {
    for (i in ins) {
      if (identical(i$type, "link")) found <<- c(found, i$event_tree)
      if (identical(i$type, "block")) look(i$items)
      if (identical(i$type, "if")) look(list(i$then, i$otherwise))
    }
  }
  look(model$sequence_instructions[[sequence]])
  if (length(found)) paste(unique(found), collapse = ", ") else NA_character_
}

# The probability a branch collects when it collects numbers only (its own
# instructions, before the next fork), as text: the product of its
# expressions; NULL when it collects a formula, nothing, or a value that
# cannot be evaluated alone.
branch_value_text <- function(model, branch) {
  kinds <- vapply(branch$instructions, `[[`, "", "type")
  if (!length(kinds) || !all(kinds == "collect_expression")) return(NULL)
  factors <- lapply(branch$instructions, `[[`, "expression")
  value <- tryCatch(path_factor_rows(model, list(list(factors = factors)))[1L, 1L],
                    brackmoor_error = function(e) NA_real_)
  if (is.na(value)) NULL else format_probability_short(value)
}

# The formulas a branch collects by its own instructions (before the next
# fork or sequence), rules and blocks included (a rule that applies itself
# is refused when the model is read).
branch_formulas <- function(model, branch) {
  found <- list()
  look <- function(ins) {
    for (i in ins) {
      if (identical(i$type, "collect_formula")) found[[length(found) + 1L]] <<- i$formula
      if (identical(i$type, "block")) look(i$items)
      if (identical(i$type, "rule")) look(model$rules[[i$name]]$instructions)
    }
  }
  look(branch$instructions)
  found
}

# A formula as text: gates and events by name, operators as calls.
formula_text <- function(f) {
  if (identical(f$type, "leaf")) return(f$name)
  if (identical(f$type, "constant")) return(tolower(as.character(f$value)))
  sprintf("%s(%s)", f$op, paste(vapply(f$args, formula_text, ""), collapse = ", "))
}

# The gates a formula names.
formula_gates <- function(f) {
  if (identical(f$type, "leaf")) return(if (identical(f$kind, "gate")) f$name)
  unlist(lapply(f$args, formula_gates))
}

# A name cut to `width` characters (an ellipsis marks the cut).
clip_name <- function(text, width) {
  if (nchar(text) <= width) text else paste0(substr(text, 1L, width - 1L), "\u2026")
}

# The end state of each leaf: the consequences that hold the pair of the
# initiating event and its sequence, else the sequence's attribute
# `end-state`, else the event tree a link continues in ("-> TREE").
leaf_end_states <- function(model, initiating_event, leaves) {
  names <- names(model$consequences)
  held <- vapply(leaves$sequence, function(s) {
    hit <- names[vapply(model$consequences, function(k) {
      identical(k$sequence, s) && identical(k$initiating_event, initiating_event)
    }, NA)]
    paste(hit, collapse = ", ")
  }, "", USE.NAMES = FALSE)
  attribute <- sequence_end_state_values(model, leaves$sequence)
  out <- ifelse(nzchar(held), held, ifelse(is.na(attribute), "", attribute))
  ifelse(!is.na(leaves$link) & !nzchar(out), paste("->", leaves$link), out)
}

# The frequency of each leaf for the initiating event: the paths of that
# initiating event that end in the leaf's sequence through the leaf's fork
# states (after links, the frequency of the sequences they reach is summed
# under the leaf that links).
leaf_frequencies <- function(model, tree, initiating_event, leaves, p = NULL, house = NULL) {
  if (is.na(initiating_event)) return(rep(NA_real_, nrow(leaves)))
  paths <- Filter(function(p) identical(p$initiating_event, initiating_event),
                  model$event_paths)
  values <- tryCatch(path_values(model, paths, p, NULL, house, "auto",
                                 probability_limits("plot_event_tree", 1e6, 1e7))$freq[1L, ],
                     brackmoor_error = function(e) NULL)
  if (is.null(values)) return(rep(NA_real_, nrow(leaves)))
  vapply(seq_len(nrow(leaves)), function(i) {
    wanted <- strsplit(leaves$states[i], ";", fixed = TRUE)[[1L]]
    hit <- vapply(paths, function(p) {
      own <- paste0(names(p$states), "=", p$states)
      through <- if (is.na(leaves$link[i])) identical(p$event_tree, tree$name) &&
        identical(p$sequence, leaves$sequence[i]) else TRUE
      through && all(wanted %in% own)
    }, NA)
    if (!any(hit)) NA_real_ else sum(values[hit])
  }, 0)
}

# ---- The drawing -----------------------------------------------------------------

event_tree_ggplot <- function(d) {
  size <- et_font / ggplot2::.pt
  leaves <- d$leaves
  lines <- data.frame(x = d$columns, y = 0, xend = d$columns, yend = -d$panel_height)
  frequency <- ifelse(is.na(leaves$frequency), "", format_probability_short(leaves$frequency))
  right <- data.frame(x = rep(d$right, each = nrow(leaves)), y = rep(leaves$y, 3L),
                      text = c(leaves$sequence, leaves$end_state, frequency))
  fe_headers <- d$headers[d$headers$align == "centre", , drop = FALSE]
  right_headers <- d$headers[d$headers$align == "left", , drop = FALSE]
  plot <- ggplot2::ggplot() +
    ggplot2::geom_segment(data = lines, ggplot2::aes(x = x, y = y, xend = xend, yend = yend),
                          colour = "grey75", linetype = "dashed", linewidth = 0.3) +
    ggplot2::geom_segment(data = d$segments, ggplot2::aes(x = x, y = y, xend = xend, yend = yend),
                          linewidth = 0.45) +
    ggplot2::geom_text(data = fe_headers, ggplot2::aes(x = x, y = -0.06, label = text),
                       size = size, fontface = "bold", vjust = 1, lineheight = 0.95) +
    ggplot2::geom_text(data = right_headers, ggplot2::aes(x = x, y = -0.06, label = text),
                       size = size, fontface = "bold", vjust = 1, hjust = 0) +
    ggplot2::geom_text(data = right, ggplot2::aes(x = x, y = y, label = text), size = size,
                       hjust = 0) +
    ggplot2::scale_x_continuous(limits = c(0, d$width), expand = c(0, 0)) +
    ggplot2::scale_y_continuous(limits = c(-d$panel_height, 0.02), expand = c(0, 0)) +
    ggplot2::coord_fixed() +
    ggplot2::labs(title = sprintf("Event tree %s", d$event_tree),
                  caption = paste(d$caption, collapse = "\n")) +
    ggplot2::theme_void(base_size = et_font) +
    ggplot2::theme(plot.title = ggplot2::element_text(face = "bold", size = et_font + 2),
                   plot.caption = ggplot2::element_text(hjust = 0, size = et_font - 1,
                                                        colour = "grey30"),
                   plot.margin = ggplot2::margin(4, 4, 4, 4))
  if (nrow(d$branches)) {
    plot <- plot + ggplot2::geom_text(data = d$branches, ggplot2::aes(x = x, y = y, label = text),
                                      size = size * 0.9, vjust = -0.35, hjust = 0,
                                      colour = "grey25", fontface = "italic")
  }
  plot
}

# Frequencies in the diagram's column: 3 significant digits.
format_probability_short <- function(x) trimws(formatC(x, digits = 3, format = "g"))

utils::globalVariables(c("x", "y", "xend", "yend", "text"))
