dd_cutsets <- function(g, max_order = 0L, max_sets = 1e9, max_nodes = 1e7,
                       counts_only = FALSE) {
  routine_cutsets_dd(g$type, g$child, g$child_begin, g$child_end,
        g$child_is_gate, g$order, g$event_names, as.integer(max_order), as.numeric(max_sets),
        as.numeric(max_nodes), counts_only)
}

# A gate table from rows list(type, children); a child is an event index
# (0-based) or a gate row written as gate(i). Rows are evaluated in the order
# given, the last one is the top.
gate <- function(i) structure(as.integer(i), class = "gate_ref")
rows_table <- function(rows, n_events) {
  children <- lapply(rows, function(r) unlist(lapply(r[[2]], as.integer)))
  is_gate <- lapply(rows, function(r) vapply(r[[2]], inherits, TRUE, "gate_ref"))
  ends <- cumsum(lengths(children))
  list(type = vapply(rows, function(r) if (r[[1]] == "or") 1L else 2L, 1L),
       child = as.integer(unlist(children)),
       child_begin = as.integer(ends - lengths(children)),
       child_end = as.integer(ends),
       child_is_gate = as.logical(unlist(is_gate)),
       order = seq_along(rows) - 1L,
       event_names = paste0("e", seq_len(n_events)),
       gate_names = paste0("g", seq_along(rows)))
}

# The minimal cut sets by MOCUS and absorption in plain R, written as the
# routines write them: by size, then by event numbers.
reference_cut_sets <- function(g, max_order = 0L) {
  n_events <- length(g$event_names)
  gate_ids <- n_events + seq_along(g$type)
  ids <- ifelse(g$child_is_gate, n_events + g$child + 1L, g$child + 1L)
  sets <- routine_mocus(gate_ids, as.integer(g$type == 1L),
                as.integer(ids), g$child_begin, g$child_end,
                gate_ids[utils::tail(g$order, 1L) + 1L])
  sets <- unique(lapply(sets, sort))
  keep <- vapply(seq_along(sets), function(i) {
    !any(vapply(seq_along(sets), function(j) {
      j != i && length(sets[[j]]) < length(sets[[i]]) && all(sets[[j]] %in% sets[[i]])
    }, TRUE))
  }, TRUE)
  sets <- sets[keep]
  if (max_order > 0) sets <- sets[lengths(sets) <= max_order]
  key <- vapply(sets, function(s) paste(sprintf("%04d", c(length(s), s)), collapse = " "), "")
  vapply(sets[order(key)], function(s) paste(g$event_names[s], collapse = "*"), "")
}

random_table <- function(n_events, n_gates) {
  rows <- list()
  for (i in seq_len(n_gates)) {
    n_children <- sample(0:4, 1, prob = c(0.05, 0.15, 0.4, 0.25, 0.15))
    children <- lapply(seq_len(n_children), function(j) {
      if (i > 1 && runif(1) < 0.4) gate(sample(i - 1, 1) - 1L) else sample(n_events, 1) - 1L
    })
    rows[[i]] <- list(sample(c("or", "and"), 1), children)
  }
  rows_table(rows, n_events)
}

counts_of <- function(strings) {
  sizes <- lengths(strsplit(strings, "*", fixed = TRUE))
  tab <- table(sizes)
  list(order = as.integer(names(tab)), n = as.numeric(tab))
}

test_that("constant tops", {
  never <- rows_table(list(list("or", list())), 2)
  expect_identical(dd_cutsets(never, counts_only = TRUE), list(order = integer(), n = numeric()))
  expect_identical(dd_cutsets(never), character())
  expect_identical(dd_cutsets(never, max_sets = -1), list(status = "too many sets", total = 0))
  always <- rows_table(list(list("and", list())), 2)
  expect_identical(dd_cutsets(always, counts_only = TRUE), list(order = 0L, n = 1))
  expect_identical(dd_cutsets(always), "")
})

test_that("limits: order, sets and nodes", {
  g <- rows_table(list(list("and", list(3L, 4L, 5L)), list("and", list(1L, 2L)),
                       list("or", list(0L, gate(1), gate(0), 6L))), 7)
  expect_identical(dd_cutsets(g), c("e1", "e7", "e2*e3", "e4*e5*e6"))
  expect_identical(dd_cutsets(g, max_order = 2), c("e1", "e7", "e2*e3"))
  expect_identical(dd_cutsets(g, max_order = 2, counts_only = TRUE),
                   list(order = 1:2, n = c(2, 1)))
  expect_identical(dd_cutsets(g, counts_only = TRUE), list(order = 1:3, n = c(2, 1, 1)))
  expect_identical(dd_cutsets(g, max_sets = 4), dd_cutsets(g))
  expect_identical(dd_cutsets(g, max_sets = 3), list(status = "too many sets", total = 4))
  expect_identical(dd_cutsets(g, max_order = 2, max_sets = 2),
                   list(status = "too many sets", total = 3))
  # max_sets plays no part in counting.
  expect_identical(dd_cutsets(g, max_sets = 0, counts_only = TRUE)$n, c(2, 1, 1))
  for (nodes in list(3, 0, -1, NaN, NA_real_)) {
    expect_identical(dd_cutsets(g, max_nodes = nodes), list(status = "too many nodes"))
  }
  expect_identical(dd_cutsets(g, max_nodes = Inf), dd_cutsets(g))
})

test_that("results carry only their names", {
  g <- rows_table(list(list("or", list(0L, 1L))), 2)
  for (res in list(dd_cutsets(g), dd_cutsets(g, counts_only = TRUE),
                   dd_cutsets(g, max_sets = 1), dd_cutsets(g, max_nodes = 3))) {
    expect_length(setdiff(names(attributes(res)), "names"), 0)
  }
})

test_that("a malformed gate table is an error naming the routine", {
  g <- rows_table(list(list("or", list(0L, 1L)), list("and", list(gate(0), 2L))), 3)
  bad <- list(
    modifyList(g, list(order = integer())),
    modifyList(g, list(order = c(1L, 0L))),
    modifyList(g, list(order = c(0L, 5L))),
    modifyList(g, list(child = c(0L, 1L, 0L, 9L))),
    modifyList(g, list(child_end = c(2L, 9L))),
    modifyList(g, list(child_begin = 0L)),
    modifyList(g, list(child_is_gate = c(FALSE, FALSE, NA, FALSE))),
    modifyList(g, list(child = c(0L, 1L, 1L, 2L)))
  )
  for (b in bad) expect_error(dd_cutsets(b), "^cutsets_dd_cpp\\(\\): ")
  expect_identical(dd_cutsets(g), c("e1*e3", "e2*e3"))
})

test_that("random trees: the same sets as bottom-up and MOCUS, in the same order", {
  set.seed(42)
  for (round in 1:60) {
    n_events <- sample(2:9, 1)
    g <- random_table(n_events, sample(1:9, 1))
    for (max_order in c(0L, 2L)) {
      expected <- routine_cutsets_bottomup(g$type, g$child, g$child_begin,
                        g$child_end, g$child_is_gate, g$order, g$event_names, g$gate_names,
                        max_order, 1e9)
      expect_identical(reference_cut_sets(g, max_order), expected)
      got <- dd_cutsets(g, max_order = max_order)
      expect_identical(got, expected)
      # A small node limit forces collections between gates.
      small <- dd_cutsets(g, max_order = max_order, max_nodes = 40)
      if (!is.list(small)) expect_identical(small, expected)
      counts <- dd_cutsets(g, max_order = max_order, counts_only = TRUE)
      if (length(got) == 0) {
        expect_identical(counts, list(order = integer(), n = numeric()))
      } else if (identical(got, "")) {
        expect_identical(counts, list(order = 0L, n = 1))
      } else {
        expect_identical(counts, counts_of(got))
      }
      if (length(got) > 0) {
        expect_identical(dd_cutsets(g, max_order = max_order, max_sets = length(got) - 1),
                         list(status = "too many sets", total = sum(counts$n)))
      }
    }
  }
})

test_that("the real trees give the reference counts and listings", {
  dir <- aralia_dir()
  expected <- utils::read.delim(file.path(dir, "expected.tsv"), stringsAsFactors = FALSE)
  expected <- expected[as.logical(expected$coherent), ]
  for (i in seq_len(nrow(expected))) {
    row <- expected[i, ]
    g <- as_gate_table(read_mef(file.path(dir, row$tree_file), undefined = "basic-event"))
    by_order <- as.numeric(strsplit(row$by_order, ",")[[1]])
    counts <- dd_cutsets(g, max_order = row$order_limit, max_nodes = 1e8, counts_only = TRUE)
    expect_identical(counts$order, which(by_order > 0), label = row$tree)
    expect_identical(counts$n, by_order[by_order > 0], label = row$tree)
    expect_identical(sum(counts$n), as.numeric(row$n_mcs), label = row$tree)

    listed <- dd_cutsets(g, max_order = row$list_order_limit, max_sets = 2e6, max_nodes = 1e8)
    expect_type(listed, "character")
    expect_identical(length(listed), as.integer(row$n_list), label = row$tree)
    sizes <- lengths(strsplit(listed, "*", fixed = TRUE))
    expect_false(is.unsorted(sizes), label = row$tree)
    expect_identical(as.numeric(tabulate(sizes, length(by_order))),
                     if (row$list_order_limit > 0) {
                       replace(by_order, seq_along(by_order) > row$list_order_limit, 0)
                     } else {
                       by_order
                     },
                     label = row$tree)
    expect_false(anyDuplicated(listed) > 0, label = row$tree)
  }
})
