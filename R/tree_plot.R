#' Draw a fault tree
#'
#' Draws a fault tree as the usual diagram, from its top gate (or the gate
#' `root`) down: each gate is a box with its name (and label, when the model
#' gives one) over its symbol, drawn by kind (OR a shield, AND a dome,
#' a vote an OR shield marked k/n, other kinds a box with their name); basic
#' events are circles, house events houses. Operators nested in a gate's
#' formula are drawn as gates without a name. A gate used by several gates
#' is drawn in full once, and elsewhere as a transfer triangle with its
#' name. A large tree is cut at `depth` gate levels below the root; a gate
#' whose inputs are not drawn carries a transfer triangle below it, marked
#' "continues". With `probabilities = TRUE` each basic event shows its
#' probability (from the model, at its mission time) and the title the
#' exact probability of the root.
#'
#' @param x A `fault_tree`.
#' @param root The gate to draw from: a named gate of the tree; `NULL`: the
#'   top gate.
#' @param depth How many levels of gates below the root to draw; `NULL`: as
#'   many as fit in `max_nodes` boxes (at least one).
#' @param probabilities Whether to write the events' probabilities.
#' @param max_nodes The most gates and events drawn when `depth` is not
#'   given.
#' @param event_tree The name of an event tree of the model: draw it
#'   instead (see [plot_event_tree()]).
#' @param ... Unused.
#' @return Invisibly, a data frame of the drawn boxes, one row each: `name`,
#'   `label` (the text drawn), `kind` (`"gate"`, `"event"`, `"house"`,
#'   `"transfer"`), `level` (0 for the root), `x`, `continues` (a gate whose
#'   inputs are not drawn) and `probability` (events, with `probabilities`);
#'   its attributes `levels` (the gate levels drawn), `all_levels` (those
#'   of the whole tree below the root) and `label_extents` (where each label
#'   was drawn, in the plot's units: `row`, `left`, `right`, `bottom`, `top`).
#'   Long names are wrapped after a hyphen, underscore or space and the
#'   text made smaller until every label fits its place: none overlaps
#'   another, down to a smallest size that a very wide level may still
#'   need (`depth` or `root` then draw less).
#' @seealso Guides: `vignette("fault-trees", package = "brackmoor")`;
#'   `vignette("study", package = "brackmoor")`.
#' @examples
#' tree <- fault_tree(TOP ~ PUMPS + POWER,
#'                    PUMPS ~ pump_a * pump_b,
#'                    POWER ~ vote(2, grid, diesel_1, diesel_2) + not(bus),
#'                    probabilities = c(pump_a = 0.01, pump_b = 0.02, grid = 0.1,
#'                                      diesel_1 = 0.05, diesel_2 = 0.05, bus = 0.99))
#' plot(tree, probabilities = TRUE)
#' plot(tree, root = "POWER")
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' plot(cooling, depth = 2)
#' @export
plot.fault_tree <- function(x, root = NULL, depth = NULL, probabilities = FALSE,
                            max_nodes = 40L, event_tree = NULL, ...) {
  if (!is.null(event_tree)) return(plot_event_tree(x, event_tree))
  check_tree(x, "plot", top = is.null(root))
  # Event trees over several fault trees: the tree drawn is the root's own.
  if (length(x$top_gates) > 1L && !is.null(root)) x <- model_for_top(x, root, "plot")
  probabilities <- check_flag("plot", "probabilities", probabilities)
  max_nodes <- check_count("plot", "max_nodes", max_nodes, min = 2)
  nodes <- x$nodes
  root_id <- diagram_root(x, root)
  if (!is.null(depth)) depth <- check_count("plot", "depth", depth, min = 1)
  all_levels <- gate_levels_below(nodes, root_id) + 1L
  if (is.null(depth)) depth <- levels_within(nodes, root_id, max_nodes, all_levels)
  boxes <- diagram_boxes(x, root_id, depth)
  p <- if (probabilities) model_event_probabilities(x)
  if (probabilities && is.null(p)) {
    stop_bad_probabilities("plot(): probabilities = TRUE needs a tree with probabilities.")
  }
  boxes$probability <- if (probabilities) unname(p[ifelse(boxes$kind == "event", boxes$name,
                                                          NA_character_)]) else NA_real_
  title <- diagram_title(x, root_id, probabilities)
  extents <- draw_diagram(boxes, title)
  if (depth < all_levels) {
    message(sprintf(paste("plot(): %d of the %d gate levels below %s are drawn;",
                          "plot(x, depth = ) draws more, plot(x, root = ) a sub-tree."),
                    depth, all_levels, nodes$name[root_id]))
  }
  invisible(structure(boxes, levels = min(depth, all_levels), all_levels = all_levels,
                      label_extents = extents))
}

# The node of the gate `root` (NULL: the top).
diagram_root <- function(tree, root) {
  nodes <- tree$nodes
  if (is.null(root)) return(length(nodes$op))
  named <- which(nodes$named & nodes$op != "house")
  if (!is.character(root) || length(root) != 1L || is.na(root) ||
      !root %in% nodes$name[named]) {
    stop_bad_argument(sprintf("plot(): root must name a gate of the tree, such as %s.",
                              name_list(nodes$name[utils::tail(named, 5L)], 5L)))
  }
  named[match(root, nodes$name[named])]
}

# The gate levels below node `id`: the longest chain of gates under it.
gate_levels_below <- function(nodes, id) {
  memo <- rep(NA_integer_, length(nodes$op))
  walk <- function(i) {
    if (!is.na(memo[i])) return(memo[i])
    kids <- nodes$args[[i]]
    kids <- kids[kids > 0L]
    kids <- kids[nodes$op[kids] != "house"]
    memo[i] <<- if (length(kids)) 1L + max(vapply(kids, walk, 0L)) else 0L
    memo[i]
  }
  walk(id)
}

# The most gate levels whose diagram holds at most `max_nodes` boxes (at
# least one level).
levels_within <- function(nodes, id, max_nodes, all_levels) {
  best <- 1L
  for (d in seq_len(max(1L, all_levels))) {
    if (nrow(diagram_skeleton(nodes, id, d)) > max_nodes) break
    best <- d
  }
  best
}

# The boxes of the diagram as a tree: node `id` at level 0, each gate's
# inputs below it; a gate met again is a transfer box; gates at level
# `depth` are not opened. Columns: node (> 0) or event (< 0), level,
# parent (row), kind, continues.
diagram_skeleton <- function(nodes, id, depth) {
  rows <- list()
  seen <- logical(length(nodes$op))
  add <- function(ref, level, parent) {
    n <- length(rows) + 1L
    if (ref < 0L) {
      rows[[n]] <<- list(ref = ref, level = level, parent = parent, kind = "event",
                         continues = FALSE)
      return(invisible())
    }
    op <- nodes$op[ref]
    if (op %in% c("house", "true", "false")) {
      rows[[n]] <<- list(ref = ref, level = level, parent = parent, kind = "house",
                         continues = FALSE)
      return(invisible())
    }
    if (seen[ref] && nodes$named[ref]) {
      rows[[n]] <<- list(ref = ref, level = level, parent = parent, kind = "transfer",
                         continues = FALSE)
      return(invisible())
    }
    seen[ref] <<- TRUE
    open <- level < depth
    rows[[n]] <<- list(ref = ref, level = level, parent = parent, kind = "gate",
                       continues = !open && length(nodes$args[[ref]]) > 0L)
    if (open) for (kid in nodes$args[[ref]]) add(kid, level + 1L, n)
  }
  add(id, 0L, 0L)
  data.frame(ref = vapply(rows, `[[`, 0L, "ref"), level = vapply(rows, `[[`, 0L, "level"),
             parent = vapply(rows, `[[`, 0L, "parent"), kind = vapply(rows, `[[`, "", "kind"),
             continues = vapply(rows, `[[`, NA, "continues"), stringsAsFactors = FALSE)
}

# The skeleton with names, texts and horizontal places: leaves take
# consecutive places, a gate sits over the middle of its inputs.
diagram_boxes <- function(tree, id, depth) {
  nodes <- tree$nodes
  b <- diagram_skeleton(nodes, id, depth)
  is_node <- b$ref > 0L
  b$name <- ifelse(is_node, nodes$name[pmax(1L, b$ref)], tree$events[pmax(1L, -b$ref)])
  labels <- tree$labels
  described <- if (is.null(labels)) rep(NA_character_, nrow(b)) else unname(labels[b$name])
  kind_text <- ifelse(b$kind == "gate", gate_kind_text(nodes, pmax(1L, b$ref)), "")
  own_name <- is_node & nodes$named[pmax(1L, b$ref)]
  b$label <- ifelse(b$kind %in% c("event", "house", "transfer") | own_name, b$name, "")
  b$label <- ifelse(!is.na(described), paste0(b$label, "\n", wrap_label(described)), b$label)
  b$symbol <- ifelse(b$kind == "gate", nodes$op[pmax(1L, b$ref)], b$kind)
  b$kind_text <- kind_text
  x <- numeric(nrow(b))
  slot <- 0
  children <- split(seq_len(nrow(b)), factor(b$parent, levels = seq_len(nrow(b))))
  place <- function(i) {
    kids <- children[[i]]
    if (length(kids) == 0L) {
      slot <<- slot + 1
      x[i] <<- slot
    } else {
      for (k in kids) place(k)
      x[i] <<- (x[kids[1L]] + x[kids[length(kids)]]) / 2
    }
  }
  place(1L)
  b$x <- x
  b[c("name", "label", "kind", "level", "x", "continues", "parent", "symbol", "kind_text")]
}

gate_kind_text <- function(nodes, i) {
  op <- nodes$op[i]
  n <- lengths(nodes$args)[i]
  ifelse(op == "atleast", sprintf("%s/%s", nodes$k[i], n),
         ifelse(op == "cardinality", sprintf("%s..%s", nodes$k[i], nodes$k_max[i]),
                ifelse(op %in% c("and", "or"), "", op)))
}

# A description in at most two short lines.
wrap_label <- function(text) {
  vapply(text, function(t) {
    if (is.na(t)) return(NA_character_)
    lines <- strwrap(t, width = 18L)
    if (length(lines) > 2L) lines <- c(lines[1L], paste0(substr(lines[2L], 1L, 16L), "..."))
    paste(lines, collapse = "\n")
  }, "", USE.NAMES = FALSE)
}

diagram_title <- function(tree, id, probabilities) {
  name <- tree$nodes$name[id]
  if (!probabilities) return(name)
  sub <- tree
  if (id != length(tree$nodes$op)) {
    sub <- tryCatch(subtree_model(tree, id), brackmoor_error = function(e) NULL)
  }
  p <- if (is.null(sub)) NA_real_ else tryCatch(
    as.vector(probability(sub))[1L], brackmoor_error = function(e) NA_real_)
  if (is.na(p)) name else sprintf("%s: P = %s", name, format(signif(p, 4)))
}

# The tree whose top is node `id` (a named gate), with the model's
# probabilities.
subtree_model <- function(tree, id) {
  keep <- reachable_nodes(tree$nodes, id)
  sub <- tree
  sub$nodes <- lapply(tree$nodes, function(column) column[keep])
  class(sub$nodes) <- class(tree$nodes)
  renumber <- match(seq_along(tree$nodes$op), keep)
  sub$nodes$args <- lapply(sub$nodes$args, function(a) ifelse(a > 0L, renumber[pmax(1L, a)], a))
  sub$top <- tree$nodes$name[id]
  sub$prepared <- NULL
  sub
}

# The nodes under `id` (and it), in the table's order, `id` last.
reachable_nodes <- function(nodes, id) {
  reached <- logical(length(nodes$op))
  stack <- id
  while (length(stack)) {
    i <- stack[1L]
    stack <- stack[-1L]
    if (reached[i]) next
    reached[i] <- TRUE
    kids <- nodes$args[[i]]
    stack <- c(stack, kids[kids > 0L])
  }
  which(reached)
}

# Draws the boxes with base graphics. Returns the extent of each label
# drawn (data frame of row (of `b`), left, right, bottom, top, in the
# plot's units), so that a caller can check that none overlaps another.
draw_diagram <- function(b, title) {
  levels <- max(b$level)
  width <- max(b$x)
  old <- graphics::par(mar = c(0.5, 0.5, 2, 0.5))
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::plot.window(xlim = c(0.4, width + 0.6), ylim = c(-levels - 0.75, 0.45))
  graphics::title(main = title, cex.main = 1)
  # Text shrinks as the widest level fills the page, to a floor.
  inch_per_slot <- graphics::par("pin")[1L] / (width + 0.2)
  cex <- max(0.35, min(0.85, inch_per_slot / 0.75))
  half <- 0.42
  bar <- 0.38
  # Every label fits within its slot (wrapped, then smaller), and within the
  # height between its symbol and the next level.
  # Gates' names and events' captions are fitted apart, so that long event
  # names do not shrink the gates' text (nor the other way round).
  captions <- ifelse(b$kind == "event", unname(mapply(event_caption, b$label, b$probability)),
                     b$label)
  text_cex <- numeric(nrow(b))
  for (group in list(b$kind == "event", b$kind != "event")) {
    if (!any(group)) next
    fitted <- fit_labels(captions[group], room = 0.96, height = 0.4, cex = cex * 0.8)
    captions[group] <- fitted$labels
    text_cex[group] <- fitted$cex
  }
  # "continues" under a transfer triangle where it fits its slot.
  continues <- graphics::strwidth("continues", cex = cex * 0.7) <= 0.9
  for (i in seq_len(nrow(b))[b$parent > 0L]) {
    p <- b$parent[i]
    graphics::segments(b$x[p], -b$level[p] - 0.26, b$x[p], -b$level[p] - bar, col = "grey30")
    graphics::segments(b$x[p], -b$level[p] - bar, b$x[i], -b$level[p] - bar, col = "grey30")
    graphics::segments(b$x[i], -b$level[p] - bar, b$x[i], -b$level[i] + 0.22, col = "grey30")
  }
  extents <- list()
  label_at <- function(i, x, y, pos) {
    text <- captions[i]
    if (!nzchar(text)) return(invisible())
    w <- graphics::strwidth(text, cex = text_cex[i])
    h <- graphics::strheight(text, cex = text_cex[i])
    if (is.null(pos)) {
      graphics::text(x, y, text, cex = text_cex[i])
      bottom <- y - h / 2
    } else {
      graphics::text(x, y, text, cex = text_cex[i], pos = pos, offset = 0)
      bottom <- if (pos == 1) y - h else y
    }
    extents[[length(extents) + 1L]] <<- data.frame(row = i, left = x - w / 2, right = x + w / 2,
                                                   bottom = bottom, top = bottom + h)
  }
  for (i in seq_len(nrow(b))) {
    x <- b$x[i]
    y <- -b$level[i]
    if (b$kind[i] == "gate") {
      if (nzchar(captions[i])) {
        top <- y + 0.12 + graphics::strheight(captions[i], cex = text_cex[i])
        graphics::rect(x - half, y + 0.06, x + half, top, col = "white", border = "grey20")
        label_at(i, x, (y + 0.06 + top) / 2, NULL)
      } else {
        graphics::segments(x, y + 0.3, x, y + 0.06, col = "grey30")
      }
      gate_symbol(b$symbol[i], x, y + 0.06, min(half, 0.3), b$kind_text[i], cex)
      if (b$continues[i]) transfer_symbol(x, y - 0.36, cex, if (continues) "continues")
    } else if (b$kind[i] == "event") {
      graphics::symbols(x, y + 0.1, circles = 0.12, inches = FALSE, add = TRUE, bg = "white",
                        fg = "grey20")
      label_at(i, x, y - 0.04, 1)
    } else if (b$kind[i] == "house") {
      graphics::polygon(x + c(-0.12, -0.12, 0, 0.12, 0.12), y + c(-0.1, 0.06, 0.16, 0.06, -0.1),
                        col = "khaki", border = "grey20")
      label_at(i, x, y + 0.22, 3)
    } else {
      transfer_symbol(x, y + 0.1, cex, NULL)
      label_at(i, x, y + 0.22, 3)
    }
  }
  invisible(do.call(rbind, extents))
}

# A text in lines of at most `width` characters, cut only after a hyphen,
# underscore or space: a longer word (a number) stays whole.
wrap_words <- function(text, width) {
  words <- regmatches(text, gregexpr("[^-_ ]+[-_ ]*|[-_ ]+", text))[[1L]]
  if (!length(words)) return(text)
  lines <- character()
  line <- ""
  for (w in words) {
    if (nzchar(line) && nchar(line) + nchar(trimws(w, "right")) > width) {
      lines <- c(lines, trimws(line, "right"))
      line <- ""
    }
    line <- paste0(line, w)
  }
  c(lines, trimws(line, "right"))
}

# Labels wrapped and a text size at which each fits `room` wide and
# `height` high (the plot's units): lines cut after a hyphen, underscore or
# space (wrap_words()), the size made smaller until every label fits, down
# to `floor`.
fit_labels <- function(labels, room, height, cex, floor = 0.2) {
  pieces <- strsplit(labels, "\n", fixed = TRUE)
  repeat {
    em <- graphics::strwidth("M", cex = cex)
    chars <- max(3L, floor(room / em))
    wrapped <- vapply(pieces, function(lines) {
      paste(unlist(lapply(lines, wrap_words, width = chars)), collapse = "\n")
    }, "")
    shown <- wrapped[nzchar(wrapped)]
    fits <- !length(shown) || (max(graphics::strwidth(shown, cex = cex)) <= room &&
                                 max(graphics::strheight(shown, cex = cex)) <= height)
    if (fits || cex <= floor) return(list(labels = wrapped, cex = cex))
    cex <- max(floor, cex * 0.9)
  }
}

# The text under an event: its name (and description), then its probability.
event_caption <- function(label, probability) {
  if (is.na(probability)) return(label)
  paste0(label, "\n", formatC(probability, digits = 3, format = "g"))
}

# A gate's symbol with its top at (x, y) and half width w.
gate_symbol <- function(op, x, y, w, text, cex) {
  h <- 0.3
  s <- seq(0, 1, length.out = 24)
  if (op %in% c("or", "atleast", "xor", "nor")) {
    # A shield: sides bulging outwards to a point at the top, a concave
    # bottom.
    offset <- w * (1 - s) * (1 + 0.8 * s)
    left <- cbind(x - offset, y - h + h * s)
    right <- cbind(rev(x + offset), rev(y - h + h * s))
    bottom <- cbind(x + w * (1 - 2 * s), y - h + 0.08 * sin(pi * s))
    shape <- rbind(left, right, bottom)
    graphics::polygon(shape[, 1L], shape[, 2L], col = "lightsteelblue", border = "grey20")
    if (op == "xor") graphics::segments(x - w, y - h - 0.05, x + w, y - h - 0.05, col = "grey20")
  } else if (op %in% c("and", "nand")) {
    # A dome on a flat base.
    a <- seq(0, pi, length.out = 30)
    graphics::polygon(c(x + w * cos(a), x - w, x + w), c(y - h + 0.1 + 0.2 * sin(a), y - h, y - h),
                      col = "lightsteelblue", border = "grey20")
  } else {
    graphics::rect(x - w, y - h, x + w, y, col = "lightsteelblue", border = "grey20")
    if (!nzchar(text)) text <- op
  }
  if (op %in% c("nand", "nor", "not")) {
    graphics::symbols(x, y - h - 0.03, circles = 0.03, inches = FALSE, add = TRUE, bg = "white")
  }
  if (nzchar(text)) graphics::text(x, y - h * 0.55, text, cex = cex * 0.85)
}

transfer_symbol <- function(x, y, cex, text) {
  graphics::polygon(x + c(-0.1, 0.1, 0), y + c(-0.08, -0.08, 0.08), col = "grey85",
                    border = "grey20")
  if (!is.null(text)) graphics::text(x, y - 0.14, text, cex = cex * 0.7, col = "grey30")
}
