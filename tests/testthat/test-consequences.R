# Consequences: their frequencies against the sequences they sum, end
# states of models without consequences, and the plant models.

# Two initiating events over the event tree of two_forks() (sequences OK,
# S2, S3), consequences of three pairs, a group of two of them, and a group
# holding that group, the third pair and one of the first two again.
consequence_model <- function() {
  pair <- function(name, ie, sequence) {
    sprintf(paste0('<define-consequence name="%s"><initiating-event name="%s"/>',
                   '<sequence name="%s"/></define-consequence>'), name, ie, sequence)
  }
  group <- function(name, ...) {
    c(sprintf('<define-consequence-group name="%s">', name), ..., "</define-consequence-group>")
  }
  member <- function(kind, name) sprintf('<%s name="%s"/>', kind, name)
  lines <- c(ie("A", frequency = 0.01), ie("B", frequency = 0.5),
             et_tree("ET", c("F1", "F2"), c("OK", "S2", "S3"), initial = two_forks()),
             pair("A-S2", "A", "S2"), pair("A-S3", "A", "S3"), pair("B-S3", "B", "S3"),
             group("A-ALL", member("consequence", "A-S2"), member("consequence", "A-S3")),
             group("ALL", member("consequence-group", "A-ALL"), member("consequence", "B-S3"),
                   member("consequence", "A-S3")))
  read_mef(et_file(lines), et_fault_trees())
}

test_that("consequence frequencies are the sums of their sequences, pairs counted once", {
  model <- consequence_model()
  s <- sequences(model)
  freq <- function(ie, sq) s$frequency[s$initiating_event == ie & s$sequence == sq]
  c <- consequences(model)
  expect_s3_class(c, "consequences")
  got <- stats::setNames(c$frequency, c$consequence)
  expect_equal(got[["A-S2"]], freq("A", "S2"))
  expect_equal(got[["A-ALL"]], freq("A", "S2") + freq("A", "S3"))
  expect_equal(got[["ALL"]], freq("A", "S2") + freq("A", "S3") + freq("B", "S3"))
  expect_equal(c$kind, c("consequence", "consequence", "consequence", "group", "group"))
  expect_equal(attr(c, "unit"), "per year")
  expect_output(print(c), "3 consequences, 2 groups")
  # the analyses agree with it
  for (name in c("A-S3", "ALL")) {
    expect_equal(as.vector(probability(model, consequence = name)), got[[name]], info = name)
  }
  timed <- consequences(model, time = c(10, 20))
  expect_equal(timed$frequency[timed$time == 20], c$frequency)
  expect_error(probability(model, consequence = "NOPE"), "no consequence",
               class = "brackmoor_bad_argument")
})

test_that("end states from an attribute or a mapping of the sequences", {
  model <- consequence_model()
  s <- sequences(model)
  mapped <- consequences(model, by = c(S2 = "damage", S3 = "damage"))
  expect_equal(mapped$consequence, "damage")
  expect_equal(mapped$frequency, sum(s$frequency[s$sequence != "OK"]))
  expect_match(attr(mapped, "notes"), "1 sequence of no end state")
  frame <- consequences(model, by = data.frame(sequence = c("OK", "S3"),
                                              end_state = c("fine", "release")))
  expect_equal(frame$consequence, c("fine", "release"))
  expect_error(consequences(model, by = c(NOPE = "x")), "never reach",
               class = "brackmoor_bad_argument")
  plant <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  s <- sequences(plant)
  failed <- !s$sequence %in% c("T-OK", "T-FB-OK", "L-OK")
  cd <- consequences(plant)
  expect_equal(cd$frequency[cd$consequence == "CORE-DAMAGE"], sum(s$frequency[failed]))
  plain <- read_mef(random_event_tree_model(FALSE)$file)
  expect_error(consequences(plain), "defines no consequences", class = "brackmoor_bad_argument")
})

test_that("uncertainty and importance of a consequence follow their definitions", {
  model <- consequence_model()
  u <- uncertainty(model, n = 50, seed = 1, consequence = "ALL")
  expect_equal(u$samples, rep(consequences(model)$frequency[5], 50))
  imp <- importance(model, consequence = "ALL")
  top <- attr(imp, "probability")
  expect_equal(top, consequences(model)$frequency[5])
  for (e in c("a", "b", "c")) {
    failed <- probability(model, consequence = "ALL", p = stats::setNames(1, e))
    working <- probability(model, consequence = "ALL", p = stats::setNames(0, e))
    row <- imp[imp$event == e, ]
    expect_equal(row$birnbaum, as.vector(failed - working), info = e)
    expect_equal(row$raw, as.vector(failed) / top, info = e)
  }
})

test_that("the plant models: consequence frequencies equal the sums of their sequences", {
  dir <- file.path(testthat::test_path(), "..", "..", "..", "shared", "plant")
  skip_if_not(dir.exists(dir), "the plant models are not available")
  model <- read_mef(file.path(dir, c("plant-s.xml", "plant-s-consequences.xml")))
  s <- sequences(model)
  c <- consequences(model)
  for (name in names(model$consequences)[1:20]) {
    pair <- model$consequences[[name]]
    expect_equal(c$frequency[c$consequence == name],
                 sum(s$frequency[s$initiating_event == pair$initiating_event &
                                 s$sequence == pair$sequence]), info = name)
  }
  cd <- c$frequency[c$consequence == "CD"]
  lerf <- c$frequency[c$consequence == "LERF"]
  expect_equal(c$frequency[c$consequence == "CORE-DAMAGE"], cd + lerf)
})

test_that("a consequence that starts an event tree passes its frequency on to its paths", {
  lines <- c(ie("IE", tree = "ET1", frequency = 0.01),
             et_tree("ET1", "F1", c("OK", "DAMAGE"), initial = et_fork(
               "F1", et_path("success", et_not("G1"), et_seq("OK")),
               et_path("failure", et_gate("G1"), et_seq("DAMAGE")))),
             et_tree("ET2", "F2", c("HELD", "RELEASE"), initial = et_fork(
               "F2", et_path("success", et_not("G2"), et_seq("HELD")),
               et_path("failure", et_gate("G2"), et_seq("RELEASE")))),
             paste0('<define-consequence name="CD" event-tree="ET2"><initiating-event name="IE"/>',
                    '<sequence name="DAMAGE"/></define-consequence>'),
             paste0('<define-consequence name="LERF"><initiating-event name="IE"/>',
                    '<sequence name="RELEASE"/></define-consequence>'))
  for (stream in c(TRUE, FALSE)) {
    model <- withr::with_options(list(brackmoor.mef_stream = stream),
                                 read_mef(et_file(lines), et_fault_trees()))
    s <- sequences(model)
    # G1 = a + b (0.28), G2 = b (h is false: 0.2); the level-2 tree starts
    # from the frequency of CD.
    cd <- 0.01 * 0.28
    expect_equal(s$frequency[s$sequence == "RELEASE"], cd * 0.2, info = stream)
    expect_equal(s$initiating_event[s$sequence == "RELEASE"], "IE")
    c <- consequences(model)
    expect_equal(c$frequency, c(cd, cd * 0.2))
    expect_equal(as.vector(probability(model, consequence = "LERF")), cd * 0.2)
    # the level-1 frequency follows the cases of the analysis
    expect_equal(sequences(model, p = c(a = 0.5))$frequency[s$sequence == "RELEASE"],
                 0.01 * (1 - 0.5 * 0.8) * 0.2)
  }
})

test_that("end states from the sequences' attributes equal the consequence groups, and write back", {
  dir <- file.path(testthat::test_path(), "..", "..", "..", "shared", "plant")
  skip_if_not(dir.exists(dir), "the plant models are not available")
  model <- read_mef(file.path(dir, c("plant-s.xml", "plant-s-consequences.xml")))
  groups <- consequences(model)
  states <- consequences(model, by = "end-state")
  for (name in c("CD", "LERF")) {
    expect_equal(states$frequency[states$consequence == name],
                 groups$frequency[groups$consequence == name], info = name)
  }
  again <- read_mef(write_mef(model, tempfile(fileext = ".xml")))
  expect_identical(again$sequence_attributes, model$sequence_attributes)
  expect_identical(again$consequence_groups, model$consequence_groups)
})
