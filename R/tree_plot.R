#' Draw a fault tree
#'
#' Draws the gates (boxes with their name and kind), house events and basic
#' events (circles) of a tree from its top gate down, with igraph's tree
#' layout. Operators nested in a gate's formula are drawn as boxes of their
#' own kind; a gate or event used by several gates is drawn once, with an
#' edge from each. A large tree shows only its top levels, as many as fit in
#' `max_nodes` boxes; gates whose inputs are not shown are marked with `...`
#' and a note says how many levels are shown.
#'
#' Needs the igraph package (`install.packages("igraph")`).
#'
#' @param x A `fault_tree`.
#' @param max_nodes The most gates and events to draw.
#' @param ... Passed to igraph's `plot()`, e.g. `vertex.label.cex`.
#' @return The igraph graph that was drawn, invisibly, with the levels shown
#'   in the graph attribute `levels`.
#' @examples
#' tree <- fault_tree(TOP ~ PUMPS + POWER,
#'                    PUMPS ~ pump_a * pump_b,
#'                    POWER ~ vote(2, grid, diesel_1, diesel_2) + not(bus))
#' plot(tree)
#'
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' plot(cooling, max_nodes = 25)
#' @export
plot.fault_tree <- function(x, max_nodes = 40L, ...) {
  check_tree(x, "plot")
  if (!requireNamespace("igraph", quietly = TRUE)) {
    stop_bad_argument("plot() of a fault tree needs the igraph package: install.packages(\"igraph\").")
  }
  max_nodes <- check_count("plot", "max_nodes", max_nodes, min = 2)
  shown <- tree_levels(x, max_nodes)
  g <- igraph::graph_from_data_frame(shown$edges, vertices = shown$vertices, directed = TRUE)
  igraph::graph_attr(g, "levels") <- shown$levels
  layout <- igraph::layout_as_tree(g, root = match(shown$top, shown$vertices$name),
                                   mode = "out")
  gate <- shown$vertices$type == "gate"
  note <- if (shown$levels < shown$all_levels) {
    sprintf("%d of the %d levels below the top gate (%s of %s nodes); plot(x, max_nodes = ) shows more",
            shown$levels, shown$all_levels, format_count(nrow(shown$vertices)),
            format_count(shown$all_nodes))
  } else ""
  if (nzchar(note)) message("plot(): ", note, ".")
  # The widest level sets the room of each box and the size of its text.
  widest <- max(table(round(layout[, 2L], 6L)))
  width <- min(24, 180 / widest)
  igraph::plot.igraph(g, layout = layout, vertex.label = shown$vertices$label,
                      vertex.shape = ifelse(gate, "rectangle", "circle"),
                      vertex.size = ifelse(gate, width, min(width, 10)), vertex.size2 = 8,
                      vertex.color = ifelse(gate, "lightsteelblue", ifelse(
                        shown$vertices$type == "house", "khaki", "white")),
                      vertex.label.cex = max(0.4, min(0.8, 9 / widest)),
                      vertex.label.color = "black", edge.arrow.mode = 0, asp = 0,
                      main = x$top, sub = note, ...)
  invisible(g)
}

# The part of the tree to draw: the nodes (gates, nested operators, house
# events, constants) and events within the most levels below the top that
# hold at most `max_nodes` of them, at least the top and its inputs.
tree_levels <- function(tree, max_nodes) {
  nodes <- tree$nodes
  n_nodes <- length(nodes$op)
  ids <- c(paste0("n", seq_len(n_nodes)), paste0("e", seq_along(tree$events)))
  child_ids <- lapply(nodes$args, function(a) {
    as.character(ifelse(a > 0L, paste0("n", a), paste0("e", pmax(-a, 1L))))  # none: character()
  })
  # Level of every node and event: its shortest distance from the top.
  level <- stats::setNames(rep(NA_integer_, length(ids)), ids)
  top <- paste0("n", n_nodes)
  level[top] <- 0L
  frontier <- n_nodes
  depth <- 0L
  while (length(frontier)) {
    kids <- unique(unlist(child_ids[frontier], use.names = FALSE))
    kids <- kids[is.na(level[kids])]
    depth <- depth + 1L
    level[kids] <- depth
    frontier <- as.integer(sub("^n", "", kids[startsWith(kids, "n")]))
  }
  reached <- ids[!is.na(level)]
  counts <- cumsum(tabulate(level[reached] + 1L))
  levels <- max(1L, sum(counts <= max_nodes) - 1L)
  keep <- reached[level[reached] <= levels]
  parents <- rep(ids[seq_len(n_nodes)], lengths(child_ids))
  children <- unlist(child_ids, use.names = FALSE)
  edges <- data.frame(from = parents, to = children, stringsAsFactors = FALSE)
  edges <- edges[edges$from %in% keep & edges$to %in% keep, , drop = FALSE]
  is_node <- startsWith(keep, "n")
  v <- as.integer(sub("^[ne]", "", keep))
  type <- ifelse(is_node, ifelse(nodes$op[pmax(1L, v * is_node)] == "house", "house", "gate"),
                 "event")
  label <- ifelse(is_node, node_labels(nodes)[pmax(1L, v * is_node)],
                  tree$events[pmax(1L, v * !is_node)])
  hidden <- is_node & vapply(seq_along(keep), function(i) {
    is_node[i] && !all(child_ids[[v[i]]] %in% keep)
  }, TRUE)
  label[hidden] <- paste0(label[hidden], "\n...")
  list(vertices = data.frame(name = keep, label = label, type = type, stringsAsFactors = FALSE),
       edges = edges, top = top, levels = levels,
       all_levels = max(level[reached]), all_nodes = length(reached))
}

# A box's text: the gate's name (named gates) and its kind.
node_labels <- function(nodes) {
  kind <- ifelse(nodes$op == "atleast", sprintf("vote %s", nodes$k),
                 ifelse(nodes$op == "cardinality",
                        sprintf("cardinality %s-%s", nodes$k, nodes$k_max), nodes$op))
  ifelse(nodes$op == "house", sprintf("%s\n(house)", nodes$name),
         ifelse(nodes$named, sprintf("%s\n%s", nodes$name, kind), kind))
}
