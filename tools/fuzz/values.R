# Random values for the fuzz check: draws, names that are odd in one way or
# another, and mutations that change a value's type, length or content.

pick <- function(x) x[[sample.int(length(x), 1L)]]
coin <- function(p = 0.5) stats::runif(1L) < p

# Names a user may write, and names that are each odd in one way: empty,
# blank, holding a separator or an operator, R keywords and operators,
# names the package makes for its own nodes, non-ASCII, very long.
odd_names <- c("", " ", "a b", "G, tank", "x;y", "x*y", "a+b", "NA", "TRUE", "T", "F",
               "not", "vote", "xor", "if", "function", ".part1", "G1[1]", "TOP[1]", "TOP[1]'",
               "1abc", "\u00fc\u00df", "`", "a\"b", "<x>", "&amp;", strrep("n", 300), "e1 ",
               "Inf", "...", "..1", "\\")

fuzz_name <- function(prefix, n, p_odd = 0.05) {
  if (coin(p_odd)) pick(odd_names) else paste0(prefix, sample.int(n, 1L))
}

# Values that break assumptions: missing, infinite, negative, huge, of
# another type or shape.
odd_values <- list(
  NULL, NA, NA_integer_, NA_real_, NA_character_, NaN, Inf, -Inf, -1, 0, 0.5, 1, 2, 1e10,
  .Machine$integer.max, -.Machine$integer.max, 2^31, 1.5, -0.5, "1", "a", TRUE, FALSE,
  list(1), list(), character(0), integer(0), numeric(0), logical(0), c(1, 2), 1:3,
  quote(x), quote(a + b), quote(f(, a)), function() 1, factor("a"), matrix(1:4, 2), 3 + 1i, as.raw(1),
  new.env(), data.frame(a = 1), as.Date("2020-01-01")
)

odd_value <- function() pick(odd_values)

# A value like `x` but changed in one way.
mutate_value <- function(x) {
  how <- sample.int(9L, 1L)
  n <- length(x)
  switch(how,
    odd_value(),
    if (is.atomic(x) && n > 0L) { x[sample.int(n, 1L)] <- NA; x } else odd_value(),
    if (n > 0L) x[-sample.int(n, 1L)] else x,
    if (n > 0L && !is.function(x)) c(x, x[sample.int(n, 1L)]) else x,
    if (n > 0L && (is.atomic(x) || is.list(x))) x[0L] else odd_value(),
    tryCatch(as.character(x), error = function(e) odd_value()),
    tryCatch(suppressWarnings(as.double(x)), error = function(e) odd_value()),
    if (is.numeric(x) && n > 0L) { i <- sample.int(n, 1L); x[i] <- pick(list(-x[i], x[i] * 1e9, x[i] + 1, 0, .Machine$integer.max)); x } else odd_value(),
    if (is.atomic(x)) as.list(x) else odd_value())
}

# Mutates `k` randomly chosen entries of the list `args` (none when k = 0).
mutate_args <- function(args, k) {
  for (i in sample.int(length(args), min(k, length(args)))) {
    value <- mutate_value(args[[i]])
    if (is.null(value)) args[i] <- list(NULL) else args[[i]] <- value
  }
  args
}
