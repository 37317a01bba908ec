# Cases for the user functions. A case is list(target, level, fn, args): the
# child calls fn (a function of child.R or of the package) with args. Tree
# cases build a tree and run analyses on it with random (sometimes odd)
# arguments, then cross-check what came out.

user_targets <- list(
  fault_tree = function() {
    gates <- random_gates()
    # Half the formulas are written as drawn, so that the oracle can read
    # the tree's truth from the drawn gates.
    exact <- coin(0.5)
    build <- if (coin(0.75)) {
      list(fn = "fault_tree", args = c(gates_formulas(gates, if (exact) 0 else 0.05),
                                       tree_options(gates)))
    } else {
      list(fn = "fault_tree", args = c(list(gates_data_frame(gates)), tree_options(gates)))
    }
    if (exact && build$fn == "fault_tree" && is.null(build$args[["top"]]) &&
        is.null(build$args[["house"]]) && !is.data.frame(build$args[[1L]])) {
      build$gates <- gates
    }
    tree_case("fault_tree", build)
  },
  read_mef = function() {
    gates <- random_gates(kinds = c("or", "and", "atleast", "not", "xor"))
    text <- gates_mef(gates)
    if (coin(0.8)) text <- mutate_mef(text)
    tree_case("read_mef", list(fn = "read_mef", text = text,
                               top = if (coin(0.1)) pick(list("G1", "G2", "nope", NA, 1))))
  },
  analyses = function() {
    gates <- random_gates()
    tree_case("analyses", list(fn = "fault_tree", args = gates_formulas(gates, 0), gates = gates),
              n_analyses = 6L)
  },
  probability = function() {
    gates <- random_gates(kinds = c("or", "and", "atleast", "not", "xor"))
    expr <- gates_expression(gates)
    events <- all.vars(expr)
    x <- switch(sample.int(5L, 1L), expr, call("~", expr),
                paste(deparse(expr, width.cutoff = 500L), collapse = " "),
                as.expression(expr), mutate_value(expr))
    list(target = "probability", level = "user", fn = "fuzz_probability",
         args = list(x = x, p = random_p_argument(events), method = pick(c("split", "table")),
                     max_splits = odd_limit(1e6), max_nodes = odd_limit(1e7)))
  },
  absorb = function() {
    sets <- replicate(sample(0:12, 1L), sample(letters[1:6], sample(0:4, 1L), replace = TRUE),
                      simplify = FALSE)
    if (coin(0.3)) sets <- vapply(sets, paste, "", collapse = "*")
    if (coin(0.2)) sets <- mutate_value(sets)
    list(target = "absorb", level = "user", fn = "fuzz_absorb",
         args = list(sets = sets, max_memory = if (coin(0.2)) odd_limit(64) else 2^30))
  },
  corrupted_tree = function() {
    list(target = "corrupted_tree", level = "user", fn = "fuzz_corrupted_tree",
         args = list(formulas = gates_formulas(random_gates(), 0), seed = sample.int(1e6, 1L)))
  }
)

tree_case <- function(target, build, n_analyses = sample(1:3, 1L)) {
  list(target = target, level = "user", fn = "fuzz_tree",
       args = list(build = build, analyses = replicate(n_analyses, random_analysis(),
                                                       simplify = FALSE)))
}

# top, probabilities and house for fault_tree(), each now and then.
tree_options <- function(gates) {
  events <- unique(unlist(lapply(gates, `[[`, "inputs")))
  events <- events[!startsWith(events, "G")]
  options <- list()
  if (coin(0.2)) options$top <- pick(list("G1", "G2", "e1", NA, 1, c("G1", "G2")))
  if (coin(0.3)) options$probabilities <- random_probabilities(events)
  if (coin(0.1) && length(events)) {
    options$house <- stats::setNames(coin(), pick(list(events[1L], "nowhere", NA)))
  }
  options
}

# One analysis of a tree with its arguments; the tree is added in the child.
random_analysis <- function() {
  switch(sample.int(7L, 1L),
    list(fn = "cut_sets", args = list(method = pick(c("auto", "bdd", "bottom-up", "mocus")),
                                      max_order = odd_order(), max_sets = odd_limit(1e5),
                                      max_nodes = odd_limit(1e6))),
    list(fn = "cut_set_counts", args = list(max_order = odd_order(), max_nodes = odd_limit(1e6))),
    list(fn = "probability", args = list(p = NULL, method = pick(c("auto", "split", "table")),
                                         max_splits = odd_limit(1e5), max_nodes = odd_limit(1e6))),
    list(fn = "is_coherent", args = list()),
    list(fn = "print", args = list()),
    list(fn = "summary", args = list()),
    list(fn = "as.data.frame", args = list()))
}

odd_order <- function() {
  if (coin(0.8)) pick(list(Inf, 1, 2, 3, 5)) else pick(list(0, -1, 1.5, NA, "2", 1e6, Inf, c(1, 2)))
}

odd_limit <- function(usual) if (coin(0.85)) usual else odd_value()

# p for probability(): a named vector, a matrix or a data frame of cases.
random_p_argument <- function(events) {
  p <- stats::setNames(stats::runif(length(events)), events)
  p <- switch(sample.int(3L, 1L), p,
              matrix(stats::runif(2L * length(p)), 2L, dimnames = list(NULL, names(p))),
              as.data.frame(as.list(p)))
  if (coin(0.2)) p <- mutate_value(p)
  p
}

# The gates as one expression: { Gn <- ...; ...; G1 }, in the probability
# grammar (and, or, vote, not, xor of two).
gates_expression <- function(gates) {
  text <- function(g) {
    inputs <- g$inputs
    switch(g$kind,
      and = paste(inputs, collapse = " * "),
      atleast = sprintf("vote(%d, %s)", g$k, paste(inputs, collapse = ", ")),
      not = sprintf("not(%s)", inputs[1L]),
      xor = sprintf("xor(%s, %s)", inputs[1L], inputs[2L]),
      paste(inputs, collapse = " + "))
  }
  bindings <- vapply(rev(gates[-1L]), function(g) paste(g$name, "<-", text(g)), "")
  str2lang(paste0("{", paste(c(bindings, text(gates[[1L]])), collapse = "; "), "}"))
}
