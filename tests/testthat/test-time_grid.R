# The grid of mission times that follows the model (tests and Weibull
# quiet periods as corners) and its refinement for the time averages.

test_that("every test of every periodic-test expression is a corner, taken before, at and after", {
  # Tests written directly, through parameters, with repair (five
  # arguments), with a first test before time 0, in a CCF group's
  # distribution; a Weibull quiet period; a test after T is no corner.
  m <- time_model(sprintf("<or>%s</or>", events_xml(c("a", "b", "c", "d", "g1", "g2"))), c(
    a = periodic_xml(1e-4, 1000, 500),
    b = paste0('<periodic-test><parameter name="lambda"/><parameter name="tau"/>',
               '<parameter name="theta"/><system-mission-time/></periodic-test>'),
    c = paste0('<periodic-test><float value="1e-4"/><float value="0.1"/><float value="1200"/>',
               '<float value="-100"/><system-mission-time/></periodic-test>'),
    d = paste0('<Weibull><float value="1000"/><float value="2"/><float value="250"/>',
               '<system-mission-time/></Weibull>')), extra = c(
    '<define-parameter name="lambda"><float value="2e-4"/></define-parameter>',
    '<define-parameter name="tau"><float value="700"/></define-parameter>',
    '<define-parameter name="theta"><float value="700"/></define-parameter>',
    '<define-CCF-group name="G" model="beta-factor">',
    sprintf('<members>%s</members>', events_xml(c("g1", "g2"))),
    sprintf('<distribution>%s</distribution>', periodic_xml(1e-4, 1750, 1750)),
    '<factor><float value="0.1"/></factor></define-CCF-group>'), mission_time = 3000)
  tree <- brackmoor:::analysis_tree(m)
  step <- 100
  grid <- brackmoor:::model_time_grid(tree, 3000, step, 1e6, "test")
  corners <- c(500, 1500, 2500, 700, 1400, 2100, 2800, 1100, 2300, 250, 1750)
  expect_setequal(grid$corners, corners)
  times <- grid$times
  expect_identical(range(times), c(0, 3000))
  expect_false(is.unsorted(times, strictly = TRUE))
  for (corner in corners) {
    at <- match(corner, times)
    expect_false(is.na(at), info = corner)
    expect_lt(times[at + 1L] - corner, 1e-3, label = sprintf("the time after %g", corner))
    expect_lt(corner - times[at - 1L], 1e-3, label = sprintf("the time before %g", corner))
    expect_true(all(grid$link[c(at - 1L, at)]), info = corner)
  }
  # The links are the steps across corners, the other steps at most
  # time_step, and every stretch between corners at least two steps.
  expect_equal(sum(grid$link), 2 * length(corners))
  expect_lte(max(diff(times)[!grid$link]), step)
  stretch <- cumsum(c(1, grid$link))[-length(times)][!grid$link]
  expect_true(all(table(stretch) >= 2))
  # sil() computes on this grid (nothing to refine for these slow curves).
  s <- suppressWarnings(sil(m, time_step = step))
  expect_true(all(times %in% s$curve$time))
  expect_setequal(s$corners, corners)
})

test_that("a model without tests gets an evenly spaced grid", {
  tree <- brackmoor:::analysis_tree(time_model('<or><basic-event name="a"/></or>',
                                               c(a = exponential_xml(1e-4)), mission_time = 1000))
  grid <- brackmoor:::model_time_grid(tree, 1000, 300, 1e6, "test")
  expect_equal(grid$times, seq(0, 1000, length.out = 5))
  expect_false(any(grid$link))
  expect_length(grid$corners, 0)
})

test_that("refinement halves the steps whose trapezoid error is too large, and no others", {
  grid <- list(times = c(0, 0.5, 1), link = c(FALSE, FALSE))
  evaluated <- numeric()
  curves <- function(t) {
    evaluated <<- c(evaluated, t)
    cbind(t^2, 1 + t, ifelse(t < 0.25, 4 * t, 1))
  }
  for (tolerance in c(1e-2, 1e-4)) {
    evaluated <- numeric()
    r <- brackmoor:::refined_curves(grid, curves, tolerance, 1e6, "test")
    # Each time is evaluated once.
    expect_false(anyDuplicated(evaluated) > 0)
    expect_setequal(evaluated, r$times)
    averages <- apply(r$values, 2, function(y) brackmoor:::time_average(r$times, y))
    expect_equal(averages[1], 1 / 3, tolerance = tolerance)
    expect_equal(averages[2], 1.5, tolerance = 1e-15) # linear: exact
    expect_equal(averages[3], 1 - 0.125, tolerance = tolerance)
    expect_true(all(r$error <= tolerance))
  }
  # A curve linear between the times is not refined.
  linear <- brackmoor:::refined_curves(grid, function(t) cbind(2 * t), 1e-6, 1e6, "test")
  expect_identical(linear$times, grid$times)
  expect_identical(linear$error, 0)
  # Steps across corners (links) are never halved.
  jump <- list(times = c(0, 1, 1 + 1e-6, 2), link = c(FALSE, TRUE, FALSE))
  r <- brackmoor:::refined_curves(jump, function(t) cbind(ifelse(t <= 1, t^2, (t - 1)^2)), 1e-3,
                                  1e6, "test")
  expect_false(any(r$times > 1 & r$times < 1 + 1e-6))
})

test_that("events that share a test schedule count its tests once", {
  names <- sprintf("e%02d", 1:50)
  m <- time_model(sprintf("<or>%s</or>", events_xml(names)),
                  stats::setNames(rep(periodic_xml(1e-6, 100, 100), 50), names),
                  mission_time = 2000)
  s <- sil(m, max_points = 500)
  expect_length(s$corners, 20)
  expect_lte(nrow(s$curve), 500)
})
