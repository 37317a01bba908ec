# Boolean expressions as the probability routine reads them. The routine's
# reader recurses once per level of nesting and refuses an expression nested
# thousands of levels deep, and R's own walks over an expression (all.vars,
# a recursive function) run out of C stack before that. So every walk here
# keeps an explicit stack, and an expression nested deeper than a bound is
# handed over as a block of parts, each at most that deep: the same function
# in a form the reader takes.
#
# Depth is counted as the reader counts it: parentheses add nothing, and a
# left-nested chain a + b + c (or a * b * c) is one level, read in a loop.
# The walks remember call objects by address (a call used twice is one
# object, which the reader also reads once), so an expression that shares
# its parts costs the size of its parts, not of the tree they unfold into;
# the table that does so, utils::hashtab(), is why the package needs R 4.2.

# The names in `expr` as all.vars() gives them (every symbol but the
# functions called, in order of first appearance), the names bound to parts
# (the left sides of `<-` and `=`), and the reading depth.
expression_scan <- function(expr) {
  depth_of <- utils::hashtab("address")
  names <- character()
  bound <- character()
  deepest <- 0L
  # The stack is a list that only grows, with `top` marking its end: taking
  # an element out of a list copies the list.
  stack <- list(expression_frame(expr))
  top <- 1L
  while (top > 0L) {
    frame <- stack[[top]]
    if (frame$pos <= length(frame$kids)) {
      stack[[top]]$pos <- frame$pos + 1L
      # An empty argument, as in f(, a), names nothing; held in a variable
      # it would read as a missing argument.
      if (identical(frame$kids[[frame$pos]], quote(expr = ))) next
      kid <- frame$kids[[frame$pos]]
      if (is.symbol(kid)) {
        names[length(names) + 1L] <- as.character(kid)
      } else if (is.call(kid)) {
        known <- utils::gethash(depth_of, kid)
        if (is.null(known)) {
          top <- top + 1L
          stack[[top]] <- expression_frame(kid)
        } else {
          stack[[top]]$depth <- max(frame$depth, known)
        }
      }
      next
    }
    top <- top - 1L
    x <- frame$x
    if (is_binding(x)) bound[length(bound) + 1L] <- as.character(x[[2L]])
    own <- frame$depth + frame$cost
    if (is.call(x)) utils::sethash(depth_of, x, own)
    if (top > 0L) {
      stack[[top]]$depth <- max(stack[[top]]$depth, own)
    } else {
      deepest <- own
    }
  }
  names <- unique(names)
  list(names = names[nzchar(names)], bound = unique(bound), depth = deepest)
}

# What the scan walks below `x`: the inputs it reads (a chain's operands at
# once, parentheses passed through) and what `x` adds to the depth.
expression_frame <- function(x) {
  if (!is.call(x)) return(list(x = x, kids = list(x), pos = 1L, depth = 0L, cost = 0L))
  kind <- call_kind(x)
  kids <- switch(kind, paren = list(x[[2L]]), chain = chain_operands(x), as.list(x)[-1L])
  list(x = x, kids = kids, pos = 1L, depth = 0L, cost = if (kind == "paren") 0L else 1L)
}

# How the reader takes a call: "paren" (x), "chain" a + b or a * b (the
# head of a chain), "block" { name <- value; ...; value }, or any other
# "call".
call_kind <- function(x) {
  head <- x[[1L]]
  if (!is.symbol(head)) return("call")
  switch(as.character(head),
    `(` = if (length(x) == 2L) "paren" else "call",
    `+` = , `*` = if (length(x) == 3L) "chain" else "call",
    `{` = if (is_block(x)) "block" else "call",
    "call")
}

is_paren <- function(x) is.call(x) && length(x) == 2L && identical(x[[1L]], as.name("("))

# The operands of the chain headed by `x`, left to right; parentheses around
# a link are passed through, as the reader does.
chain_operands <- function(x) {
  op <- x[[1L]]
  right <- list()
  while (is.call(x) && length(x) == 3L && identical(x[[1L]], op)) {
    # x[i] <- list(.), not x[[i]] <- .: R searches a value stored by [[<-
    # for cycles, through every call below it, shared ones again each time.
    right[length(right) + 1L] <- list(x[[3L]])
    x <- x[[2L]]
    while (is_paren(x)) x <- x[[2L]]
  }
  c(list(x), rev(right))
}

# The event names of an expression: its variables other than the names that
# a block binds to parts of it.
expression_events <- function(expr, scan = expression_scan(expr)) {
  setdiff(scan$names, scan$bound)
}

# `expr` itself when the reader takes it as it is (nested at most
# `max_depth` levels), otherwise the same function as one block whose
# statements bind its deep parts to new names (none of the names in
# `taken`). The statements come in the order in which the reader would have
# finished reading each part, blocks written inside the expression are
# merged into that one block, and a call object used twice is bound once:
# names then resolve as they would have in the expression as written.
readable_expression <- function(expr, scan = expression_scan(expr), max_depth = 64L) {
  if (scan$depth <= max_depth) return(expr)
  flatten_expression(expr, scan, max_depth)
}

flatten_expression <- function(expr, scan, max_depth) {
  done <- utils::hashtab("address")
  statements <- list()
  taken <- c(scan$names, scan$bound)
  n_names <- 0L
  new_name <- function() {
    repeat {
      n_names <<- n_names + 1L
      name <- paste0(".part", n_names)
      if (!name %in% taken) return(as.name(name))
    }
  }
  # A name that a block binds only later in the reading is no event and not
  # yet bound where it is read, which makes the reading fail; moved after the
  # binding it would be read as the part bound. It becomes a name bound
  # nowhere, which fails as it would have.
  bound_now <- character()
  # Finished parts wait on a value stack until the call they belong to is
  # finished; frames and values are appended in place, never removed.
  values <- list()
  depths <- integer()
  n_values <- 0L
  stack <- list(flatten_frame(expr))
  top <- 1L
  result <- NULL
  while (top > 0L) {
    frame <- stack[[top]]
    if (frame$pos <= length(frame$kids)) {
      stack[[top]]$pos <- frame$pos + 1L
      # An empty argument, as in f(, a), fails the reading wherever it is;
      # so does a name bound nowhere, which stands for it.
      kid <- if (identical(frame$kids[[frame$pos]], quote(expr = ))) new_name() else
        frame$kids[[frame$pos]]
      made <- if (is.call(kid)) utils::gethash(done, kid)
      if (is.call(kid) && is.null(made)) {
        top <- top + 1L
        stack[[top]] <- flatten_frame(kid)
        next
      }
      if (is.null(made)) {
        if (is.symbol(kid) && as.character(kid) %in% scan$bound &&
            !as.character(kid) %in% bound_now) {
          kid <- new_name()
        }
        made <- list(value = kid, depth = 0L)
      }
    } else {
      top <- top - 1L
      n_kids <- if (frame$kind == "block") 1L else length(frame$kids)
      taken_values <- seq_len(n_kids) + n_values - n_kids
      made <- flatten_finish(frame, values[taken_values], max(0L, depths[taken_values]))
      n_values <- n_values - n_kids
      if (made$depth > max_depth) {
        name <- new_name()
        statements[[length(statements) + 1L]] <- call("<-", name, made$value)
        made <- list(value = name, depth = 0L)
      }
      # A block binds its names each time it is read: it is not remembered,
      # so that a block read twice binds twice, as it would have.
      if (frame$kind != "block") utils::sethash(done, frame$x, made)
      if (top == 0L) {
        result <- made$value
        break
      }
    }
    # The value of a block's statement becomes a statement of the one block
    # at once, where the reader would have bound it; any other part waits
    # for its call.
    parent <- stack[[top]]
    i <- parent$pos - 1L
    if (parent$kind == "block" && i < length(parent$kids)) {
      name <- parent$x[[i + 1L]][[2L]]
      statements[[length(statements) + 1L]] <- call("<-", name, made$value)
      bound_now[length(bound_now) + 1L] <- as.character(name)
    } else {
      n_values <- n_values + 1L
      values[n_values] <- list(made$value)
      depths[n_values] <- made$depth
    }
  }
  as.call(c(list(as.name("{")), statements, list(result)))
}

# A call of the expression, being rewritten, with its inputs in the order
# the reader reads them: a chain from the right, a block's statements'
# values and then its value.
flatten_frame <- function(x) {
  kind <- call_kind(x)
  kids <- switch(kind,
    paren = list(x[[2L]]),
    chain = rev(chain_operands(x)),
    block = c(lapply(as.list(x)[-c(1L, length(x))], `[[`, 3L), list(x[[length(x)]])),
    call = as.list(x)[-1L])
  list(x = x, kind = kind, kids = kids, pos = 1L)
}

# The rewritten call from the rewritten forms of its inputs (`made`, in the
# frame's order) and the depth of the deepest.
flatten_finish <- function(frame, made, depth) {
  switch(frame$kind,
    paren = , block = list(value = made[[1L]], depth = depth),
    chain = list(value = chain_call(as.character(frame$x[[1L]]), rev(made), NULL),
                 depth = depth + 1L),
    call = list(value = as.call(c(list(frame$x[[1L]]), made)), depth = depth + 1L))
}

# A block the reader takes: statements `name <- value` (or `=`), then the
# value. Any other block is left as a call, which the reader refuses.
is_block <- function(x) {
  is.call(x) && identical(x[[1L]], as.name("{")) && length(x) >= 2L &&
    all(vapply(as.list(x)[-c(1L, length(x))], is_binding, NA))
}

is_binding <- function(s) {
  is.call(s) && length(s) == 3L && is.symbol(s[[2L]]) &&
    (identical(s[[1L]], as.name("<-")) || identical(s[[1L]], as.name("=")))
}
