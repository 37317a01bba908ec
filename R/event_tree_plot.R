#' Draw an event tree
#'
#' Draws an event tree as the classic diagram: the initiating event at the
#' left, one column per functional event, at each fork a branch up for the
#' first state (success) and down for the others (failure), straight on
#' where a path does not fork (a bypass), and at the right the sequence each
#' path ends in with its frequency.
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
  check_tree(model, "plot_event_tree", top = FALSE)
  if (!has_event_trees(model)) stop_bad_argument("plot_event_tree(): the model has no event trees.")
  if (!requireNamespace("ggplot2", quietly = TRUE)) {
    stop_bad_argument("plot_event_tree() needs the ggplot2 package: install.packages(\"ggplot2\").")
  }
  if (is.null(event_tree)) event_tree <- names(model$event_trees)[1L]
  event_tree <- check_model_name("plot_event_tree", "event_tree", event_tree,
                                 names(model$event_trees), "event tree of the model")
  tree <- model$event_trees[[event_tree]]
  ending <- Filter(function(p) identical(p$event_tree, event_tree), model$event_paths)
  starts <- unique(c(names(model$initiating_events)[vapply(model$initiating_events, function(ie) {
    identical(ie$event_tree, event_tree)
  }, NA)], vapply(ending, function(p) p$initiating_event, "")))
  if (is.null(initiating_event)) {
    initiating_event <- starts[1L]
  } else {
    check_model_name("plot_event_tree", "initiating_event", initiating_event, starts,
                     sprintf("initiating event that reaches event tree %s", event_tree),
                     null_ok = FALSE)
  }
  layout <- event_tree_layout(tree)
  leaves <- layout$leaves
  leaves$frequency <- leaf_frequencies(model, tree, initiating_event, leaves)
  n_fe <- length(tree$functional_events)
  end_x <- n_fe + 1
  label <- ifelse(is.na(leaves$frequency), leaves$sequence,
                  sprintf("%s  %s", leaves$sequence, format(signif(leaves$frequency, 3))))
  label <- ifelse(is.na(leaves$link), label, paste0(label, "  -> ", leaves$link))
  size <- if (nrow(leaves) > 30L) 2.4 else 3.2
  segments <- layout$segments
  headers <- data.frame(x = c(0.3, seq_len(n_fe)), y = 1,
                        text = c(if (is.na(initiating_event)) event_tree else initiating_event,
                                 tree$functional_events))
  plot <- ggplot2::ggplot() +
    ggplot2::geom_segment(data = segments, ggplot2::aes(x = x, y = y, xend = xend, yend = yend)) +
    ggplot2::geom_text(data = headers, ggplot2::aes(x = x, y = y, label = text), size = size,
                       fontface = "bold", angle = if (n_fe > 6L) 30 else 0) +
    ggplot2::geom_text(data = data.frame(x = end_x + 0.1, y = leaves$y, text = label),
                       ggplot2::aes(x = x, y = y, label = text), hjust = 0, size = size) +
    ggplot2::scale_x_continuous(limits = c(0, end_x + 2.2)) +
    ggplot2::scale_y_continuous(limits = c(min(leaves$y) - 0.6, 1.5)) +
    ggplot2::labs(title = sprintf("Event tree %s", event_tree)) +
    ggplot2::theme_void()
  if (nrow(layout$states)) {
    plot <- plot + ggplot2::geom_text(
      data = layout$states, ggplot2::aes(x = x, y = y, label = text), size = size * 0.75,
      vjust = -0.3, hjust = 0, colour = "grey40")
  }
  show_ggplot(plot)
}

# The diagram's lines and leaves: each path's end gets a row (y = 0, -1,
# ...); a fork stands in its functional event's column, midway between its
# first and last path. Returns list(segments, leaves, states).
event_tree_layout <- function(tree) {
  seg <- list()
  leaves <- list()
  states <- list()
  n_fe <- length(tree$functional_events)
  add_segment <- function(x, y, xend, yend) {
    seg[[length(seg) + 1L]] <<- data.frame(x = x, y = y, xend = xend, yend = yend)
  }
  place <- function(branch, x_start, depth) {
    if (depth > 200L) stop_bad_argument("plot_event_tree(): the tree's branches nest too deeply.")
    end <- branch$end
    if (end$type == "branch") return(place(tree$branches[[end$name]], x_start, depth + 1L))
    if (end$type == "sequence") {
      y <- -length(leaves)
      leaves[[length(leaves) + 1L]] <<- data.frame(sequence = end$name, y = y, link = NA_character_)
      add_segment(x_start, y, n_fe + 1, y)
      return(y)
    }
    column <- match(end$functional_event, tree$functional_events)
    ys <- vapply(end$paths, function(p) {
      y <- place(p$branch, column, depth + 1L)
      if (!p$state %in% c("success", "failure")) {
        states[[length(states) + 1L]] <<- data.frame(x = column + 0.05, y = y, text = p$state)
      }
      y
    }, 0)
    y <- if (length(ys) == 1L) ys[1L] else (max(ys) + min(ys)) / 2
    if (length(ys) > 1L) add_segment(column, max(ys), column, min(ys))
    add_segment(x_start, y, column, y)
    y
  }
  place(tree$initial, 0.3, 0L)
  leaves <- do.call(rbind, leaves)
  list(segments = do.call(rbind, seg), leaves = leaves,
       states = if (length(states)) do.call(rbind, states) else
         data.frame(x = numeric(), y = numeric(), text = character()))
}

# The frequency of each leaf, when the walk of the initiating event meets
# the leaves one path each (no links, no tests that cut paths); else each
# leaf gets its sequence's total for the initiating event.
leaf_frequencies <- function(model, tree, initiating_event, leaves) {
  if (is.na(initiating_event)) return(rep(NA_real_, nrow(leaves)))
  paths <- Filter(function(p) identical(p$initiating_event, initiating_event) &&
                    identical(p$event_tree, tree$name), model$event_paths)
  values <- tryCatch(path_values(model, paths, NULL, NULL, NULL, "auto",
                                 probability_limits("plot_event_tree", 1e6, 1e7))$freq[1L, ],
                     brackmoor_error = function(e) NULL)
  if (is.null(values)) return(rep(NA_real_, nrow(leaves)))
  ends <- vapply(paths, `[[`, "", "sequence")
  if (length(paths) == nrow(leaves) && all(ends == leaves$sequence)) return(values)
  totals <- tapply(values, ends, sum)
  unname(totals[leaves$sequence])
}

utils::globalVariables(c("x", "y", "xend", "yend", "text"))
