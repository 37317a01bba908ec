bottomup <- function(g, max_order = 0L, max_sets = Inf, gate_names = g$gate_names) {
  routine_cutsets_bottomup(g$type, g$child, g$child_begin, g$child_end,
        g$child_is_gate, g$order, g$event_names, gate_names, max_order, max_sets)
}

# A gate table from gates written as name = list(kind, inputs): inputs that
# name a gate are gate children, the others events (in order of first use).
# Rows are laid out in the order given; `order` lists the gates children
# first, the first gate (the top) last.
gate_table <- function(...) {
  gates <- list(...)
  gate_names <- names(gates)
  inputs <- lapply(gates, `[[`, 2)
  all_inputs <- unlist(inputs, use.names = FALSE)
  events <- unique(all_inputs[!all_inputs %in% gate_names])
  is_gate <- all_inputs %in% gate_names
  ends <- cumsum(lengths(inputs))
  visit <- character()
  walk <- function(name) {
    for (input in intersect(gates[[name]][[2]], gate_names)) walk(input)
    if (!name %in% visit) visit <<- c(visit, name)
  }
  walk(gate_names[1])
  list(type = ifelse(vapply(gates, `[[`, "", 1) == "or", 1L, 2L),
       child = ifelse(is_gate, match(all_inputs, gate_names), match(all_inputs, events)) - 1L,
       child_begin = as.integer(ends - lengths(inputs)),
       child_end = as.integer(ends),
       child_is_gate = is_gate,
       order = match(visit, gate_names) - 1L,
       event_names = events,
       gate_names = gate_names)
}

test_that("small trees give their minimal cut sets by size, then by event", {
  cases <- list(
    list(gate_table(top = list("or", c("G1", "e3")), G1 = list("and", c("e1", "e2"))),
         c("e3", "e1*e2")),
    list(gate_table(top = list("and", c("G1", "G2")), G1 = list("or", c("a", "b")),
                    G2 = list("or", c("a", "c"))),
         c("a", "b*c")),
    # An AND gate with one child has that child's sets.
    list(gate_table(top = list("and", "G1"), G1 = list("or", c("x", "y"))), c("x", "y")),
    # An OR gate without children is the constant false, an AND gate the constant true.
    list(gate_table(top = list("or", character())), character()),
    list(gate_table(top = list("and", character())), ""),
    list(gate_table(top = list("or", c("a", "T")), T = list("and", character())), ""),
    list(gate_table(top = list("and", c("a", "T")), T = list("and", character())), "a"),
    # A shared gate, also listed twice under one parent; events are numbered
    # c, d, a, b by first use.
    list(gate_table(top = list("or", c("G1", "G2")), G1 = list("and", c("S", "S", "c")),
                    G2 = list("and", c("S", "d")), S = list("or", c("a", "b"))),
         c("c*a", "c*b", "d*a", "d*b"))
  )
  for (case in cases) expect_identical(bottomup(case[[1]]), case[[2]])
  # Event order, not name order, sorts the events of a set.
  g <- gate_table(top = list("and", c("z", "a")))
  expect_identical(bottomup(g), "z*a")
})

test_that("an order limit drops larger cut sets and is not a limit status", {
  g <- gate_table(top = list("and", c("e1", "e2")))
  expect_identical(bottomup(g, max_order = 1L), character())
  g <- gate_table(top = list("or", c("G1", "e4")), G1 = list("and", c("e1", "e2", "e3")))
  expect_identical(bottomup(g, max_order = 2L), "e4")
  expect_identical(bottomup(g, max_order = 3L), c("e4", "e1*e2*e3"))
  expect_identical(bottomup(g, max_order = -1L), c("e4", "e1*e2*e3"))
})

test_that("the set limit reports the gate being evaluated and the effective limit", {
  g <- gate_table(top = list("or", c("e1", "e2")))
  expect_identical(bottomup(g, max_sets = 1),
                   list(status = "too many sets", gate = "top", limit = 1))
  inner <- gate_table(top = list("and", c("e9", "G1")), G1 = list("or", c("e1", "e2", "e3")))
  expect_identical(bottomup(inner, max_sets = 2.9),
                   list(status = "too many sets", gate = "G1", limit = 2))
  expect_identical(bottomup(inner, max_sets = 3), c("e9*e1", "e9*e2", "e9*e3"))
  expect_identical(bottomup(inner, max_sets = 0),
                   list(status = "too many sets", gate = "G1", limit = 0))
  # A product that would exceed Inf's effective limit of 2^31 - 1 sets is
  # refused before it is formed.
  wide <- do.call(gate_table, c(
    list(top = list("and", paste0("G", 1:4))),
    stats::setNames(lapply(1:4, function(i) list("or", paste0("e", i, "_", 1:250))),
                    paste0("G", 1:4))))
  expect_identical(bottomup(wide, max_sets = Inf),
                   list(status = "too many sets", gate = "top", limit = 2147483647))
})

test_that("a broken gate table or limit is an R error naming the routine", {
  g <- gate_table(top = list("and", c("G1", "e3")), G1 = list("or", c("e1", "e2")))
  spoil <- function(...) utils::modifyList(g, list(...))
  expect_error(bottomup(spoil(order = integer())),
               "cutsets_bottomup_cpp(): order is empty; its last entry must be the top gate.",
               fixed = TRUE)
  expect_error(bottomup(spoil(order = c(0L, 1L))),
               "cutsets_bottomup_cpp(): gate row 0 comes in order (position 0) before its child gate row 1; every gate must follow its gate children, so the gates may not form a cycle.",
               fixed = TRUE)
  expect_error(bottomup(spoil(child_is_gate = c(TRUE, NA, FALSE, FALSE))),
               "cutsets_bottomup_cpp(): child_is_gate is NA at child entry 1 (a child of gate row 0).",
               fixed = TRUE)
  expect_error(bottomup(spoil(child = c(1L, 7L, 0L, 1L))), "names event 7, which does not exist")
  expect_error(bottomup(spoil(child = c(5L, 2L, 0L, 1L))), "names gate row 5, which does not exist")
  expect_error(bottomup(spoil(child_end = c(2L, 9L))), "are not a range within child")
  expect_error(bottomup(spoil(child_begin = c(NA, 2L))), "are not a range within child")
  expect_error(bottomup(spoil(order = c(1L, NA))), "order position 1 holds NA|which is not a gate row")
  expect_error(bottomup(spoil(child_end = 2L)), "one entry per gate row")
  expect_error(bottomup(spoil(child_is_gate = TRUE)), "one entry per child entry")
  expect_error(bottomup(g, gate_names = "top"),
               "cutsets_bottomup_cpp(): gate_names must have one entry per gate row (type has 2 entries, gate_names 1).",
               fixed = TRUE)
  for (bad in c(-1, NaN, NA)) {
    expect_error(bottomup(g, max_sets = bad),
                 "cutsets_bottomup_cpp(): max_sets must be a non-negative number (Inf for no limit).",
                 fixed = TRUE)
  }
})

# Minimal sets of a list of integer vectors, absorbed in plain R.
absorbed <- function(sets) {
  sets <- unique(lapply(sets, function(s) sort(unique(s))))
  sets <- sets[order(lengths(sets))]
  keep <- list()
  for (s in sets) {
    if (!any(vapply(keep, function(k) all(k %in% s), TRUE))) keep[[length(keep) + 1L]] <- s
  }
  keep
}

# A random tree written in both input forms: the gate table with its rows
# shuffled (so `order` is not the row order) and the identifier form of MOCUS.
random_tree <- function(n_events, n_gates) {
  kind <- sample(c(1L, 2L), n_gates, replace = TRUE)
  kids <- lapply(seq_len(n_gates), function(g) {
    n <- sample(0:4, 1, prob = c(1, 4, 6, 4, 2))
    # Gate g takes events (positive) and gates made before it (negative).
    pool <- c(seq_len(n_events), -seq_len(g - 1L))
    pool[sample.int(length(pool), n, replace = TRUE)]
  })
  row <- sample.int(n_gates)  # gate g sits in row row[g]
  by_row <- order(row)
  flat <- unlist(kids[by_row])
  ends <- cumsum(lengths(kids[by_row]))
  table <- list(type = kind[by_row],
                child = as.integer(ifelse(flat > 0, flat - 1L, row[pmax(-flat, 1L)] - 1L)),
                child_begin = as.integer(ends - lengths(kids[by_row])),
                child_end = as.integer(ends),
                child_is_gate = flat < 0,
                order = row - 1L,
                event_names = paste0("e", seq_len(n_events)),
                gate_names = paste0("G", by_row))
  gate_id <- n_events + seq_len(n_gates)
  ids <- unlist(lapply(kids, function(k) ifelse(k > 0, k, n_events - k)))
  ends <- cumsum(lengths(kids))
  mocus <- list(gate_id = gate_id, gate_type = as.integer(kind == 1L), child_id = as.integer(ids),
                child_begin = as.integer(ends - lengths(kids)), child_end = as.integer(ends),
                top_id = n_events + n_gates)
  list(table = table, mocus = mocus)
}

test_that("random trees with shared gates agree with MOCUS and absorption", {
  set.seed(20261215)
  for (round in 1:150) {
    tree <- random_tree(n_events = sample(2:8, 1), n_gates = sample(1:9, 1))
    m <- tree$mocus
    expanded <- routine_mocus(m$gate_id, m$gate_type, m$child_id,
                      m$child_begin, m$child_end, m$top_id)
    max_order <- sample(0:3, 1)
    sets <- absorbed(expanded)
    if (max_order > 0) sets <- sets[lengths(sets) <= max_order]
    expected <- vapply(sets, function(s) paste(tree$table$event_names[s], collapse = "*"), "")
    got <- bottomup(tree$table, max_order = max_order)
    expect_identical(sort(got), sort(expected), info = paste("round", round))
    expect_false(anyDuplicated(got) > 0)
  }
})

test_that("the aralia trees give the reference counts by order", {
  expected <- aralia_expected()
  expected <- expected[expected$coherent, ]
  # Order limits that keep the suite quick: a tree whose intermediate
  # products are large is checked up to an order its reference counts cover.
  quick <- c(edf9205 = 5L, isp9602 = 6L)
  for (i in seq_len(nrow(expected))) {
    row <- expected[i, ]
    limit <- if (row$tree %in% names(quick)) quick[[row$tree]] else row$list_order_limit
    g <- as_gate_table(aralia_tree(row))
    sets <- bottomup(g, max_order = limit)
    by_order <- as.numeric(strsplit(row$by_order, ",", fixed = TRUE)[[1]])
    if (limit > 0) by_order <- by_order[seq_len(min(limit, length(by_order)))]
    got <- tabulate(lengths(strsplit(sets, "*", fixed = TRUE)), length(by_order))
    expect_identical(as.numeric(got), by_order, info = row$tree)
    expect_identical(length(sets), as.integer(sum(by_order)), info = row$tree)
    expect_false(anyDuplicated(sets) > 0, info = row$tree)
  }
})
