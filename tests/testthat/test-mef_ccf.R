# CCF groups expanded into the tree: the events made and their probabilities
# by hand for each model, and the expanded tree against enumeration.

# A model whose gate `top` is `formula` (XML) over the members of CCF group
# "pumps" of model `model` (pump_a, pump_b, pump_c), total probability `q`
# and `factors` (XML inside the group).
ccf_model <- function(model, factors, formula, q = 0.01, extra = character()) {
  mef_text(c(
    paste0('<define-gate name="top">', formula, '</define-gate>'),
    sprintf('<define-CCF-group name="pumps" model="%s">', model),
    '  <members><basic-event name="pump_a"/><basic-event name="pump_b"/><basic-event name="pump_c"/></members>',
    sprintf('  <distribution><float value="%s"/></distribution>', q),
    factors, '</define-CCF-group>', extra))
}

two_of_three <- paste0('<atleast min="2"><basic-event name="pump_a"/><basic-event name="pump_b"/>',
                       '<basic-event name="pump_c"/></atleast>')
factor_xml <- function(values, levels = NULL) {
  lv <- if (is.null(levels)) "" else sprintf(' level="%s"', levels)
  c("<factors>", sprintf('<factor%s><float value="%s"/></factor>', lv, values), "</factors>")
}

# The probability of `top_of` (a function of the members' states) by
# enumerating the states of the model's independent events.
ccf_brute_probability <- function(model, top_of) {
  p <- model$probabilities
  states <- all_states(names(p))
  members <- model$ccf_groups$pumps$members
  member_state <- sapply(members, function(m) {
    mine <- names(p)[grepl(paste0("\\b", m, "\\b"), names(p))]
    apply(states[, mine, drop = FALSE], 1L, any)
  })
  weight <- apply(states, 1L, function(s) prod(ifelse(s, p, 1 - p)))
  sum(weight[top_of(member_state)])
}

test_that("a beta-factor group of three: its events and their probabilities", {
  model <- read_mef(ccf_model("beta-factor", '<factor level="3"><float value="0.1"/></factor>',
                              '<and><basic-event name="pump_a"/><basic-event name="pump_b"/></and>'))
  expect_identical(model$ccf_groups$pumps$model, "beta-factor")
  # pump_c is not used by the top gate: its own event is no part of the tree.
  expect_equal(model$probabilities, c(`[pump_a]` = 0.009, `[pump_a pump_b pump_c]` = 0.001,
                                      `[pump_b]` = 0.009))
  expect_identical(model$ccf_groups$pumps$events,
                   c("[pump_a]", "[pump_b]", "[pump_c]", "[pump_a pump_b pump_c]"))
  expect_identical(model$gates, c("top", "pump_a", "pump_b"))
  expect_identical(as.character(cut_sets(model)), c("[pump_a pump_b pump_c]", "[pump_a]*[pump_b]"))
  expect_equal(without_method(probability(model)), 0.001 + 0.999 * 0.009^2, tolerance = 1e-12)
  # The level may be left out; it is the group's size.
  same <- read_mef(ccf_model("beta-factor", '<factor><float value="0.1"/></factor>',
                             '<and><basic-event name="pump_a"/><basic-event name="pump_b"/></and>'))
  expect_identical(same$probabilities, model$probabilities)
})

test_that("MGL, alpha-factor and phi-factor groups: events of every level, by hand", {
  q <- 0.01
  cases <- list(
    list("MGL", factor_xml(c(0.2, 0.5), 2:3), c(0.8 * q, 0.2 * 0.5 * q / 2, 0.2 * 0.5 * q)),
    list("MGL", factor_xml(c(0.2, 0.5)), c(0.8 * q, 0.2 * 0.5 * q / 2, 0.2 * 0.5 * q)),
    list("alpha-factor", factor_xml(c(0.9, 0.07, 0.03), 1:3),
         c(0.9 * q / 1.13, 2 * 0.07 * q / (1.13 * 2), 3 * 0.03 * q / 1.13)),
    list("phi-factor", factor_xml(c(0.9, 0.06, 0.04), 1:3), c(0.9, 0.06, 0.04) * q),
    # Two levels only: no event of all three members.
    list("MGL", factor_xml(0.2, 2), c(0.8 * q, 0.2 * q / 2)),
    list("alpha-factor", factor_xml(c(0.95, 0.05)), c(0.95 * q / 1.05, 2 * 0.05 * q / (1.05 * 2)))
  )
  for (case in cases) {
    model <- read_mef(ccf_model(case[[1L]], case[[2L]], two_of_three))
    levels <- lengths(strsplit(names(model$probabilities), " "))
    expect_equal(unname(model$probabilities), case[[3L]][levels], tolerance = 1e-12,
                 info = case[[1L]])
    expect_identical(sort(names(model$probabilities)),
                     sort(c("[pump_a]", "[pump_b]", "[pump_c]", "[pump_a pump_b]",
                            "[pump_a pump_c]", "[pump_b pump_c]",
                            "[pump_a pump_b pump_c]")[seq_len(if (length(case[[3L]]) == 3L) 7 else 6)]))
    expected <- ccf_brute_probability(model, function(m) rowSums(m) >= 2)
    expect_equal(without_method(probability(model)), expected, tolerance = 1e-12, info = case[[1L]])
    expect_equal(probability(model, method = "table"), expected, tolerance = 1e-12)
  }
})

test_that("expanded trees match enumeration, time-dependent and sampled alike", {
  formulas <- list(
    list('<or><basic-event name="pump_a"/><basic-event name="pump_b"/></or>',
         function(m) m[, 1] | m[, 2]),
    list(paste0('<and><basic-event name="pump_a"/><or><basic-event name="pump_b"/>',
                '<basic-event name="x"/></or></and>'), NULL),
    list(paste0('<xor><basic-event name="pump_a"/><basic-event name="pump_c"/></xor>'),
         function(m) xor(m[, 1], m[, 3]))
  )
  for (f in formulas[c(1L, 3L)]) {
    model <- read_mef(ccf_model("MGL", factor_xml(c(0.3, 0.4)), f[[1L]]))
    expect_equal(without_method(probability(model)),
                 ccf_brute_probability(model, f[[2L]]), tolerance = 1e-12)
  }
  # The distribution may depend on time, and deviates are drawn once per row
  # for the whole group.
  model <- read_mef(mef_text(c(
    '<define-gate name="top"><and><basic-event name="a"/><basic-event name="b"/></and></define-gate>',
    '<define-CCF-group name="g" model="beta-factor"><members><basic-event name="a"/><basic-event name="b"/></members>',
    '<distribution><exponential><float value="1e-3"/><system-mission-time/></exponential></distribution>',
    '<factor><uniform-deviate><float value="0.05"/><float value="0.15"/></uniform-deviate></factor></define-CCF-group>')),
    mission_time = 10)
  q <- 1 - exp(-1e-3 * c(10, 100))
  expect_equal(without_method(probability(model, time = c(10, 100))),
               0.1 * q + (1 - 0.1 * q) * (0.9 * q)^2,
               tolerance = 1e-12)
  set.seed(9)
  rows <- event_probability_rows(model, n = 5)
  set.seed(9)
  beta <- stats::runif(5, 0.05, 0.15)
  q10 <- 1 - exp(-1e-2)
  expect_equal(unname(rows[, "[a b]"]), beta * q10)
  expect_equal(unname(rows[, "[a]"]), (1 - beta) * q10)
  expect_equal(unname(rows[, "[b]"]), (1 - beta) * q10)
})

test_that("CCF groups that do not fit their model are errors at the group", {
  cases <- list(
    list("beta-factor", '<factor level="2"><float value="0.1"/></factor>',
         "the factor levels 2 do not fit the beta-factor model of a group of 3 members, which takes the levels 3"),
    list("beta-factor", factor_xml(c(0.1, 0.2)), "a beta-factor group has one factor, not 2"),
    list("MGL", factor_xml(c(0.2, 0.5), c(3, 4)),
         "the factor levels 3, 4 do not fit the MGL model of a group of 3 members, which takes the levels 2, 3"),
    list("MGL", factor_xml(c(0.2, 0.5, 0.1)), "a group of 3 members has no level 4"),
    list("alpha-factor", factor_xml(c(0.9, 0.1), c(1, 3)), "the factor levels 1, 3 do not fit the alpha-factor model"),
    list("MGL", factor_xml(c(0.2, 0.5), c(2, 2)), "level 2 has two factors"),
    list("MGL", factor_xml(c(0.2, 0.5), c("x", 3)), "the factor level x is not a whole number"),
    list("phi-factor", factor_xml(c(0.9, 0.06, 0.05)), "the factors of a phi-factor group sum to 1, these to 1.01"),
    list("gamma-factor", factor_xml(0.1), "model must be one of beta-factor, MGL, alpha-factor, phi-factor"),
    list("MGL", character(), "a CCF group holds its factors in one <factors> list")
  )
  for (case in cases) {
    expect_error(read_mef(ccf_model(case[[1L]], case[[2L]], two_of_three)),
                 paste0("line 5, <define-CCF-group name=\"pumps\">: ", case[[3L]]), fixed = TRUE,
                 class = "brackmoor_mef_error")
  }
  expect_error(read_mef(ccf_model("MGL", factor_xml(0.2), two_of_three,
                                  extra = '<define-basic-event name="pump_b"><float value="0.1"/></define-basic-event>')),
               "the name pump_b is defined twice: as a basic event at", class = "brackmoor_mef_error")
  one <- mef_text(c('<define-gate name="top"><or><basic-event name="a"/></or></define-gate>',
                    '<define-CCF-group name="g" model="MGL"><members><basic-event name="a"/></members>',
                    '<distribution><float value="0.1"/></distribution><factor><float value="0.1"/></factor></define-CCF-group>'))
  expect_error(read_mef(one), "a CCF group needs at least two members", class = "brackmoor_mef_error")
  expect_error(read_mef(ccf_model("beta-factor", '<factor><float value="2"/></factor>', two_of_three)),
               "line 5, <define-CCF-group name=\"pumps\">: the probability of basic event [pump_a] is -0.01",
               fixed = TRUE, class = "brackmoor_mef_error")
})

test_that("factor levels in any order or implicit, groups in every container: the same expansion", {
  ordered <- read_mef(ccf_model("alpha-factor", factor_xml(c(0.9, 0.07, 0.03), 1:3), two_of_three))
  orders <- list(
    factor_xml(c(0.03, 0.9, 0.07), c(3, 1, 2)),
    # A factor without a level takes the one after the previous factor's.
    c("<factors>", '<factor level="2"><float value="0.07"/></factor>',
      '<factor><float value="0.03"/></factor>', '<factor level="1"><float value="0.9"/></factor>',
      "</factors>"))
  for (factors in orders) {
    other <- read_mef(ccf_model("alpha-factor", factors, two_of_three))
    expect_equal(other$probabilities, ordered$probabilities, info = factors[2L])
  }
  mgl <- read_mef(ccf_model("MGL", factor_xml(c(0.2, 0.5)), two_of_three))
  expect_equal(read_mef(ccf_model("MGL", factor_xml(c(0.5, 0.2), 3:2), two_of_three))$probabilities,
               mgl$probabilities)

  group <- c('<define-CCF-group name="pumps" model="beta-factor">',
             '<members><basic-event name="a"/><basic-event name="b"/></members>',
             '<distribution><float value="0.01"/></distribution>',
             '<factor><float value="0.1"/></factor></define-CCF-group>')
  gate <- '<define-gate name="top"><and><basic-event name="a"/><basic-event name="b"/></and></define-gate>'
  places <- list(
    root = mef_text(gate, outside = group),
    model_data = mef_text(gate, outside = c("<model-data>", group, "</model-data>")),
    tree = mef_text(c(gate, group)),
    component = mef_text(c(gate, '<define-component name="c">', group, "</define-component>")))
  for (place in names(places)) {
    model <- read_mef(places[[place]])
    expect_equal(without_method(probability(model)), 0.001 + 0.999 * 0.009^2, info = place)
    expect_identical(names(model$ccf_groups), "pumps", info = place)
  }
})
