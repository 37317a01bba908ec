# Non-coherent trees: a cut set is a set of failed events that makes the top
# event occur while every other event works; the minimal ones are checked
# against enumeration of the tree's states.

test_that("small non-coherent trees: the sets that fail the top with the rest working", {
  cases <- list(
    list(TOP ~ a * b + not(a) * c, c("c", "a*b")),
    list(TOP ~ not(a), ""),
    list(TOP ~ a * not(a), character(0)),
    list(TOP ~ a + not(b), ""),
    list(TOP ~ xor(a, b), c("a", "b")),
    list(TOP ~ xor(a, b) * c, c("a*c", "b*c")),
    list(TOP ~ a * not(b) + b * c, c("a", "b*c")),
    list(TOP ~ a * (not(a) + b), "a*b"),
    list(TOP ~ a * nor(b, c), "a"),
    list(TOP ~ nand(a, b) * c, "c"),
    list(TOP ~ a * iff(b, c), "a"),
    list(TOP ~ imply(a, b) * c, "c"),
    list(TOP ~ cardinality(1, 1, a, b, c), c("a", "b", "c")),
    list(TOP ~ a * not(b * c) + b * c * d, c("a", "b*c*d"))
  )
  for (case in cases) {
    tree <- fault_tree(case[[1]])
    for (method in cut_set_methods) {
      expect_identical(as.character(cut_sets(tree, method = method)), case[[2]],
                       info = paste(deparse(case[[1]]), method))
    }
    orders <- lengths(strsplit(case[[2]], "*", fixed = TRUE))
    expect_identical(cut_set_counts(tree)$n, as.double(table(orders)),
                     info = deparse(case[[1]]))
  }
})

test_that("a house event that removes the negation leaves the coherent answer", {
  tree <- fault_tree(TOP ~ a * b + h * not(a) * c, house = c(h = TRUE))
  expect_identical(as.character(cut_sets(tree)), c("c", "a*b"))
  tree <- fault_tree(TOP ~ a * b + h * not(a) * c, house = c(h = FALSE))
  expect_true(is_coherent(tree))
  expect_identical(as.character(cut_sets(tree)), "a*b")
})

test_that("random non-coherent trees: every method lists the minimal failing states", {
  set.seed(15)
  kinds <- c("and", "or", "vote", "not", "xor")
  non_coherent <- 0
  for (i in 1:40) {
    gates <- random_gates(sample(3:12, 1), sample(2:8, 1), kinds)
    tree <- gates_tree(gates)
    non_coherent <- non_coherent + !is_coherent(tree)
    expected <- brute_cut_sets(gates, tree$events)
    label <- paste(vapply(gates, gate_text, ""), collapse = " | ")
    for (method in cut_set_methods) {
      expect_identical(as.character(cut_sets(tree, method = method)), expected,
                       info = paste(method, label))
    }
    orders <- lengths(strsplit(expected, "*", fixed = TRUE))
    for (max_order in 1:3) {
      short <- expected[orders <= max_order]
      for (method in cut_set_methods) {
        expect_identical(as.character(cut_sets(tree, method = method, max_order = max_order)),
                         short, info = paste(method, "max_order", max_order, label))
      }
      kept <- table(orders[orders <= max_order])
      expect_identical(without_method(cut_set_counts(tree, max_order = max_order)),
                       data.frame(order = as.integer(names(kept)), n = as.double(kept)),
                       info = paste("counts, max_order", max_order, label))
    }
  }
  expect_gt(non_coherent, 25)
})

test_that("the decision diagram of a non-coherent tree stops at max_nodes", {
  tree <- fault_tree(TOP ~ xor(a * b, c * d) + not(e) * f)
  expect_error(cut_sets(tree, max_nodes = 5), "max_nodes = 5", class = "brackmoor_limit")
  err <- tryCatch(cut_set_counts(tree, max_nodes = 5), brackmoor_limit = function(e) e)
  expect_identical(err$status, "too many nodes")
  expect_identical(err$argument, "max_nodes")
  # A closure made before, under a larger limit, is reused only within the
  # limit of the call.
  sets <- cut_sets(tree)
  expect_error(cut_sets(tree, max_nodes = 5), "max_nodes = 5", class = "brackmoor_limit")
  expect_identical(as.character(cut_sets(tree, method = "bottom-up")), as.character(sets))
  other <- fault_tree(TOP ~ xor(a * b, c * e) + not(d) * f)
  expect_false(identical(as.character(cut_sets(other)), as.character(sets)))
})

test_that("das9601: the reference numbers of minimal cut sets by order", {
  expected <- aralia_expected()
  row <- expected[expected$tree == "das9601", ]
  tree <- aralia_tree(row)
  reference <- "0,47,80,319,342,571,580,1168,1152"
  counts <- cut_set_counts(tree)
  expect_identical(counts_text(counts), reference)
  expect_identical(sum(counts$n), 4259)
  sets <- cut_sets(tree, max_order = 3)
  orders <- lengths(as.list(sets))
  expect_identical(as.numeric(table(orders)), c(47, 80))
  expect_identical(cut_sets(tree, method = "bottom-up", max_order = 3),
                   structure(sets, method = "bottom-up"))
})

test_that("a wide non-coherent gate is built one node per input", {
  events <- paste0("e", 1:1500)
  tree <- fault_tree(stats::as.formula(paste("TOP ~ not(x) * (", paste(events, collapse = " + "),
                                             ")")))
  expect_identical(without_method(cut_set_counts(tree)), data.frame(order = 1L, n = 1500))
  expect_identical(as.character(cut_sets(tree, method = "bottom-up")), events)
})

test_that("cea9601: its short cut sets each fail the top, and no smaller set does", {
  expected <- aralia_expected()
  tree <- aralia_tree(expected[expected$tree == "cea9601", ])
  sets <- cut_sets(tree, max_order = 3)
  events <- tree$events
  # The top event in each state: the events of the state failed, all others
  # working.
  top_fails <- function(states) {
    x <- matrix(FALSE, length(states), length(events))
    x[cbind(rep(seq_along(states), lengths(states)), match(unlist(states), events))] <- TRUE
    eval_expression(as_expression(tree), x)
  }
  expect_length(sets, 1144)
  expect_true(all(lengths(as.list(sets)) == 3))
  expect_true(all(top_fails(as.list(sets))))
  # No set of one or two events fails the top, so each listed set is minimal.
  small <- c(as.list(events), utils::combn(events, 2, simplify = FALSE))
  expect_false(any(top_fails(small)))
  expect_false(top_fails(list(character())))
})

test_that("a non-coherent tree over many events: the methods agree past one row of events", {
  n <- 40
  terms <- sprintf("a%d * not(b%d) * xor(c%d, d)", seq_len(n), seq_len(n), seq_len(n))
  tree <- fault_tree(stats::as.formula(paste("TOP ~", paste(terms, collapse = " + "))))
  expect_gt(length(tree$events), 64)
  # a_i with c_i or with d; never b_i, never c_i and d together.
  pairs <- rbind(cbind(sprintf("a%d", seq_len(n)), "d"),
                 cbind(sprintf("a%d", seq_len(n)), sprintf("c%d", seq_len(n))))
  at <- matrix(match(pairs, tree$events), ncol = 2)
  at <- cbind(pmin(at[, 1], at[, 2]), pmax(at[, 1], at[, 2]))
  at <- at[order(at[, 1], at[, 2]), ]
  expected <- paste(tree$events[at[, 1]], tree$events[at[, 2]], sep = "*")
  for (method in c("bdd", "bottom-up")) {
    expect_identical(as.character(cut_sets(tree, method = method)), expected, info = method)
  }
  expect_identical(without_method(cut_set_counts(tree, method = "bdd")),
                   data.frame(order = 2L, n = 2 * n))
})

test_that("cea9601: counts to order 6 by the diagram, listing to order 4 as bottom-up's", {
  expected <- aralia_expected()
  tree <- aralia_tree(expected[expected$tree == "cea9601", ])
  expect_identical(without_method(cut_set_counts(tree, max_order = 6)),
                   data.frame(order = 3:6, n = c(1144, 53292, 1561440, 7707696)))
  sets <- cut_sets(tree, max_order = 4)
  expect_identical(attr(sets, "method"), "bdd")
  expect_identical(as.character(cut_sets(tree, method = "bottom-up", max_order = 4)),
                   as.character(sets))
  expect_identical(sum(cut_set_counts(tree, max_order = 4)$n), 54436)
})
