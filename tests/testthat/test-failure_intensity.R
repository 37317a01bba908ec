# The top event's failure intensity w(t) (sil()'s curve$intensity, whose
# average is PFH): the events' own intensities by expression form, the
# slope of P(t) where nothing is repaired, the refusal for tops that can
# occur by a repair, and the engine calls it takes.

test_that("where nothing is repaired, w(t) is the slope of P(t)", {
  # Every form of intensity: exponential, Weibull (with a quiet period), GLM
  # without repair, an expression over them (a numerical slope), and a
  # constant event under a negation (no transitions, so allowed).
  m <- time_model(paste0('<or><and>', events_xml(c("a", "b")), '</and><and>',
                         events_xml(c("c", "d")), '</and><and><basic-event name="a"/>',
                         '<not><basic-event name="k"/></not></and></or>'), c(
    a = exponential_xml(1e-4),
    b = paste0('<Weibull><float value="3000"/><float value="1.5"/><float value="200"/>',
               '<system-mission-time/></Weibull>'),
    c = paste0('<GLM><float value="0.01"/><float value="2e-4"/><float value="0"/>',
               '<system-mission-time/></GLM>'),
    d = sprintf('<mul><float value="0.5"/>%s</mul>', exponential_xml(3e-4)),
    k = '<float value="0.3"/>'), mission_time = 8760)
  s <- sil(m)
  curve <- s$curve
  picked <- vapply(c(100, 1000, 3000, 6000, 8700), function(t) which.min(abs(curve$time - t)), 1L)
  h <- 0.5
  for (i in picked) {
    t <- curve$time[i]
    p <- as.numeric(probability(m, time = c(t - h, t + h)))
    expect_equal(curve$intensity[i], (p[2] - p[1]) / (2 * h), tolerance = 1e-5,
                 info = sprintf("t = %g", t))
  }
  # PFH is then the probability gained over the mission, per hour.
  p <- as.numeric(probability(m, time = c(0, 8760)))
  expect_equal(s$pfh, (p[2] - p[1]) / 8760, tolerance = 2e-3)
})

test_that("each expression form fails at its rate times the probability of working", {
  # One event alone: w = lambda (1 - q), so PFH = lambda (1 - PFD) on any
  # grid; for GLM and periodic tests with repair this is not the slope of q.
  glm <- function(gamma, lambda, mu) sprintf(paste0(
    '<GLM><float value="%s"/><float value="%s"/><float value="%s"/><system-mission-time/>',
    '</GLM>'), gamma, lambda, mu)
  cases <- list(
    list(name = "exponential", lambda = 1e-4, xml = exponential_xml(1e-4)),
    list(name = "exponential with four arguments", lambda = 2e-4, xml = paste0(
      '<exponential><float value="0.01"/><float value="2e-4"/><float value="1e-2"/>',
      '<system-mission-time/></exponential>')),
    list(name = "GLM", lambda = 3e-4, xml = glm(0, 3e-4, 1e-3)),
    list(name = "periodic test", lambda = 5e-5, xml = periodic_xml(5e-5, 1000, 500)),
    list(name = "periodic test with repair", lambda = 5e-5, xml = paste0(
      '<periodic-test><float value="5e-5"/><float value="0.05"/><float value="1000"/>',
      '<float value="500"/><system-mission-time/></periodic-test>')),
    # Repaired at rate mu and settled: P(t) is flat, yet it fails (and is
    # repaired) at lambda (1 - q) per hour.
    list(name = "GLM in its steady state", lambda = 1e-4, xml = glm(1e-4 / (1e-4 + 1e-2), 1e-4, 1e-2)))
  for (case in cases) {
    s <- sil(time_model('<or><basic-event name="a"/></or>', c(a = case$xml), mission_time = 8760))
    expect_equal(s$pfh, case$lambda * (1 - s$pfd), tolerance = 1e-9, info = case$name)
    expect_equal(s$curve$intensity, case$lambda * (1 - s$curve$probability), tolerance = 1e-9,
                 info = case$name)
  }
  steady <- sil(time_model('<or><basic-event name="a"/></or>',
                           c(a = glm(1e-4 / (1e-4 + 1e-2), 1e-4, 1e-2)), mission_time = 8760))
  expect_equal(steady$pfh, 1e-4 * 1e-2 / (1e-4 + 1e-2), tolerance = 1e-9)
  # A probability that does not change in time does not fail during the
  # mission, whatever form writes it.
  for (xml in c('<float value="0.01"/>', '<exponential><float value="1e-3"/><float value="24"/></exponential>')) {
    s <- sil(time_model('<or><basic-event name="a"/></or>', c(a = xml), mission_time = 1000))
    expect_identical(unique(s$curve$intensity), 0, info = xml)
    expect_gt(s$pfd, 0)
    expect_length(s$timed_events, 0)
    expect_output(print(s), "nothing fails during the mission")
  }
})

test_that("a top that an event's repair can make occur gets no PFH, and says why", {
  m <- time_model('<and><basic-event name="a"/><not><basic-event name="b"/></not></and>',
                  c(a = periodic_xml(1e-4, 1000, 1000), b = exponential_xml(1e-4)),
                  mission_time = 3000)
  expect_warning(s <- sil(m), "b changes in time and counts under a negation",
                 class = "brackmoor_not_coherent")
  expect_true(is.na(s$pfh))
  expect_true(all(is.na(s$curve$intensity)))
  expect_true(all(is.na(s$bands$fraction[s$bands$measure == "PFH"])))
  # PFD is given as for any tree: the curve's own average on the same grid.
  expect_equal(s$pfd, attr(probability_curve(m), "average"), tolerance = 1e-12)
  expect_output(print(s), "PFH  is not given: b changes in time")
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  plot(s)
  grDevices::dev.off()
  expect_gt(file.size(file), 0)
})

test_that("events count positively, negatively or both, from the top down", {
  tree <- brackmoor:::analysis_tree(fault_tree(TOP ~ a * not(b + c) + xor(d, e) + not(not(f)),
                                               probabilities = c(a = 0.1, b = 0.1, c = 0.1,
                                                                 d = 0.1, e = 0.1, f = 0.1)))
  polarity <- brackmoor:::event_polarity(tree$nodes, length(tree$events))
  names(polarity$positive) <- names(polarity$negative) <- tree$events
  expect_identical(names(which(polarity$positive)), c("a", "d", "e", "f"))
  expect_identical(names(which(polarity$negative)), c("b", "c", "d", "e"))
})

test_that("the Birnbaum measures of every event at every time take one engine call per block of rows", {
  m <- read_mef(system.file("extdata", "protection.xml", package = "brackmoor"))
  counter <- new.env()
  counter$calls <- 0
  trace("routine_prob_direct",
        tracer = bquote(assign("calls", get("calls", envir = .(counter)) + 1, envir = .(counter))),
        where = asNamespace("brackmoor"), print = FALSE)
  on.exit(untrace("routine_prob_direct", where = asNamespace("brackmoor")), add = TRUE)
  for (step in c(43.8, 1)) {
    counter$calls <- 0
    s <- sil(m, time_step = step)
    rows <- nrow(s$curve) * (1 + length(m$events))
    expect_gt(rows, 1000)
    expect_lte(counter$calls, ceiling(rows / brackmoor:::chunk_rows(length(m$events))) + 1)
  }
})
