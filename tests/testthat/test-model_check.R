test_that("a fault tree with a field removed, retyped or out of range is refused by name", {
  tree <- fault_tree(TOP ~ a * b + G + h, G ~ vote(2, x, y, z), house = c(h = FALSE))
  p <- stats::setNames(rep(0.1, length(tree$events)), tree$events)
  edit <- function(f) {
    x <- tree
    f(x)
  }
  corrupted <- list(
    list(edit(function(x) { x$nodes <- NULL; x }), "node table lacks one of the fields"),
    list(edit(function(x) { x$nodes$args <- NULL; x }), "node table lacks one of the fields"),
    list(edit(function(x) { x$nodes$op <- x$nodes$op[-1]; x }), "fields differ in length"),
    list(edit(function(x) { x$nodes$k <- as.character(x$nodes$k); x }), "has the wrong type"),
    list(edit(function(x) { x$nodes$args[[2]] <- c(1, 2); x }), "inputs of its nodes are not integers"),
    list(edit(function(x) { x$nodes$args[[1]] <- 99L; x }), "refers to no earlier node"),
    list(edit(function(x) { x$nodes$args[[1]] <- -99L; x }), "refers to no earlier node"),
    list(edit(function(x) { x$nodes$args[[1]] <- 5L; x }), "refers to no earlier node"),
    list(edit(function(x) { x$nodes$op[1] <- "nandor"; x }), "unknown kinds (nandor)"),
    list(edit(function(x) { x$nodes$op[1] <- "not"; x }), "inputs its kind does not take"),
    list(edit(function(x) { x$nodes$k[x$nodes$op == "atleast"] <- 9L; x }),
         "threshold outside the range"),
    list(edit(function(x) { x$events <- 1:6; x }), "events are not a character vector"),
    list(edit(function(x) { x$events <- x$events[-1]; x }), "refers to no earlier node and to no event"),
    list(edit(function(x) { x$events[2] <- x$events[1]; x }), "distinct names"),
    list(edit(function(x) { x$top <- NULL; x }), "top is not the name of its last node"),
    list(edit(function(x) { x$top <- "G"; x }), "top is not the name of its last node"),
    list(edit(function(x) { x$gates <- c(x$gates, "nowhere"); x }), "gates are not the names"),
    list(edit(function(x) { x$gates <- character(); x }), "gates are not the names"),
    list(edit(function(x) { x$nodes$name[1] <- "a"; x }), "not distinct from each other and from its events"),
    list(edit(function(x) { x$house <- NULL; x }), "house values are not a logical vector"),
    list(edit(function(x) { x$probabilities <- "0.1"; x }), "probabilities are not NULL"),
    list(edit(function(x) { x$probabilities <- p[-1]; x }), "probabilities are not NULL"),
    list(edit(function(x) { x$probabilities <- p * 20; x }), "probabilities are not NULL"),
    list(edit(function(x) { x$labels <- list(1); x }), "labels are not text"),
    list(edit(function(x) { x$prepared <- TRUE; x }), "unknown kinds (house)"),
    list(structure(list(), class = "fault_tree"), "events are not a character vector"),
    list(structure("TOP ~ a", class = "fault_tree"), "it is not a list")
  )
  calls <- list(
    cut_sets = function(x) cut_sets(x),
    bottom_up = function(x) cut_sets(x, method = "bottom-up"),
    mocus = function(x) cut_sets(x, method = "mocus"),
    cut_set_counts = function(x) cut_set_counts(x),
    probability = function(x) probability(x, p),
    is_coherent = function(x) is_coherent(x),
    print = function(x) print(x),
    summary = function(x) summary(x),
    as.data.frame = function(x) as.data.frame(x)
  )
  for (case in corrupted) {
    for (name in names(calls)) {
      expect_error(calls[[name]](case[[1]]), case[[2]], fixed = TRUE,
                   class = "brackmoor_bad_argument", info = paste(name, case[[2]]))
    }
  }
  # The tree itself passes, in the form built and in the form analysed.
  expect_null(fault_tree_problem(tree))
  expect_null(fault_tree_problem(analysis_tree(tree)))
  expect_identical(as.character(cut_sets(tree)), c("a*b", "x*y", "x*z", "y*z"))
})
