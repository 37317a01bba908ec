# The walk of event trees: its work is bounded by the steps it takes (rules
# that apply a rule twice double it at every level), its nesting by a
# depth that R's C stack holds; every deep or long model is walked or
# refused with an error of the package.

# A fault tree G = a + b (P(a) = 0.1, P(b) = 0.2) and an initiating event
# IE (frequency 1) starting event tree ET.
walk_fault_tree <- paste0(
  '<define-fault-tree name="FT"><define-gate name="G"><or><basic-event name="a"/>',
  '<basic-event name="b"/></or></define-gate>',
  '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
  '<define-basic-event name="b"><float value="0.2"/></define-basic-event></define-fault-tree>')
walk_ie <- '<define-initiating-event name="IE" event-tree="ET"><float value="1"/></define-initiating-event>'

walk_model <- function(...) et_file(c(walk_ie, ..., walk_fault_tree))

# Rules R1 ... Rd, each applying the next twice; Rd collects G.
doubling_rules <- function(depth) {
  walk_model(
    sprintf('<define-rule name="R%d"><block><rule name="R%d"/><rule name="R%d"/></block></define-rule>',
            seq_len(depth - 1L), seq_len(depth - 1L) + 1L, seq_len(depth - 1L) + 1L),
    sprintf('<define-rule name="R%d"><collect-formula><gate name="G"/></collect-formula></define-rule>',
            depth),
    '<define-event-tree name="ET"><define-sequence name="S"/>',
    '<initial-state><rule name="R1"/><sequence name="S"/></initial-state></define-event-tree>')
}

test_that("rules that apply a rule twice are walked within the step budget, or refused", {
  # Each level doubles the formulas collected; the walk takes about three
  # steps per rule applied (the rule, its block, the collect).
  for (depth in c(1L, 5L, 10L)) {
    model <- read_mef(doubling_rules(depth))
    expect_length(model$event_paths, 1L)
    expect_length(model$event_paths[[1L]]$formulas, 2^(depth - 1L))
  }
  for (case in list(list(depth = 10L, steps = 1000), list(depth = 14L, steps = 1e4))) {
    file <- doubling_rules(case$depth)
    e <- tryCatch(read_mef(file, max_walk_steps = case$steps), error = function(e) e)
    expect_s3_class(e, "brackmoor_limit")
    expect_s3_class(e, "brackmoor_mef_error")
    expect_identical(e$status, "too many steps")
    expect_identical(e$argument, "max_walk_steps")
    expect_identical(e$file, file)
    expect_match(conditionMessage(e), "raise max_walk_steps")
    expect_true(e$element %in% c("rule", "block", "collect-formula"))
  }
  expect_error(read_mef(doubling_rules(2L), max_walk_steps = 0), "max_walk_steps must be one number",
               class = "brackmoor_bad_argument")
})

test_that("the file of rules doubled forty times is refused by the step budget", {
  file <- shared_file("hostile-3", "rule_doubling_40.xml")
  e <- expect_error(read_mef(file), class = "brackmoor_limit")
  expect_s3_class(e, "brackmoor_mef_error")
  expect_identical(e$value, 1e6)
})

test_that("plant-scale event trees are walked within a tenth of the step budget", {
  file <- shared_file("plant", "plant-l.xml")
  model <- suppressMessages(read_mef(file, max_walk_steps = 1e5))
  expect_gt(length(model$event_paths), 2000)
})

test_that("nesting as deep as the parser takes is walked; deeper chains are refused", {
  n <- 251L  # with <opsa-mef>, <define-event-tree> and <initial-state>: 254 levels
  tree <- function(initial, sequence = "") {
    c('<define-event-tree name="ET">', sprintf('<define-functional-event name="F%d"/>', 1:125),
      sprintf('<define-sequence name="S">%s</define-sequence>', paste(sequence, collapse = "")),
      "<initial-state>", initial, "</initial-state></define-event-tree>")
  }
  collect <- '<collect-formula><gate name="G"/></collect-formula>'
  read_cases <- list(
    blocks = list(tree(c(strrep("<block>", n), collect, strrep("</block>", n), et_seq("S"))), 0.28),
    ifs = list(tree(c(strrep('<if><bool value="true"/>', n), collect, strrep("</if>", n),
                      et_seq("S"))), 0.28),
    # An odd number of negations: the test fails, nothing is collected.
    tests = list(tree(c("<if>", strrep("<not>", n - 2L), '<bool value="true"/>',
                        strrep("</not>", n - 2L), collect, "</if>", et_seq("S"))), 1),
    "blocks in a sequence" = list(tree(et_seq("S"), c(strrep("<block>", n), collect,
                                                     strrep("</block>", n))), 0.28),
    forks = list(tree(c(sprintf('<fork functional-event="F%d"><path state="s">', 1:125), collect,
                        et_seq("S"), strrep("</path></fork>", 125))), 0.28),
    "negations collected" = list(tree(c("<collect-formula>", strrep("<not>", n - 2L),
                                        '<gate name="G"/>', strrep("</not>", n - 2L),
                                        "</collect-formula>", et_seq("S"))), 0.72))
  for (name in names(read_cases)) {
    case <- read_cases[[name]]
    model <- read_mef(walk_model(case[[1L]]))
    expect_equal(sequences(model)$frequency, case[[2L]], info = name)
  }
  chain <- 400L
  refused <- list(
    "rules applying rules" = c(
      sprintf('<define-rule name="R%d"><rule name="R%d"/></define-rule>', 1:(chain - 1L), 2:chain),
      sprintf('<define-rule name="R%d">%s</define-rule>', chain, collect),
      tree(c('<rule name="R1"/>', et_seq("S")))),
    "branches ending in branches" = c(
      '<define-event-tree name="ET"><define-sequence name="S"/>',
      sprintf('<define-branch name="B%d"><branch name="B%d"/></define-branch>', 1:(chain - 1L), 2:chain),
      sprintf('<define-branch name="B%d">%s<sequence name="S"/></define-branch>', chain, collect),
      '<initial-state><branch name="B1"/></initial-state></define-event-tree>'),
    "links" = c(
      sprintf(paste0('<define-event-tree name="ET%s"><define-sequence name="L%d"><event-tree name="ET%d"/>',
                     '</define-sequence><initial-state><sequence name="L%d"/></initial-state></define-event-tree>'),
              c("", 2:(chain - 1L)), 1:(chain - 1L), 2:chain, 1:(chain - 1L)),
      sprintf('<define-event-tree name="ET%d"><define-sequence name="S"/><initial-state>%s%s</initial-state></define-event-tree>',
              chain, collect, et_seq("S"))))
  for (name in names(refused)) {
    e <- expect_error(read_mef(walk_model(refused[[name]])), class = "brackmoor_mef_error",
                      info = name)
    expect_match(conditionMessage(e), "levels deep here", info = name)
    expect_false(is.na(e$line), info = name)
  }
})

test_that("the file of 245 nested blocks is read", {
  model <- read_mef(shared_file("hostile-3", "block_nest_245.xml"))
  expect_s3_class(sequences(model), "sequences")
})
