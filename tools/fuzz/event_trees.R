# Random MEF models of event trees for the fuzz check, drawn as plain
# descriptions (event_tree_oracle.R quantifies them without the package)
# and written as MEF text: fault trees over basic events a, b, c (and d,
# which only the event trees use) and house events h (k only in the event
# trees); an entry tree that collects initiating frequencies and links on;
# event trees ET1 and ET2 (linked from ET1's sequences) of forks in the
# declared order, some bypassed, named branches, rules (one holding a link,
# applied in sequences), ifs on the initiating event, on states taken and
# on constants, house settings; initiating events with and without a
# frequency, two in a group. Mutations then break one rule of the format,
# for the reader to refuse.
#
# An instruction is list(type, ...): collect (formula), expression (value),
# set (house, value), if (test, then, otherwise), block (items), rule
# (name), link (tree). A formula: list(kind = "gate" | "event" | "house",
# name) or list(kind = "not" | "and" | "or", args). A test: list(kind =
# "ie", name), list(kind = "fe", name, state), list(kind = "not" | "and" |
# "or", args), list(kind = "bool", value). A branch: list(instructions,
# end), end list(type = "sequence", name), list(type = "branch", name) or
# list(type = "fork", fe, paths = list(list(state, branch))).

et_events <- c("a", "b", "c", "d")

random_event_tree_model <- function() {
  p <- stats::setNames(round(stats::runif(4L, 0.05, 0.6), 3), et_events)
  house <- c(h = coin(), k = coin())
  gates <- list(
    G1 = list(op = pick(c("or", "and")), inputs = sample(c("a", "b", "c", "h"), 2L)),
    G2 = list(op = pick(c("or", "and")), inputs = c(sample(c("a", "b", "c"), 1L), "G3")),
    G3 = list(op = pick(c("or", "and", "not")), inputs = sample(c("a", "b", "c", "h"), 2L)))
  if (gates$G3$op == "not") gates$G3$inputs <- gates$G3$inputs[1L]
  model <- list(p = p, house = house, gates = gates, rules = list(), trees = list(),
                sequences = list(), ies = list(), group = NULL)
  model$rules$R1 <- c(list(et_random_collect()), if (coin()) list(et_random_setting()))
  model$rules$R2 <- list(list(type = "block", items = list(et_random_setting(),
                                                           list(type = "rule", name = "R1"))))
  model$rules$RL <- list(list(type = "link", tree = "ET2"))
  model$trees$ET2 <- et_random_tree("ET2", c("X1", "X2"), sprintf("T%d", 1:2), character())
  model$trees$ET1 <- et_random_tree("ET1", c("F1", "F2", "F3"), c(sprintf("S%d", 1:3), "L"),
                                    c("X1", "X2"))
  for (s in c(sprintf("S%d", 1:3), "T1", "T2")) {
    model$sequences[s] <- list(if (coin(0.4)) list(et_random_instruction(c("F1", "F2", "X1")))
                               else list())
  }
  model$sequences$L <- list(if (coin()) list(type = "link", tree = "ET2") else
    list(type = "rule", name = "RL"))
  model$sequences$ON <- list(list(type = "if", test = list(kind = "ie", name = "IE2"),
                                  then = list(type = "link", tree = "ET1"),
                                  otherwise = list(type = "link", tree = "ET2")))
  # Now and then every path has the frequency 0.5, so that the analyses of
  # a sequence (which need one factor for all its paths) apply.
  same <- coin()
  model$trees$ENTRY <- list(fes = character(), branches = list(), initial = list(
    instructions = list(list(type = "if", test = list(kind = "ie", name = "IE2"),
                             then = list(type = "expression", value = if (same) 0.5 else 0.3),
                             otherwise = list(type = "expression", value = if (same) 0.5 else 0.7))),
    end = list(type = "sequence", name = "ON")))
  model$ies <- list(IE1 = list(tree = "ET1", frequency = if (same) 0.5 else
                                 round(stats::runif(1L, 0.1, 2), 3)),
                    IE2 = list(tree = "ENTRY", frequency = NULL),
                    IE5 = list(tree = "ENTRY", frequency = if (!same) 2),
                    IE3 = list(tree = NA, frequency = 0.5),
                    IE4 = list(tree = NA, frequency = if (same) 0.5))
  model$group <- list(name = "GROUP", tree = "ET1", members = c("IE3", "IE4"))
  model
}

et_random_formula <- function(depth = 0L) {
  if (depth > 1L || coin(0.6)) {
    return(switch(sample.int(4L, 1L),
      list(kind = "gate", name = pick(c("G1", "G2", "G3"))),
      list(kind = "event", name = pick(et_events)),
      list(kind = "house", name = pick(c("h", "k"))),
      list(kind = "gate", name = pick(c("G1", "G2")))))
  }
  kind <- pick(c("not", "and", "or"))
  if (kind == "not") return(list(kind = kind, args = list(et_random_formula(depth + 1L))))
  # MEF takes no formula with the same argument twice.
  repeat {
    args <- replicate(2L, et_random_formula(depth + 1L), simplify = FALSE)
    if (!identical(args[[1L]], args[[2L]]) ||
        !args[[1L]]$kind %in% c("gate", "event", "house")) break
  }
  list(kind = kind, args = args)
}

# The basic events that the paths of `model` may use (through its gates).
et_used_events <- function(model) {
  names <- character()
  add <- function(f) {
    if (f$kind %in% c("gate", "event")) names <<- c(names, f$name)
    for (a in f$args) add(a)
  }
  visit <- function(ins) {
    if (ins$type == "collect") add(ins$formula)
    for (x in c(list(ins$then, ins$otherwise), ins$items)) if (!is.null(x)) visit(x)
  }
  branch <- function(b) {
    for (ins in b$instructions) visit(ins)
    if (b$end$type == "fork") for (p in b$end$paths) branch(p$branch)
  }
  for (tree in model$trees) {
    branch(tree$initial)
    for (b in tree$branches) branch(b)
  }
  for (ins in unlist(c(model$rules, model$sequences), recursive = FALSE)) visit(ins)
  repeat {
    more <- unique(c(names, unlist(lapply(model$gates[intersect(names, names(model$gates))],
                                          `[[`, "inputs"))))
    if (length(more) == length(unique(names))) break
    names <- more
  }
  intersect(et_events, names)
}

et_random_collect <- function() list(type = "collect", formula = et_random_formula())
et_random_setting <- function() list(type = "set", house = pick(c("h", "k")), value = coin())

et_random_test <- function(fes, depth = 0L) {
  if (depth > 1L || coin(0.7)) {
    return(switch(sample.int(3L, 1L),
      list(kind = "ie", name = pick(c("IE1", "IE2", "IE3", "IE4", "IE5"))),
      if (length(fes)) list(kind = "fe", name = pick(fes), state = pick(c("success", "failure", "w")))
      else list(kind = "bool", value = coin()),
      list(kind = "bool", value = coin())))
  }
  kind <- pick(c("not", "and", "or"))
  n <- if (kind == "not") 1L else 2L
  list(kind = kind, args = replicate(n, et_random_test(fes, depth + 1L), simplify = FALSE))
}

# A formula-collecting instruction for a branch or sequence; `fes` may be
# tested.
et_random_instruction <- function(fes, depth = 0L) {
  if (depth > 1L) return(et_random_collect())
  switch(sample.int(6L, 1L),
    et_random_collect(), et_random_collect(), et_random_setting(),
    list(type = "rule", name = pick(c("R1", "R2"))),
    list(type = "if", test = et_random_test(fes), then = et_random_instruction(fes, depth + 1L),
         otherwise = if (coin()) et_random_instruction(fes, depth + 1L)),
    list(type = "block", items = replicate(sample(1:2, 1L), et_random_instruction(fes, depth + 1L),
                                           simplify = FALSE)))
}

# An event tree forking on `fes` in order, ending in `ends`; `tested` are
# functional events of other trees its ifs may test.
et_random_tree <- function(name, fes, ends, tested) {
  # Named branch B forks first on fes[from] (or ends at once); it may stand
  # where no fork at or after fes[from] was taken yet.
  from <- sample.int(length(fes), 1L)
  grow <- function(next_fe, forked, reuse) {
    instructions <- replicate(sample(0:1, 1L), et_random_instruction(c(forked, tested)),
                              simplify = FALSE)
    left <- if (next_fe <= length(fes)) seq.int(next_fe, length(fes)) else integer()
    if (reuse && next_fe <= from && coin(0.3)) {
      return(list(instructions = instructions, end = list(type = "branch", name = "B")))
    }
    if (length(left) == 0L || coin(0.2)) {
      return(list(instructions = instructions, end = list(type = "sequence", name = pick(ends))))
    }
    at <- if (length(left) > 1L && coin(0.3)) left[2L] else left[1L]  # a bypass, now and then
    fe <- fes[at]
    states <- if (coin(0.15)) c("success", "failure", "w") else c("success", "failure")
    paths <- lapply(states, function(state) {
      b <- grow(at + 1L, c(forked, fe), reuse)
      # The usual: success asks the negation of the functional event's
      # gate, failure the gate.
      gate <- list(kind = "gate", name = sprintf("G%d", (at - 1L) %% 3L + 1L))
      ask <- switch(state, success = list(type = "collect", formula = list(kind = "not", args = list(gate))),
                    failure = list(type = "collect", formula = gate), NULL)
      b$instructions <- c(if (!is.null(ask)) list(ask), b$instructions)
      list(state = state, branch = b)
    })
    list(instructions = instructions, end = list(type = "fork", fe = fe, paths = paths))
  }
  list(fes = fes, branches = list(B = grow(from, character(), FALSE)),
       initial = grow(1L, character(), TRUE))
}

# ---- Mutations: one rule of the format broken ---------------------------------------

# The model with one fault that the reader must refuse, and its name.
et_mutation <- function(model) {
  kind <- pick(c("branch cycle", "fork order", "fork twice", "undefined sequence",
                 "undefined branch", "undefined rule", "undefined tree", "undefined functional event",
                 "undefined gate", "undefined event", "test of no functional event",
                 "link in a branch", "rule with a link in a branch", "rule cycle", "link cycle",
                 "expressions in a tree of formulas", "formulas linking into expressions",
                 "one-argument and", "two links in a sequence", "repeated attribute"))
  fork <- function(fe, end) {
    list(type = "fork", fe = fe, paths = list(list(state = "s", branch = list(
      instructions = list(), end = end))))
  }
  unreached <- function(end, instructions = list()) {
    model$trees$ET1$branches$BX <<- list(instructions = instructions, end = end)
  }
  seq_end <- list(type = "sequence", name = "S1")
  switch(kind,
    "branch cycle" = unreached(fork("F1", list(type = "branch", name = "BX"))),
    "fork order" = unreached(list(type = "fork", fe = "F2", paths = list(list(state = "s", branch = list(
      instructions = list(), end = fork("F1", seq_end)))))),
    "fork twice" = unreached(list(type = "fork", fe = "F1", paths = list(list(state = "s", branch = list(
      instructions = list(), end = fork("F1", seq_end)))))),
    "undefined sequence" = unreached(list(type = "sequence", name = "NOPE")),
    "undefined branch" = unreached(list(type = "branch", name = "NOPE")),
    "undefined rule" = unreached(seq_end, list(list(type = "rule", name = "NOPE"))),
    "undefined tree" = model$sequences$S9 <- list(list(type = "link", tree = "NOPE")),
    "undefined functional event" = unreached(fork("F9", seq_end)),
    "undefined gate" = unreached(seq_end, list(list(type = "collect",
                                                    formula = list(kind = "gate", name = "G9")))),
    "undefined event" = unreached(seq_end, list(list(type = "collect",
                                                     formula = list(kind = "event", name = "z")))),
    "test of no functional event" = unreached(seq_end, list(list(
      type = "if", test = list(kind = "fe", name = "F9", state = "w"), then = et_random_collect()))),
    "link in a branch" = unreached(seq_end, list(list(type = "link", tree = "ET2"))),
    "rule with a link in a branch" = unreached(seq_end, list(list(type = "rule", name = "RL"))),
    "rule cycle" = {
      model$rules$R8 <- list(list(type = "rule", name = "R9"))
      model$rules$R9 <- list(list(type = "block", items = list(list(type = "rule", name = "R8"))))
    },
    "link cycle" = {
      for (t in c("ETX", "ETY")) {
        model$trees[[t]] <- list(fes = character(), branches = list(), initial = list(
          instructions = list(), end = list(type = "sequence", name = paste0("TO-", t))))
      }
      model$sequences[["TO-ETX"]] <- list(list(type = "link", tree = "ETY"))
      model$sequences[["TO-ETY"]] <- list(list(type = "link", tree = "ETX"))
    },
    "expressions in a tree of formulas" = unreached(seq_end, list(list(type = "expression",
                                                                        value = 0.5))),
    "formulas linking into expressions" = {
      model$trees$ETF <- list(fes = character(), branches = list(), initial = list(
        instructions = list(et_random_collect()), end = list(type = "sequence", name = "SF")))
      model$trees$ETE <- list(fes = character(), branches = list(), initial = list(
        instructions = list(list(type = "expression", value = 0.5)),
        end = list(type = "sequence", name = "SE")))
      model$sequences$SF <- list(list(type = "link", tree = "ETE"))
      model$sequences$SE <- list()
    },
    "one-argument and" = unreached(seq_end, list(list(type = "collect", formula = list(
      kind = "and", args = list(list(kind = "gate", name = "G1")))))),
    "two links in a sequence" = model$sequences$S9 <- list(list(type = "link", tree = "ET2"),
                                                           list(type = "link", tree = "ET2")),
    "repeated attribute" = model$repeat_attribute <- TRUE)
  list(model = model, kind = kind)
}

# ---- Writing ----------------------------------------------------------------------

et_formula_xml <- function(f) {
  switch(f$kind,
    gate = sprintf('<gate name="%s"/>', f$name),
    event = sprintf('<basic-event name="%s"/>', f$name),
    house = sprintf('<house-event name="%s"/>', f$name),
    paste0("<", f$kind, ">", paste(vapply(f$args, et_formula_xml, ""), collapse = ""),
           "</", f$kind, ">"))
}

et_test_xml <- function(t) {
  switch(t$kind,
    ie = sprintf('<test-initiating-event name="%s"/>', t$name),
    fe = sprintf('<test-functional-event name="%s" state="%s"/>', t$name, t$state),
    bool = sprintf('<bool value="%s"/>', tolower(t$value)),
    paste0("<", t$kind, ">", paste(vapply(t$args, et_test_xml, ""), collapse = ""),
           "</", t$kind, ">"))
}

et_instruction_xml <- function(ins) {
  switch(ins$type,
    collect = sprintf("<collect-formula>%s</collect-formula>", et_formula_xml(ins$formula)),
    expression = sprintf('<collect-expression><float value="%s"/></collect-expression>', ins$value),
    set = sprintf('<set-house-event name="%s"><constant value="%s"/></set-house-event>',
                  ins$house, tolower(ins$value)),
    `if` = paste0("<if>", et_test_xml(ins$test), et_instruction_xml(ins$then),
                  if (!is.null(ins$otherwise)) et_instruction_xml(ins$otherwise), "</if>"),
    block = paste0("<block>", paste(vapply(ins$items, et_instruction_xml, ""), collapse = ""),
                   "</block>"),
    rule = sprintf('<rule name="%s"/>', ins$name),
    link = sprintf('<event-tree name="%s"/>', ins$tree))
}

et_branch_xml <- function(b) {
  end <- b$end
  c(vapply(b$instructions, et_instruction_xml, ""), switch(end$type,
    sequence = sprintf('<sequence name="%s"/>', end$name),
    branch = sprintf('<branch name="%s"/>', end$name),
    fork = c(sprintf('<fork functional-event="%s">', end$fe),
             unlist(lapply(end$paths, function(p) {
               c(sprintf('<path state="%s">', p$state), et_branch_xml(p$branch), "</path>")
             })), "</fork>")))
}

# The model as the text of one MEF file.
event_tree_model_text <- function(model) {
  gate_xml <- vapply(names(model$gates), function(g) {
    x <- model$gates[[g]]
    refs <- vapply(x$inputs, function(i) {
      if (startsWith(i, "G")) sprintf('<gate name="%s"/>', i) else if (i %in% c("h", "k"))
        sprintf('<house-event name="%s"/>', i) else sprintf('<basic-event name="%s"/>', i)
    }, "")
    sprintf('<define-gate name="%s"><%s>%s</%s></define-gate>', g, x$op, paste(refs, collapse = ""), x$op)
  }, "")
  if (isTRUE(model$repeat_attribute)) {
    gate_xml[1L] <- sub('name="G1"', 'name="G1" name="G1"', gate_xml[1L], fixed = TRUE)
  }
  sequences_of <- function(tree) {
    ends <- character()
    visit <- function(b) {
      if (b$end$type == "sequence") ends <<- c(ends, b$end$name)
      if (b$end$type == "fork") for (p in b$end$paths) visit(p$branch)
    }
    visit(tree$initial)
    for (b in tree$branches) visit(b)
    unique(ends)
  }
  placed <- character()
  tree_xml <- unlist(lapply(names(model$trees), function(name) {
    tree <- model$trees[[name]]
    own <- setdiff(intersect(sequences_of(tree), names(model$sequences)), placed)
    placed <<- c(placed, own)
    c(sprintf('<define-event-tree name="%s">', name),
      sprintf('<define-functional-event name="%s"/>', tree$fes),
      unlist(lapply(own, function(s) c(sprintf('<define-sequence name="%s">', s),
                                       vapply(model$sequences[[s]], et_instruction_xml, ""),
                                       "</define-sequence>"))),
      unlist(lapply(names(tree$branches), function(b) {
        c(sprintf('<define-branch name="%s">', b), et_branch_xml(tree$branches[[b]]), "</define-branch>")
      })),
      "<initial-state>", et_branch_xml(tree$initial), "</initial-state>", "</define-event-tree>")
  }))
  free <- setdiff(names(model$sequences), placed)
  ie_xml <- vapply(names(model$ies), function(name) {
    ie <- model$ies[[name]]
    sprintf('<define-initiating-event name="%s"%s>%s</define-initiating-event>', name,
            if (is.na(ie$tree)) "" else sprintf(' event-tree="%s"', ie$tree),
            if (is.null(ie$frequency)) "" else sprintf('<float value="%s"/>', ie$frequency))
  }, "")
  group <- model$group
  paste(c('<?xml version="1.0"?>', "<opsa-mef>", ie_xml,
          sprintf('<define-initiating-event-group name="%s" event-tree="%s">%s</define-initiating-event-group>',
                  group$name, group$tree,
                  paste(sprintf('<initiating-event name="%s"/>', group$members), collapse = "")),
          unlist(lapply(names(model$rules), function(r) {
            c(sprintf('<define-rule name="%s">', r), vapply(model$rules[[r]], et_instruction_xml, ""),
              "</define-rule>")
          })),
          tree_xml,
          unlist(lapply(free, function(s) c(sprintf('<define-sequence name="%s">', s),
                                            vapply(model$sequences[[s]], et_instruction_xml, ""),
                                            "</define-sequence>"))),
          '<define-fault-tree name="FT">', gate_xml,
          sprintf('<define-basic-event name="%s"><float value="%s"/></define-basic-event>',
                  names(model$p), model$p),
          sprintf('<define-house-event name="%s"><constant value="%s"/></define-house-event>',
                  names(model$house), tolower(model$house)),
          "</define-fault-tree>", "</opsa-mef>", ""), collapse = "\n")
}

# ---- Deep and long structures -------------------------------------------------------

# A model nesting one construct `depth` deep (blocks, ifs, negations in a
# test, forks, or chains of rules, named branches and links): read, or
# refused with an error of the package.
deep_event_tree_text <- function(kind, depth) {
  collect <- '<collect-formula><basic-event name="a"/></collect-formula>'
  fes <- sprintf('<define-functional-event name="F%d"/>', seq_len(depth))
  tree <- function(initial, extra = character()) {
    c('<define-event-tree name="ET">', fes, '<define-sequence name="S"/>', extra,
      "<initial-state>", initial, "</initial-state></define-event-tree>")
  }
  body <- switch(kind,
    blocks = tree(c(strrep("<block>", depth), collect, strrep("</block>", depth), '<sequence name="S"/>')),
    ifs = tree(c(strrep('<if><bool value="true"/>', depth), collect, strrep("</if>", depth),
                 '<sequence name="S"/>')),
    tests = tree(c("<if>", strrep("<not>", depth), '<bool value="true"/>', strrep("</not>", depth),
                   collect, "</if>", '<sequence name="S"/>')),
    forks = tree(c(sprintf('<fork functional-event="F%d"><path state="s">', seq_len(depth %/% 2L)),
                   '<sequence name="S"/>', strrep("</path></fork>", depth %/% 2L))),
    rules = c(sprintf('<define-rule name="R%d"><rule name="R%d"/></define-rule>', seq_len(depth),
                      seq_len(depth) + 1L),
              sprintf('<define-rule name="R%d">%s</define-rule>', depth + 1L, collect),
              tree(c('<rule name="R1"/>', '<sequence name="S"/>'))),
    branches = tree('<branch name="B1"/>', c(
      sprintf('<define-branch name="B%d"><branch name="B%d"/></define-branch>', seq_len(depth),
              seq_len(depth) + 1L),
      sprintf('<define-branch name="B%d">%s<sequence name="S"/></define-branch>', depth + 1L, collect))),
    doubling = c(sprintf('<define-rule name="R%d"><block><rule name="R%d"/><rule name="R%d"/></block></define-rule>',
                         seq_len(depth), seq_len(depth) + 1L, seq_len(depth) + 1L),
                 sprintf('<define-rule name="R%d">%s</define-rule>', depth + 1L, collect),
                 tree(c('<rule name="R1"/>', '<sequence name="S"/>'))))
  paste(c("<opsa-mef>", '<define-initiating-event name="IE" event-tree="ET"/>', body,
          '<define-fault-tree name="FT"><define-gate name="G"><or><basic-event name="a"/>',
          '<basic-event name="b"/></or></define-gate></define-fault-tree>',
          '<model-data><define-basic-event name="a"><float value="0.1"/></define-basic-event>',
          '<define-basic-event name="b"><float value="0.2"/></define-basic-event></model-data>',
          "</opsa-mef>", ""), collapse = "\n")
}
