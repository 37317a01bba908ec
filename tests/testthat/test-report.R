# report(): the document is rendered and read back; its sections are there
# and its numbers are the package's functions' results, written as the
# template writes them.

skip_without_report_tools <- function() {
  skip_if_not_installed("rmarkdown")
  skip_if_not_installed("knitr")
  skip_if_not_installed("withr")
  skip_if_not(rmarkdown::pandoc_available("1.14"), "pandoc is not installed")
}

# As the template writes probabilities and shares.
as_written <- function(x) sprintf("%.6g", x)

render_and_read <- function(model, ...) {
  file <- tempfile(fileext = ".html")
  written <- report(model, file, ...)
  expect_true(file.exists(written))
  html <- xml2::read_html(written)
  text <- xml2::xml_text(xml2::xml_find_all(
    html, "//body//text()[not(ancestor::script) and not(ancestor::style)]"))
  list(html = html, text = gsub("\\s+", " ", paste(text, collapse = " ")),
       headings = trimws(xml2::xml_text(xml2::xml_find_all(html, "//h1 | //h2"))),
       images = length(xml2::xml_find_all(html, "//img")))
}

cooling_model <- function() read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))

test_that("the study of the bundled model has every section, with the functions' numbers", {
  skip_without_report_tools()
  m <- cooling_model()
  d <- data.frame(event = m$events, distribution = "lognormal", mean = m$probabilities[m$events],
                  ef = 3)
  r <- render_and_read(m, n = 5, samples = 400, seed = 3, distributions = d)
  expect_true(all(c("The model", "The top event", "Minimal cut sets",
                    "Importance of the basic events", "Uncertainty") %in% r$headings))
  expect_false("Sequences" %in% r$headings)

  shows <- function(x) expect_true(grepl(x, r$text, fixed = TRUE), info = x)
  shows(sprintf("Exact probability of the top event ECCS-FAILS: %s", as_written(probability(m))))
  shows(as_written(probability(m, method = "rare-event")))
  shows(as_written(probability(m, method = "mcub")))
  shows("118 minimal cut sets in all")
  rows <- xml2::xml_find_all(r$html, "//table//tr")
  cells <- lapply(rows, function(row) trimws(xml2::xml_text(xml2::xml_find_all(row, "td"))))
  has_row <- function(...) any(vapply(cells, function(x) identical(x, c(...)), TRUE))
  counts <- cut_set_counts(m)
  for (i in seq_len(nrow(counts))) expect_true(has_row(as.character(counts$order[i]),
                                                       as.character(counts$n[i])))
  sets <- as.data.frame(sort(cut_sets(m)))
  expect_true(has_row("1", sets$cut_set[1], "1", as_written(sets$probability[1]),
                      sprintf("%.2f%%", 100 * sets$contribution[1]),
                      sprintf("%.2f%%", 100 * sets$cumulative[1])))
  imp <- as.data.frame(importance(m))
  first <- cells[vapply(cells, function(x) length(x) > 0 && x[1] == imp$event[1], TRUE)]
  expect_equal(first[[1]][1:4], c(imp$event[1], as_written(imp$p[1]),
                                  sprintf("%.4g", c(imp$birnbaum[1], imp$criticality[1]))))
  u <- summary(uncertainty(m, n = 400, seed = 3, distributions = d))
  expect_true(has_row(as_written(u$mean), as_written(u$sd), as_written(u$q05), as_written(u$q50),
                      as_written(u$q95), sprintf("%.4g", u$error_factor),
                      as_written(u$se_mean)))
  # The tree, two importance plots and the uncertainty plot.
  expect_gte(r$images, 4)
})

test_that("sections are chosen, progress is reported, and a time-dependent model gets its curve", {
  skip_without_report_tools()
  file <- tempfile(fileext = ".xml")
  writeLines(c(
    '<opsa-mef><define-fault-tree name="pumps">',
    '  <define-gate name="top"><and>',
    '    <basic-event name="a"/><basic-event name="b"/></and></define-gate>',
    '  <define-basic-event name="a"><exponential><float value="1e-4"/>',
    '    <system-mission-time/></exponential></define-basic-event>',
    '  <define-basic-event name="b"><float value="0.1"/></define-basic-event>',
    '</define-fault-tree>',
    '<define-consequence name="damage"/></opsa-mef>'), file)
  withr::local_options(progressr.enable = TRUE)
  steps <- 0L
  r <- withCallingHandlers(
    render_and_read(file, sections = c("model", "top_event"), time = c(10, 100, 1000)),
    progression = function(p) if (identical(p$type, "update")) steps <<- steps + 1L)
  expect_gte(steps, 3L) # two sections and the writing
  expect_true(all(c("The model", "The top event", "In time") %in% r$headings))
  expect_false(any(c("Minimal cut sets", "Uncertainty") %in% r$headings))
  expect_true(grepl("define-consequence", r$text, fixed = TRUE)) # what the reader left out
  expect_true(grepl(as_written(probability(read_mef(file))), r$text, fixed = TRUE))
  expect_true(grepl("over 3 mission times up to 1000 h", r$text, fixed = TRUE))
})

test_that("a section that cannot be computed says why and the others are written", {
  skip_without_report_tools()
  # Not coherent: no approximations; a listing budget below the sets of order 1.
  tree <- fault_tree(TOP ~ a * not(b) + c + d, probabilities = c(a = 0.1, b = 0.2, c = 0.01, d = 0.02))
  r <- render_and_read(tree, sections = c("top_event", "cut_sets"), max_sets = 1)
  expect_true(grepl("none listed", r$text, fixed = TRUE))
  expect_true(grepl(as_written(probability(tree)), r$text, fixed = TRUE))
  expect_false(grepl("rare-event", r$text, fixed = TRUE))
})

test_that("a real tree's report states its reference probability", {
  skip_without_report_tools()
  expected <- aralia_expected()
  row <- expected[expected$tree == "baobab1", ]
  skip_if(nrow(row) == 0, "baobab1 has no reference figures")
  r <- render_and_read(aralia_tree(row, probabilities = TRUE),
                       sections = c("model", "top_event", "cut_sets"), n = 5)
  shown <- regmatches(r$text, regexpr("(?<=Exact probability of the top event r1: )[0-9.e-]+",
                                      r$text, perl = TRUE))
  expect_equal(as.numeric(shown), row$p_exact, tolerance = 1e-5)
  expect_true(grepl(sprintf("%s minimal cut sets in all", format(row$n_mcs, big.mark = ",")),
                    r$text, fixed = TRUE))
})

test_that("the template shows sequences, SIL bands and group importance when a study has them", {
  skip_without_report_tools()
  # The parts that analyses of event trees, SIL and groups give a study, as
  # data frames of the columns those analyses return.
  m <- cooling_model()
  study <- study_results(m, sections = c("importance", "sequences"), n = 5, samples = 10,
                         time = NULL, seed = 1, distributions = NULL, max_sets = 1e5)
  study$sections <- c(study$sections, "top_event")
  study$title <- "A study with sequences"
  study$top_event <- list(probability = 1e-3, method = "split",
                          approximations = data.frame(method = "exact", probability = 1e-3,
                                                      max_order = NA),
                          curve = structure(data.frame(time = c(1, 2), probability = c(1e-3, 2e-3)),
                                            class = c("probability_curve", "data.frame"),
                                            top = "T"),
                          sil = list(value = data.frame(band_upper = c(0.01, 0.001),
                                                        fraction = c(0.25, 0.75))))
  study$importance$by <- list(ccf_group = list(value = data.frame(group = "pumps",
                                                                  fussell_vesely = 0.123)))
  study$sequences <- list(
    table = data.frame(event_tree = "ET", initiating_event = "IE", sequence = c("S1", "S2"),
                       frequency = c(0.9, 2.5e-4)),
    worst = list(S2 = list(
      sets = data.frame(cut_set = "IE*PUMP_A", order = 2L, probability = 2.5e-4, contribution = 1),
      importance = data.frame(event = "PUMP_A", p = 0.01, fussell_vesely = 1))))
  file <- tempfile(fileext = ".html")
  render_report(report_template(), file, "html", list(study = study, model = m), quiet = TRUE)
  html <- xml2::read_html(file)
  headings <- trimws(xml2::xml_text(xml2::xml_find_all(html, "//h1 | //h2")))
  expect_true(all(c("Sequences", "Sequence S2", "Safety integrity", "By ccf group", "In time") %in%
                    headings))
  text <- paste(xml2::xml_text(xml2::xml_find_all(html, "//body//p | //body//td | //body//pre")),
                collapse = " ")
  for (x in c("0.00025", "IE*PUMP_A", "0.75", "0.123")) expect_true(grepl(x, text, fixed = TRUE), info = x)
})

test_that("bad arguments and missing tools are errors that say what to do", {
  skip_without_report_tools()
  m <- cooling_model()
  expect_error(report(m, tempfile(fileext = ".html"), sections = "everything"),
               class = "brackmoor_bad_argument")
  expect_error(report(m, tempfile(fileext = ".html"), format = "docx"),
               class = "brackmoor_bad_argument")
  expect_error(report(42, tempfile(fileext = ".html")), class = "brackmoor_bad_argument")
  expect_error(report(m, tempfile(fileext = ".html"), title = c("a", "b")),
               class = "brackmoor_bad_argument")
  expect_error(report(fault_tree(TOP ~ a * b), tempfile(fileext = ".html")),
               class = "brackmoor_bad_probabilities")
  skip_if(nzchar(brackmoor:::latex_engine()), "LaTeX is installed")
  expect_error(report(m, tempfile(fileext = ".pdf")), "LaTeX", class = "brackmoor_missing_package")
  expect_true(file.exists(report_template()))
})
