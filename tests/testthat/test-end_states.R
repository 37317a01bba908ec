# Analyses of an end state (a sequence or a consequence): plant-level cut
# sets with their initiating events, against enumeration.

test_that("plant-level cut sets of a sequence are its initiating events' sets, by enumeration", {
  set.seed(23)
  for (trial in 1:6) {
    made <- random_event_tree_model(constrained = trial %% 3 == 0)
    model <- read_mef(made$file)
    for (s in unique(sequences(model)$sequence)) {
      expected <- made$cut_sets(s)
      sets <- cut_sets(model, sequence = s)
      plant_level <- c(if (length(expected)) paste0("IE1*", expected),
                       if (length(expected)) paste0("IE2*", expected))
      plant_level <- sub("\\*$", "", plant_level)
      canonical <- function(x) {
        vapply(strsplit(x, "*", fixed = TRUE), function(e) paste(c(e[1L], sort(e[-1L])),
                                                                 collapse = "*"), "")
      }
      expect_setequal(canonical(as.character(sets)), canonical(plant_level))
      # each set's value is a frequency: the initiating event's times the
      # product of its events' probabilities
      table <- as.data.frame(sets)
      p <- attr(sets, "probabilities")
      for (i in seq_len(nrow(table))) {
        parts <- strsplit(table$cut_set[i], "*", fixed = TRUE)[[1L]]
        f <- if (parts[1L] == "IE1") 0.5 else 2
        expect_equal(table$probability[i], f * prod(p[parts[-1L]]), info = table$cut_set[i])
      }
      counts <- cut_set_counts(model, sequence = s)
      expect_equal(sum(counts$n), length(plant_level), info = paste(trial, s))
      # a frequency cut-off keeps the sets whose frequency passes it, said once
      if (nrow(table)) {
        # (off the sets' values: a frequency and its set's probability times
        # the initiating event's round differently)
        cutoff <- stats::median(table$probability) * (1 + 1e-9)
        expect_message(cut <- cut_sets(model, sequence = s, cutoff = cutoff), "Cut-off")
        expect_setequal(as.character(cut), table$cut_set[table$probability >= cutoff])
        expect_equal(attr(cut, "truncation")$cutoff, cutoff)
        counted <- cut_set_counts(model, sequence = s, cutoff = cutoff)
        expect_equal(sum(counted$n), length(cut), info = paste(trial, s))
      }
    }
  }
})

test_that("importance with success branches deleted ranks by the cut sets", {
  model <- read_mef(et_file(c(ie(frequency = 0.01), et_tree("ET", c("F1", "F2"),
                                                            c("OK", "S2", "S3"),
                                                            initial = two_forks()))),
                    et_fault_trees())
  exact <- importance(model, sequence = "S2")
  expect_true(any(exact$birnbaum < 0))
  expect_output(print(exact), "negative birnbaum")
  deleted <- importance(model, sequence = "S2", success = "delete")
  sets <- cut_sets(model, sequence = "S2")
  values <- as.data.frame(sets)$probability
  expect_equal(attr(deleted, "probability"), sum(values))
  expect_true(all(deleted$birnbaum >= 0))
  expect_output(print(deleted), "minimal cut sets")
  # fussell-vesely: the share of the sum held by the sets with the event
  for (e in deleted$event) {
    has <- vapply(as.list(sets), function(x) e %in% x, NA)
    expect_equal(deleted$fussell_vesely[deleted$event == e], sum(values[has]) / sum(values),
                 info = e)
  }
})
