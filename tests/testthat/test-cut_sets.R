
test_that("a small tree: the minimal cut sets by order, then event position", {
  tree <- fault_tree(TOP ~ pump_a * pump_b + power + valve * pump_a,
                     power ~ vote(2, grid, diesel_1, diesel_2))
  expected_events <- tree$events
  for (method in cut_set_methods) {
    sets <- cut_sets(tree, method = method)
    expect_s3_class(sets, "cut_sets")
    expected <- brute_cut_sets(list(
      list(name = "TOP", kind = "or", inputs = c("G1", "power", "G2")),
      list(name = "G1", kind = "and", inputs = c("pump_a", "pump_b")),
      list(name = "G2", kind = "and", inputs = c("valve", "pump_a")),
      list(name = "power", kind = "vote", k = 2, inputs = c("grid", "diesel_1", "diesel_2"))),
      expected_events)
    expect_identical(as.character(sets), expected, info = method)
    expect_identical(as.list(sets), strsplit(expected, "*", fixed = TRUE), info = method)
  }
})

test_that("the three methods agree with enumeration on random coherent trees", {
  methods <- cut_set_methods
  set.seed(3)
  for (i in 1:40) {
    gates <- random_gates(sample(3:9, 1), sample(2:7, 1))
    tree <- gates_tree(gates)
    expected <- brute_cut_sets(gates, tree$events)
    for (method in methods) {
      expect_identical(as.character(cut_sets(tree, method = method)), expected,
                       info = paste(method, paste(vapply(gates, gate_text, ""),
                                                  collapse = " | ")))
    }
    for (order in 1:3) {
      short <- expected[lengths(strsplit(expected, "*", fixed = TRUE)) <= order]
      for (method in methods) {
        expect_identical(as.character(cut_sets(tree, method = method, max_order = order)),
                         short, info = paste(method, "max_order", order))
      }
    }
  }
})

test_that("the bundled example: the three methods agree, and max_order keeps a prefix", {
  cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  sets <- cut_sets(cooling)
  expect_gt(length(sets), 50)
  for (method in setdiff(cut_set_methods, "bdd")) {
    expect_identical(cut_sets(cooling, method = method), structure(sets, method = method))
  }
  orders <- lengths(as.list(sets))
  expect_false(is.unsorted(orders))
  expect_identical(as.character(cut_sets(cooling, max_order = 2)), as.character(sets)[orders <= 2])
})

test_that("constant trees: never and always", {
  never <- fault_tree(TOP ~ 0 * a)
  always <- fault_tree(TOP ~ 1 + a)
  for (method in cut_set_methods) {
    expect_length(cut_sets(never, method = method), 0)
    expect_identical(as.character(cut_sets(always, method = method)), "")
    expect_identical(as.list(cut_sets(always, method = method)), list(character(0)))
  }
  expect_output(print(cut_sets(always)), "the empty set")
})

test_that("the object prints its counts by order and its first sets", {
  tree <- fault_tree(TOP ~ a + b * c + vote(2, d, e, f, g))
  sets <- cut_sets(tree)
  expect_length(sets, 8)
  out <- capture.output(print(sets, n = 3))
  expect_match(out[1], "8 minimal cut sets of \"TOP\" \\(method \"bdd\"\\)")
  expect_match(out[2], "order +1 +2")
  expect_match(out[3], "sets +1 +7")
  expect_identical(out[4:6], c("[1] a", "[2] b*c", "[3] d*e"))
  expect_match(out[7], "and 5 more")
  expect_output(print(cut_sets(fault_tree(TOP ~ a * b), max_order = 1)), "0 minimal cut sets")
})

test_that("event names holding \"*\" still split back into events", {
  tree <- fault_tree(TOP ~ `a*b` * c + d)
  sets <- cut_sets(tree)
  expect_identical(as.character(sets), c("d", "a*b*c"))
  expect_identical(as.list(sets), list("d", c("a*b", "c")))
})

test_that("wrong arguments are refused", {
  tree <- fault_tree(TOP ~ a * b)
  cases <- list(
    list(list(tree, max_order = 0), "max_order must be a whole number"),
    list(list(tree, max_order = 1.5), "max_order must be a whole number"),
    list(list(tree, max_order = NA), "max_order must be a whole number"),
    list(list(tree, max_sets = 0), "max_sets must be one number of at least 1"),
    list(list(tree, max_nodes = c(10, 20)), "max_nodes must be one number of at least 3"),
    list(list("TOP ~ a * b"), "tree must be a fault tree")
  )
  for (case in cases) {
    expect_error(do.call(cut_sets, case[[1]]), case[[2]], class = "brackmoor_bad_argument")
  }
  expect_error(cut_sets(tree, method = "zbdd"), "must be one of",
               class = "brackmoor_bad_argument")
})

# The diagram's listing of each coherent aralia tree, under its listing limit;
# computed once for the tests below.
aralia_listings <- local({
  listings <- NULL
  function() {
    if (is.null(listings)) {
      expected <- aralia_expected()
      expected <- expected[expected$coherent, ]
      listings <<- lapply(seq_len(nrow(expected)), function(i) {
        row <- expected[i, ]
        tree <- aralia_tree(row)
        max_order <- if (row$list_order_limit == 0) Inf else row$list_order_limit
        list(row = row, tree = tree, max_order = max_order,
             sets = cut_sets(tree, max_order = max_order))
      })
    }
    listings
  }
})

test_that("the aralia trees: the diagram lists the reference cut sets", {
  for (listing in aralia_listings()) {
    row <- listing$row
    expect_length(listing$sets, row$n_list)
    orders <- lengths(as.list(listing$sets))
    expect_false(is.unsorted(orders))
    counts <- as.numeric(table(factor(orders, levels = seq_len(max(orders)))))
    reference <- as.numeric(strsplit(row$by_order, ",")[[1]])
    expect_identical(counts, reference[seq_along(counts)], info = row$tree)
  }
})

test_that("the aralia trees: bottom-up gives the diagram's sets in the same order", {
  for (listing in aralia_listings()) {
    # Bottom-up forms a gate's products before absorbing them; where they
    # outgrow max_sets it stops at the limit, an ordinary outcome.
    by_bottom_up <- tryCatch(
      cut_sets(listing$tree, method = "bottom-up", max_order = listing$max_order,
               max_sets = 2e6),
      brackmoor_limit = function(e) NULL)
    if (is.null(by_bottom_up)) next
    expect_identical(by_bottom_up, structure(listing$sets, method = "bottom-up"),
                     info = listing$row$tree)
  }
})

test_that("the aralia trees: MOCUS, where its expansion stays small, gives them too", {
  for (listing in aralia_listings()) {
    if (mocus_expansion_size(as_mocus_input(listing$tree)) > 2e5) next
    by_mocus <- cut_sets(listing$tree, method = "mocus", max_order = listing$max_order,
                         max_sets = 2e5)
    expect_identical(by_mocus, structure(listing$sets, method = "mocus"),
                     info = listing$row$tree)
  }
})

test_that("method auto lists by the first method within its limits and says which", {
  tree <- fault_tree(TOP ~ a * b + c * d)
  sets <- cut_sets(tree)
  expect_identical(attr(sets, "method"), "bdd")
  expect_output(print(sets), "(method \"bdd\")", fixed = TRUE)
  # The diagram past max_nodes: bottom-up lists the same sets.
  small <- cut_sets(tree, max_nodes = 3)
  expect_identical(attr(small, "method"), "bottom-up")
  expect_identical(as.character(small), as.character(sets))
  counts <- cut_set_counts(tree, max_nodes = 3)
  expect_identical(attr(counts, "method"), "bottom-up")
  expect_identical(without_method(counts), without_method(cut_set_counts(tree)))
  # Both past their limits: one error naming both.
  for (count in c(FALSE, TRUE)) {
    expect_error(if (count) cut_set_counts(tree, max_nodes = 3, max_sets = 1) else
                   cut_sets(tree, max_nodes = 3, max_sets = 1),
                 "every method reached its limit: bottom-up at max_sets = 1, the decision diagram at max_nodes = 3",
                 fixed = TRUE, class = "brackmoor_limit")
  }
  # More sets than max_sets: no method lists them, the diagram says so at once.
  expect_error(cut_sets(tree, max_sets = 1), "there are 2 minimal cut sets to list",
               class = "brackmoor_limit")
})

test_that("the counts by order that print shows are those of the sets, after subsetting too", {
  tree <- fault_tree(TOP ~ a + b * c + vote(3, d, e, f, g) + h * i * j * k)
  sets <- cut_sets(tree)
  orders <- lengths(as.list(sets))
  expect_identical(order_counts(sets), c("1" = 1L, "2" = 1L, "3" = 4L, "4" = 1L))
  for (method in cut_set_methods) {
    expect_identical(order_counts(cut_sets(tree, method = method)), order_counts(sets))
  }
  picked <- sets[c(7, 2, 3)]
  expect_null(attr(picked, "order_counts"))
  expect_identical(order_counts(picked), c("2" = 1L, "3" = 1L, "4" = 1L))
  expect_output(print(sets), "order 1 2 3 4\nsets  1 1 4 1", fixed = TRUE)
  expect_identical(order_counts(cut_sets(fault_tree(TOP ~ 1 + a))), c("0" = 1L))
})

test_that("mid-threshold vote gates answer by their diagrams' size", {
  # The minimal-solutions step once repeated whole sub-computations on these
  # (minutes, with no limit reached); each diagram is small.
  vote_tree <- function(k, n) {
    fault_tree(as.formula(paste0("TOP ~ vote(", k, ",", paste0("e", seq_len(n), collapse = ","), ")")))
  }
  cases <- data.frame(k = c(30, 33, 34, 500, 3), n = c(100, 66, 68, 1000, 12),
                      max_order = c(5, 5, 5, 3, Inf))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    tree <- vote_tree(case$k, case$n)
    sets <- cut_sets(tree, max_order = case$max_order)
    expected <- if (case$k <= case$max_order) choose(case$n, case$k) else 0
    expect_identical(length(sets), as.integer(expected), info = i)
    counts <- cut_set_counts(tree, max_order = case$max_order)
    expect_identical(sum(counts$n), expected, info = i)
  }
  # Unlimited counts: one order, n choose k sets.
  counts <- cut_set_counts(vote_tree(33, 66))
  expect_identical(counts$order, 33L)
  expect_equal(counts$n, choose(66, 33))
  # The listing is every k-subset, as enumeration gives it.
  sets <- cut_sets(vote_tree(3, 7))
  expect_setequal(as.character(sets),
                  apply(combn(paste0("e", 1:7), 3), 2, paste, collapse = "*"))
})
