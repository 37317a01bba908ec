# The names of the events CCF groups make: ordinary names as "[a b]", others
# quoted so that no two lists of members make one name, and never a name
# the files use for something else.

# A beta-factor group `name` over `members`, total probability q, factor beta.
beta_group <- function(name, members, q = 0.01, beta = 0.1) {
  c(sprintf('<define-CCF-group name="%s" model="beta-factor"><members>', name),
    sprintf('<basic-event name="%s"/>', members),
    sprintf('</members><distribution><float value="%s"/></distribution>', q),
    sprintf('<factor><float value="%s"/></factor></define-CCF-group>', beta))
}

or_of <- function(events) {
  c('<define-gate name="top"><or>', sprintf('<basic-event name="%s"/>', events), '</or></define-gate>')
}

test_that("event names: ordinary members as written, others quoted", {
  cases <- list(
    list(c("pump_a", "pump_b"), "[pump_a pump_b]"),
    list("a", "[a]"),
    list(c("p a", "b"), "[\"p a\" b]"),
    list(c("p", "a b"), "[p \"a b\"]"),
    list(c("x\"y", "\"q"), "[x\"y \"\\\"q\"]"),
    list(c("tab\there", "a\\b"), "[\"tab\there\" a\\b]"),
    list(c("", "b"), "[\"\" b]"))
  for (case in cases) expect_identical(ccf_event_name(case[[1L]]), case[[2L]])
  # No two lists of members over an alphabet of troublesome characters make
  # the same name.
  set.seed(5)
  alphabet <- c("a", " ", "\"", "\\", "[", "]")
  lists <- unique(replicate(3000, {
    n <- sample(1:3, 1L)
    vapply(seq_len(n), function(i) paste(sample(alphabet, sample(0:3, 1L), TRUE), collapse = ""), "")
  }, simplify = FALSE))
  made <- vapply(lists, ccf_event_name, "")
  expect_false(anyDuplicated(made) > 0L)
})

test_that("two groups whose members join alike make distinct events", {
  q <- 0.01
  beta <- 0.1
  path <- mef_text(c(or_of(c("p a", "b", "p", "a b")), beta_group("g1", c("p a", "b"), q, beta),
                     beta_group("g2", c("p", "a b"), q, beta)))
  model <- read_mef(path)
  expect_length(model$events, 6L)
  expect_identical(sort(model$ccf_groups$g1$events), sort(c("[\"p a\"]", "[b]", "[\"p a\" b]")))
  # Six independent events under one OR.
  single <- (1 - beta) * q
  expected <- 1 - (1 - single)^4 * (1 - beta * q)^2
  expect_equal(without_method(probability(model)), expected, tolerance = 1e-12)
})

test_that("a name the files use for a gate or an event is not taken by a group", {
  group <- beta_group("pumps", c("a", "b"))
  cases <- list(
    basic = c(or_of(c("a", "[a b]")), group,
              '<define-basic-event name="[a b]"><float value="0.3"/></define-basic-event>'),
    house = c('<define-gate name="top"><or><basic-event name="a"/><house-event name="[b]"/></or></define-gate>',
              group, '<define-house-event name="[b]"><constant value="true"/></define-house-event>'),
    gate = c(or_of(c("a", "b")), group,
             '<define-gate name="[a]"><or><basic-event name="b"/></or></define-gate>'),
    reference = c(or_of(c("a", "[a b]")), group))
  expected <- c(basic = "line 13, <define-basic-event name=\"\\[a b\\]\">: \\[a b\\] is defined here as a basic event, and CCF group pumps \\(at .*line 8",
                house = "<define-house-event name=\"\\[b\\]\">: \\[b\\] is defined here as a house event, and CCF group pumps",
                gate = "<define-gate name=\"\\[a\\]\">: \\[a\\] is defined here as a gate",
                reference = "<define-CCF-group name=\"pumps\">: this group makes the event \\[a b\\], which a gate")
  for (case in names(cases)) {
    expect_error(suppressWarnings(read_mef(mef_text(cases[[case]]), undefined = "basic-event")),
                 expected[[case]],
                 class = "brackmoor_mef_error", info = case)
  }
})

test_that("a group's expansion is bounded by max_ccf_events", {
  group_of <- function(m, k) {
    members <- paste0("m", seq_len(m))
    mef_text(c(or_of(members),
               '<define-CCF-group name="g" model="alpha-factor"><members>',
               sprintf('<basic-event name="%s"/>', members),
               '</members><distribution><float value="0.01"/></distribution><factors>',
               sprintf('<factor level="%d"><float value="%s"/></factor>', seq_len(k),
                       c(0.9, rep(0.1 / (k - 1), k - 1))),
               '</factors></define-CCF-group>'))
  }
  cases <- data.frame(m = c(6, 6, 16, 16, 13), k = c(6, 6, 2, 2, 13),
                      limit = c(62, 63, 135, 136, 4096), events = c(63, 63, 136, 136, 8191))
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    path <- group_of(case$m, case$k)
    read <- function() read_mef(path, max_ccf_events = case$limit)
    if (case$events > case$limit) {
      expect_error(read(), sprintf("makes %s events .* more than max_ccf_events = %s",
                                   format_count(case$events), format_count(case$limit)),
                   class = "brackmoor_mef_error", info = i)
    } else {
      expect_length(read()$events, case$events)
    }
  }
  # The default takes every level of 12 members; the events of one level share
  # one parameter, and the members' gates mean what the expansion says.
  expect_error(read_mef(group_of(13, 13)), "more than max_ccf_events = 4,096",
               class = "brackmoor_mef_error")
  model <- read_mef(group_of(4, 4))
  q <- 0.01
  alpha <- c(0.9, rep(0.1 / 3, 3))
  q_k <- seq_len(4) * alpha * q / (sum(seq_len(4) * alpha) * choose(3, 0:3))
  expect_equal(unname(model$probabilities[c("[m1]", "[m1 m2]", "[m2 m3 m4]", "[m1 m2 m3 m4]")]),
               q_k, tolerance = 1e-12)
  expect_equal(without_method(probability(model)), 1 - prod((1 - q_k)^choose(4, 1:4)),
               tolerance = 1e-12)
  expect_output(print(summary(model)), "parameters: +none")
  expect_error(read_mef(group_of(4, 4), max_ccf_events = NA), "max_ccf_events",
               class = "brackmoor_bad_argument")
})
