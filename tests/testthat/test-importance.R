# Every measure by enumeration: P(top), and P(top) with each event's state
# fixed, from the truth table of the random tree.
brute_importance <- function(gates, p) {
  top <- brute_probability(gates, p)
  conditioned <- function(value) vapply(names(p), function(e) {
    q <- p
    q[[e]] <- value
    brute_probability(gates, q)
  }, 0)
  failed <- conditioned(1)
  working <- conditioned(0)
  data.frame(event = names(p), p = unname(p), birnbaum = unname(failed - working),
             criticality = unname((failed - working) * p / top),
             fussell_vesely = unname((top - working) / top),
             diagnosis = unname(p * failed / top), raw = unname(failed / top),
             rrw = unname(top / working), stringsAsFactors = FALSE)
}

test_that("every measure matches enumeration on random trees, coherent and not", {
  set.seed(16)
  kinds <- list(coherent = c("and", "or", "vote"),
                not_coherent = c("and", "or", "vote", "not", "xor"))
  for (kind in names(kinds)) {
    for (i in 1:15) {
      gates <- random_gates(sample(3:7, 1), sample(2:6, 1), kinds = kinds[[kind]])
      tree <- gates_tree(gates)
      p <- stats::setNames(stats::runif(length(tree$events), 0.05, 0.95), tree$events)
      for (engine in c("split", "table")) {
        got <- as.data.frame(importance(tree, p, method = engine))
        expected <- brute_importance(gates, p)
        got <- got[match(expected$event, got$event), ]
        rownames(got) <- NULL
        expect_equal(got, expected, tolerance = 1e-10, info = paste(kind, i, engine))
      }
    }
  }
})

test_that("the table is sorted by Fussell-Vesely and carries P(top)", {
  tree <- fault_tree(TOP ~ a * b + c, probabilities = c(a = 0.1, b = 0.2, c = 0.01))
  imp <- importance(tree)
  expect_s3_class(imp, "importance")
  # a and b tie on Fussell-Vesely; a, the likelier partner, has the larger Birnbaum.
  expect_identical(imp$event, c("a", "b", "c"))
  expect_equal(attr(imp, "probability"), without_method(probability(tree)))
  expect_identical(names(imp), c("event", "p", "birnbaum", "criticality", "fussell_vesely",
                                 "diagnosis", "raw", "rrw"))
  # Subsets keep what they are the importance of.
  expect_identical(attr(head(imp, 1), "top"), "TOP")
  expect_output(print(imp), "3 basic events of \"TOP\", P\\(top\\) = 0.02")
})

test_that("division by zero gives Inf or NA with a note, never an error", {
  # The top needs a: with a working it cannot occur, so rrw is Inf.
  needs_a <- importance(fault_tree(TOP ~ a * (b + c)), c(a = 0.5, b = 0.1, c = 0.2))
  expect_identical(needs_a$rrw[needs_a$event == "a"], Inf)
  expect_match(attr(needs_a, "notes"), "P\\(top \\| working\\) is 0 for a")
  # P(top) = 0: the measures relative to it are undefined.
  impossible <- importance(fault_tree(TOP ~ a * b), c(a = 0, b = 0))
  expect_true(all(is.na(impossible$fussell_vesely)))
  expect_true(all(is.na(impossible$rrw)))
  expect_identical(impossible$raw, c(NA_real_, NA_real_))
  expect_match(attr(impossible, "notes")[1], "P\\(top\\) is 0")
  expect_output(print(impossible), "Note: P\\(top\\) is 0")
})

test_that("house events are switched per call, and p overrides the model", {
  tree <- fault_tree(TOP ~ a * h + b, house = c(h = FALSE),
                     probabilities = c(a = 0.1, b = 0.2))
  off <- importance(tree)
  expect_identical(off$birnbaum[off$event == "a"], 0)
  on <- importance(tree, house = c(h = TRUE))
  expect_equal(on$birnbaum[on$event == "a"], 0.8)
  changed <- importance(tree, c(b = 0.5), house = c(h = TRUE))
  expect_equal(changed$birnbaum[changed$event == "a"], 0.5)
  expect_error(importance(tree, data.frame(b = c(0.1, 0.2))), "holds 2 cases",
               class = "brackmoor_bad_probabilities")
  expect_error(importance(fault_tree(TOP ~ a + b)), "carries no probabilities",
               class = "brackmoor_bad_probabilities")
})

test_that("importance leaves the random-number state as it was", {
  env <- globalenv()
  saved <- if (exists(".Random.seed", envir = env)) get(".Random.seed", envir = env)
  on.exit(if (!is.null(saved)) assign(".Random.seed", saved, envir = env))
  suppressWarnings(rm(".Random.seed", envir = env))
  importance(fault_tree(TOP ~ a * b + c), c(a = 0.1, b = 0.2, c = 0.3))
  expect_false(exists(".Random.seed", envir = env))
  set.seed(3)
  before <- get(".Random.seed", envir = env)
  importance(fault_tree(TOP ~ a * b + c), c(a = 0.1, b = 0.2, c = 0.3))
  expect_identical(get(".Random.seed", envir = env), before)
})

test_that("the aralia trees: P(top) of the importance table is the reference", {
  expected <- aralia_expected()
  for (name in c("das9201", "baobab1")) {
    row <- expected[expected$tree == name, ]
    tree <- aralia_tree(row, probabilities = TRUE)
    imp <- importance(tree, method = "table")
    expect_equal(attr(imp, "probability"), row$p_exact, tolerance = 1e-9, info = name)
    expect_setequal(imp$event, tree$events)
    # Fussell-Vesely is the relative drop of P(top) with the event working:
    # check the largest against a separate probability() call.
    first <- imp$event[1]
    working <- probability(tree, stats::setNames(0, first), method = "table")
    expect_equal(imp$fussell_vesely[1], (row$p_exact - working) / row$p_exact,
                 tolerance = 1e-8, info = name)
  }
})
