# Each limit, reached on purpose: the condition's class, its message (which
# limit, the engine's figures, what to change) and its fields.
expect_limit <- function(expr, status, argument, patterns) {
  condition <- tryCatch(expr, brackmoor_limit = function(e) e)
  expect_s3_class(condition, c("brackmoor_limit", "brackmoor_error", "error"))
  expect_identical(condition$status, status)
  expect_identical(condition$argument, argument)
  for (pattern in patterns) expect_match(conditionMessage(condition), pattern)
  condition
}

limit_tree <- function() fault_tree(TOP ~ G1 * G2, G1 ~ a + b + c, G2 ~ d + e + f)

test_that("bottom-up listing: the set limit names the gate", {
  tree <- limit_tree()
  e <- expect_limit(cut_sets(tree, method = "bottom-up", max_sets = 4), "too many sets",
                    "max_sets", c("^cut_sets\\(\\): too many sets", "gate \"TOP\"",
                                  "limit of 4 sets", "Raise max_sets"))
  expect_identical(e$gate, "TOP")
  expect_identical(e$limit, 4)
  expect_identical(e$value, 4)
})

test_that("diagram listing and counting: the set and node limits", {
  tree <- limit_tree()
  e <- expect_limit(cut_sets(tree, max_sets = 8.5), "too many sets", "max_sets",
                    c("9 minimal cut sets to list", "max_sets = 8.5", "cut_set_counts\\(\\)"))
  expect_identical(e$total, 9)
  expect_length(cut_sets(tree, max_sets = 9), 9)
  e <- expect_limit(cut_sets(tree, method = "bdd", max_nodes = 3), "too many nodes", "max_nodes",
                    c("decision diagram reached max_nodes = 3", "Raise max_nodes"))
  expect_identical(e$value, 3)
  expect_limit(cut_set_counts(tree, method = "bdd", max_nodes = 3), "too many nodes", "max_nodes",
               "^cut_set_counts\\(\\): too many nodes")
})

test_that("the top-down expansion is refused before it starts when too large", {
  tree <- fault_tree(TOP ~ G1 * G2 * G3, G1 ~ a + b + c, G2 ~ d + e + f, G3 ~ a + g)
  e <- expect_limit(cut_sets(tree, method = "mocus", max_sets = 17), "too many sets",
                    "max_sets", c("expansion would produce 18 cut sets", "method = \"bdd\""))
  expect_identical(e$sets, 18)
  expect_length(cut_sets(tree, method = "mocus", max_sets = 18), 9)
})

test_that("probability: the split and node limits", {
  p <- c(a = 0.1, b = 0.2, c = 0.3)
  e <- expect_limit(probability(quote(a * b + a * c + b * c), p, method = "split",
                                max_splits = 0),
                    "too many splits", "max_splits",
                    c("^probability\\(\\): too many splits", "Shannon splits reached 1,",
                      "max_splits = 0", "method = \"table\""))
  expect_identical(e$splits, 1L)
  e <- expect_limit(probability(quote(a * b + c), p, method = "table", max_nodes = 2),
                    "too many nodes", "max_nodes",
                    c("max_nodes = 2", "method = \"split\""))
  expect_identical(e$nodes, 0L)
})

test_that("inputs that once ran without end finish, with the results of their tame forms", {
  # The largest max_order equals no order limit (it once met the engine's
  # "no set" marker and never ended).
  tree <- fault_tree(TOP ~ a * b + c)
  for (method in cut_set_methods) {
    expect_identical(as.character(cut_sets(tree, method = method,
                                           max_order = .Machine$integer.max)),
                     c("c", "a*b"))
  }
  expect_identical(cut_set_counts(tree, max_order = .Machine$integer.max),
                   cut_set_counts(tree))
  # Splitting a 2-out-of-30,000 gate (its operands were once grouped pair by
  # pair, unpolled).
  n <- 30000
  p <- stats::setNames(rep(1e-5, n), paste0("e", seq_len(n)))
  expr <- as.call(c(list(as.name("vote"), 2), lapply(names(p), as.name)))
  expect_equal(probability(expr, p, method = "split"),
               1 - (1 - 1e-5)^n - n * 1e-5 * (1 - 1e-5)^(n - 1), tolerance = 1e-9)
})

test_that("each limit bounds the memory an engine takes", {
  # Peak resident memory of a child process against the size of the limit:
  # a diagram node takes at most 64 bytes (tables and their hash and memo
  # arrays), a set of the bottom-up engine over 40 events at most 128, a
  # split of the exact probability at most 1,000 (its memo of subproblems).
  cases <- list(
    list(long_inputs$pairs_tree, "cut_sets(tree, method = 'bdd', max_nodes = 1e6)", 1e6 * 64),
    list(long_inputs$pairs_tree, "cut_set_counts(tree, method = 'bdd', max_nodes = 1e6)", 1e6 * 64),
    list(long_inputs$sums, "probability(expr, p, method = 'table', max_nodes = 1e6)", 1e6 * 64),
    list(long_inputs$vote_tree, "cut_sets(tree, method = 'bottom-up', max_sets = 3e5)", 3e5 * 128),
    list(long_inputs$vote_tree, "cut_sets(tree, method = 'bdd', max_sets = 1e6)", 0),
    list(long_inputs$sums, "probability(expr, p, method = 'split', max_splits = 5e4)", 5e4 * 1000)
  )
  for (case in cases) {
    out <- run_in_child(c(rss_code, case[[1]], "invisible(gc()); before <- rss_mb()",
                          sprintf("e <- tryCatch(%s, brackmoor_limit = function(e) e)", case[[2]]),
                          "cat(class(e)[1], rss_mb('VmHWM') - before, '\\n')"),
                        memory_mb = 3000, time_limit = 300)
    got <- strsplit(out, " ")[[1]]
    expect_identical(got[1], "brackmoor_limit", info = paste(case[[2]], out))
    expect_lte(as.numeric(got[2]), case[[3]] / 2^20 + 20, label = case[[2]])
  }
})

test_that("an engine out of memory is a limit reached, not a raw C++ error", {
  # 137,846,528,820 minimal cut sets, asked for without a set limit.
  out <- run_in_child(c(
    long_inputs$vote_tree,
    "e <- tryCatch(cut_sets(tree, max_sets = Inf), error = function(e) e)",
    "cat(class(e)[1:2], e$status, '\\n')",
    "cat(grepl('^out of memory: .*Set lower limits', conditionMessage(e)), '\\n')"),
    memory_mb = 2000)
  expect_identical(out, c("brackmoor_limit brackmoor_error out of memory", "TRUE"))
})
