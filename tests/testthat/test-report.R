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
    '<define-branch name="spare"/></opsa-mef>'), file)
  withr::local_options(progressr.enable = TRUE)
  steps <- 0L
  r <- withCallingHandlers(
    render_and_read(file, sections = c("model", "top_event"), time = c(10, 100, 1000)),
    progression = function(p) if (identical(p$type, "update")) steps <<- steps + 1L)
  expect_gte(steps, 3L) # two sections and the writing
  expect_true(all(c("The model", "The top event", "In time") %in% r$headings))
  expect_false(any(c("Minimal cut sets", "Uncertainty") %in% r$headings))
  expect_true(grepl("define-branch", r$text, fixed = TRUE)) # what the reader left out
  expect_true(grepl(as_written(probability(read_mef(file))), r$text, fixed = TRUE))
  expect_true(grepl("over 3 mission times up to 1000 h", r$text, fixed = TRUE))
})

test_that("a periodically tested model's report gives the PFD, PFH and band shares of sil()", {
  skip_without_report_tools()
  m <- read_mef(system.file("extdata", "protection.xml", package = "brackmoor"))
  r <- render_and_read(m, sections = "top_event")
  s <- sil(m)
  expect_true(all(c("In time", "Safety integrity") %in% r$headings))
  rows <- lapply(xml2::xml_find_all(r$html, "//table//tr"), function(row) {
    trimws(xml2::xml_text(xml2::xml_find_all(row, "td")))
  })
  row_of <- function(first) rows[[which(vapply(rows, function(x) length(x) > 0 && x[1] == first,
                                               TRUE))[1]]]
  expect_equal(row_of("PFD")[2:3], c(as_written(s$pfd), s$pfd_band))
  expect_equal(row_of("PFH (per hour)")[2:3], c(as_written(s$pfh), s$pfh_band))
  shares <- function(measure) sprintf("%.2f%%", 100 * s$bands$fraction[s$bands$measure == measure])
  shown <- t(vapply(brackmoor:::band_names, function(b) row_of(b)[2:3], c("", "")))
  expect_equal(unname(shown[, 1]), shares("PFD"))
  expect_equal(unname(shown[, 2]), shares("PFH"))
  # The curve is drawn on the model's grid, and its average is the PFD.
  expect_true(grepl(sprintf("over %d mission times up to 8760 h, on the model.s grid",
                            nrow(s$curve)), r$text))
  expect_true(grepl(sprintf("Its time average over the mission time: %s", as_written(s$pfd)),
                    r$text, fixed = TRUE))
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
  # data frames of the columns those analyses return (SIL: its own result).
  m <- cooling_model()
  figures <- sil(time_model('<or><basic-event name="a"/></or>', c(a = periodic_xml(1e-6, 720, 720))))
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
                          sil = list(value = figures))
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
  for (x in c("0.00025", "IE*PUMP_A", as_written(figures$pfd), "0.123")) {
    expect_true(grepl(x, text, fixed = TRUE), info = x)
  }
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

# ---- Names from a model file are text --------------------------------------------

# A model whose names all come from `names` (by slot): a fault tree of two
# gates, three events (two in a beta-factor CCF group whose factor is a
# parameter), labels, and an event tree asking about the top gate.
named_model <- function(names) {
  escapes <- c("&" = "&amp;", "<" = "&lt;", ">" = "&gt;", "\"" = "&quot;")
  n <- lapply(names, function(x) {
    for (ch in names(escapes)) x <- gsub(ch, escapes[[ch]], x, fixed = TRUE)
    x
  })
  file <- tempfile(fileext = ".xml")
  writeLines(c(
    sprintf('<opsa-mef><define-initiating-event name="%s" event-tree="%s"><float value="0.5"/>', n$ie,
            n$et),
    '</define-initiating-event>',
    sprintf('<define-event-tree name="%s"><define-functional-event name="%s"/>', n$et, n$fe),
    sprintf('<define-sequence name="%s"/><define-sequence name="%s"/>', n$ok, n$failed),
    sprintf('<initial-state><fork functional-event="%s">', n$fe),
    sprintf('<path state="success"><collect-formula><not><gate name="%s"/></not></collect-formula><sequence name="%s"/></path>',
            n$top, n$ok),
    sprintf('<path state="failure"><collect-formula><gate name="%s"/></collect-formula><sequence name="%s"/></path>',
            n$top, n$failed),
    '</fork></initial-state></define-event-tree><define-fault-tree name="FT">',
    sprintf('<define-gate name="%s"><label>%s</label><or><gate name="%s"/><basic-event name="%s"/></or></define-gate>',
            n$top, n$gate_label, n$pumps, n$valve),
    sprintf('<define-gate name="%s"><and><basic-event name="%s"/><basic-event name="%s"/></and></define-gate>',
            n$pumps, n$pump1, n$pump2),
    sprintf('<define-CCF-group name="%s" model="beta-factor"><members><basic-event name="%s"/><basic-event name="%s"/></members>',
            n$ccf, n$pump1, n$pump2),
    sprintf('<distribution><float value="0.01"/></distribution><factor><parameter name="%s"/></factor></define-CCF-group>',
            n$beta),
    sprintf('</define-fault-tree><model-data><define-parameter name="%s"><float value="0.1"/></define-parameter>',
            n$beta),
    sprintf('<define-basic-event name="%s"><label>%s</label><float value="0.02"/></define-basic-event>',
            n$valve, n$event_label),
    '</model-data></opsa-mef>'), file)
  read_mef(file)
}

name_slots <- c("top", "pumps", "valve", "pump1", "pump2", "ccf", "beta", "gate_label",
                "event_label", "ie", "et", "fe", "ok", "failed")
plain_names <- stats::setNames(as.list(toupper(name_slots)), name_slots)
# Markup of every kind a name could carry: HTML elements and comments,
# Markdown links, images, emphasis, code, lists, headings, quotes, tables,
# autolinks, citations, TeX, YAML breakers, entities, smart punctuation.
hostile_names <- list(
  top = "\"<img src=x onerror=alert(1)>\": <script>alert(3)</script> #t",
  pumps = "## heading", valve = "[clickme](javascript:alert(2))", pump1 = "![x](/etc/hostname)",
  pump2 = "x<!--<script>", ccf = "*em* _u_ `code` **b**", beta = "$x^2$ \\input{/etc/hostname}",
  gate_label = "<iframe src=/etc/hostname>", event_label = "<a href=javascript:alert(4)>label</a>",
  ie = "@key [@key] <https://x.y>", et = "http://example.com/ www.example.com",
  fe = "> quote", ok = "1. | pipe | cell", failed = "&amp; &lt; a--b... 'q' {r} ```")

# The names each part of the report shows (the gate's label and the
# functional event are shown nowhere).
shown_slots <- setdiff(name_slots, c("gate_label", "fe", "pumps"))

# What the document is made of, whatever its text: the count of each element,
# of event-handler attributes, and of script, link and embedded sources.
document_shape <- function(html) {
  # Column widths (col, colgroup) follow the length of the text.
  elements <- xml2::xml_name(xml2::xml_find_all(html, "//*[not(self::col or self::colgroup)]"))
  attributes <- xml2::xml_find_all(html, "//@*")
  list(elements = table(elements),
       handlers = sum(startsWith(tolower(xml2::xml_name(attributes)), "on")),
       sources = sort(sub("^(data:[^;,]*|[a-z]+:).*$", "\\1", xml2::xml_text(
         xml2::xml_find_all(html, "//@src | //@href[not(starts-with(., '#'))]")))))
}

# The text of the first node at `path`, its lines joined.
text_of <- function(html, path) {
  gsub("\\s+", " ", xml2::xml_text(xml2::xml_find_first(html, path)))
}

test_that("names, labels and the title from a model file are text in the report, never markup", {
  skip_without_report_tools()
  sections <- c("model", "top_event", "cut_sets", "importance", "sequences")
  plain <- render_and_read(named_model(plain_names), sections = sections, n = 10)
  hostile <- render_and_read(named_model(hostile_names), sections = sections, n = 10)
  # The same elements, links and sources as for plain names: no script,
  # link, image, frame or event handler came from a name.
  expect_identical(document_shape(hostile$html), document_shape(plain$html))
  sources <- document_shape(hostile$html)$sources
  expect_false(any(grepl("^javascript:", sources, ignore.case = TRUE)))
  images <- xml2::xml_text(xml2::xml_find_all(hostile$html, "//img/@src"))
  expect_true(all(startsWith(images, "data:image/png;base64,")))
  # Each name is shown as written, the title too.
  for (slot in shown_slots) {
    expect_true(grepl(hostile_names[[slot]], hostile$text, fixed = TRUE), info = slot)
  }
  title <- sprintf("Study of %s", hostile_names$top)
  expect_identical(text_of(hostile$html, "//title"), title)
  expect_identical(text_of(hostile$html, "//h1[contains(@class, 'title')]"), title)
  expect_true(sprintf("Sequence %s", hostile_names$failed) %in% hostile$headings)
  # The plain report has the figures the analyses give: the failed
  # sequence's frequency, that of its end state.
  frequencies <- sequences(named_model(plain_names))$frequency
  expect_true(grepl(as_written(frequencies[2]), plain$text, fixed = TRUE))
})

test_that("a title given, the file names and the reader's messages are text too", {
  skip_without_report_tools()
  dir <- tempfile("report-names-")
  dir.create(dir)
  file <- file.path(dir, "<img src=x onerror=alert(5)> [f](javascript:x).xml")
  writeLines(c(
    '<opsa-mef><define-fault-tree name="FT">',
    '<define-gate name="TOP"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate>',
    '</define-fault-tree><model-data>',
    '<define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event></model-data>',
    '<define-branch name="![c](/etc/hostname)"/></opsa-mef>'), file)
  title <- "A \"study\": <b>bold</b> *not em* ![t](/etc/hostname)"
  r <- render_and_read(file, sections = "model", title = title)
  expect_identical(text_of(r$html, "//h1[contains(@class, 'title')]"), title)
  expect_true(grepl(basename(file), r$text, fixed = TRUE))
  expect_true(grepl("define-branch", r$text, fixed = TRUE))
  expect_length(xml2::xml_find_all(r$html, "//body//b | //body//em[contains(., 'not em')]"), 0L)
  images <- xml2::xml_text(xml2::xml_find_all(r$html, "//img/@src"))
  expect_true(all(startsWith(images, "data:image/png;base64,")))
  expect_false(any(grepl("javascript:", xml2::xml_text(xml2::xml_find_all(r$html, "//@href")))))
})

# ---- PSA models ------------------------------------------------------------------

# The rows of the document's tables, as lists of cell texts.
table_rows <- function(html) {
  lapply(xml2::xml_find_all(html, "//table//tr"), function(row) {
    trimws(xml2::xml_text(xml2::xml_find_all(row, "td")))
  })
}
has_row <- function(rows, ...) any(vapply(rows, function(x) identical(x, c(...)), TRUE))

test_that("a PSA's report describes the whole model and gives its end states first, then its failures", {
  skip_without_report_tools()
  m <- read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))
  withr::local_options(progressr.enable = TRUE)
  named <- character()
  r <- withCallingHandlers(render_and_read(m, n = 5, samples = 200, seed = 2),
                           progression = function(p) {
                             if (identical(p$type, "update")) named <<- c(named, p$message)
                           })
  expect_true(all(c("the consequences", "the dominant failure sequences", "importance",
                    "uncertainty", "time and SIL", "writing the document") %in% named))
  h <- r$headings
  expect_true(all(c("The model", "Initiating events", "Event trees", "The event trees",
                    "Consequences", "In time", "Safety integrity of the fault trees", "Sequences",
                    "Importance of the basic events", "Uncertainty") %in% h))
  expect_lt(match("Consequences", h[-seq_len(match("The event trees", h))]),
            match("Sequences", h[-seq_len(match("The event trees", h))]))
  rows <- table_rows(r$html)
  # The whole model: 14 basic events (12 defined, 2 in the CCF group), 7 gates.
  expect_true(has_row(rows, "basic events", "14"))
  expect_true(has_row(rows, "gates", "7"))
  expect_true(has_row(rows, "event trees", "3"))
  expect_true(has_row(rows, "SMALL-LOCA", "ENTRY", "", as_written(0.003)))

  # Core damage by hand: every sequence but the three that end in success.
  s <- sequences(m)
  failed <- s[!s$sequence %in% c("T-OK", "T-FB-OK", "L-OK"), ]
  expect_true(has_row(rows, "CORE-DAMAGE", "7", as_written(sum(failed$frequency))))
  dominant <- head(failed$sequence[order(-failed$frequency)], 3)
  expect_identical(sub("^Sequence ", "", grep("^Sequence ", h, value = TRUE)), dominant)
  # Plant-level cut sets: the initiating event first, frequencies per year.
  sets <- as.data.frame(cut_sets(m, sequence = "T-ATWS"))
  for (i in seq_len(nrow(sets))) {
    expect_true(has_row(rows, sets$cut_set[i], as.character(sets$order[i]),
                        as_written(sets$probability[i]),
                        sprintf("%.2f%%", 100 * sets$probability[i] / sum(sets$probability))))
  }
  expect_true(all(startsWith(sets$cut_set, "LOSS-OF-FEEDWATER*")))
  expect_true(grepl("cut-off 1e-12", r$text, fixed = TRUE))
  # Uncertainty of the end state, drawn once per parameter for all paths.
  u <- summary(uncertainty(m, n = 200, seed = 2, consequence = "CORE-DAMAGE"))
  expect_true(has_row(rows, "CORE-DAMAGE", as_written(u$mean), as_written(u$sd), as_written(u$q05),
                      as_written(u$q50), as_written(u$q95), sprintf("%.4g", u$error_factor)))
  # Three event trees, the curve, importance and uncertainty plots.
  expect_gte(r$images, 6)
})

test_that("a PSA report skips an analysis that nothing varies and explains negative importance", {
  skip_without_report_tools()
  # FAIL collects not(GA) and GB: x counts only through a success branch.
  file <- et_file(c(
    '<define-initiating-event name="IE" event-tree="ET"><float value="0.1"/></define-initiating-event>',
    et_tree("ET", c("A", "B"), c("OK", "FAIL", "A-LOST"), initial = et_fork(
      "A", et_path("success", et_not("GA"), et_fork(
        "B", et_path("success", et_not("GB"), et_seq("OK")),
        et_path("failure", et_gate("GB"), et_seq("FAIL")))),
      et_path("failure", et_gate("GA"), et_seq("A-LOST")))),
    '<define-consequence name="DAMAGE"><initiating-event name="IE"/><sequence name="FAIL"/></define-consequence>',
    '<define-fault-tree name="FT">',
    '<define-gate name="GA"><or><basic-event name="x"/></or></define-gate>',
    '<define-gate name="GB"><or><basic-event name="y"/><basic-event name="z"/></or></define-gate>',
    '</define-fault-tree><model-data>',
    '<define-basic-event name="x"><float value="0.2"/></define-basic-event>',
    '<define-basic-event name="y"><float value="0.01"/></define-basic-event>',
    '<define-basic-event name="z"><float value="0.02"/></define-basic-event></model-data>'))
  m <- read_mef(file)
  r <- render_and_read(m, n = 5)
  expect_true(grepl("Nothing of the model is uncertain", r$text, fixed = TRUE))
  expect_false("In time" %in% r$headings)
  imp <- as.data.frame(importance(m, consequence = "DAMAGE"))
  expect_lt(imp$birnbaum[imp$event == "x"], 0)
  expect_true(grepl("Negative values.", r$text, fixed = TRUE))
  expect_true(grepl("success branches", r$text, fixed = TRUE))
  # The consequence the model defines is its only end state; A-LOST, a
  # failure by its last fork, is no consequence and so not a failure.
  rows <- table_rows(r$html)
  expect_true(has_row(rows, "DAMAGE", "IE", "FAIL", as_written(probability(m, consequence = "DAMAGE"))))
  expect_true(has_row(rows, "ET", "IE", "A-LOST", "success", as_written(0.1 * 0.2)))
})

test_that("markdown_text() makes every character that could be markup a reference, and keeps the rest", {
  cases <- list(
    list("PUMP-A 1.5e-05 x,y", "PUMP-A 1.5e-05 x,y"),
    list("a*b_c", "a&#42;b&#95;c"),
    list("[x](y)", "&#91;x&#93;&#40;y&#41;"),
    list("<s>&amp;", "&#60;s&#62;&#38;amp&#59;"),
    list("\"q\" 'r' `c` \\ $ @ # | ~ ^ { } ! : ; = ? %", paste(
      "&#34;q&#34; &#39;r&#39; &#96;c&#96; &#92; &#36; &#64; &#35; &#124; &#126; &#94; &#123;",
      "&#125; &#33; &#58; &#59; &#61; &#63; &#37;")),
    list("-a- a--b .5 5. ,x", "&#45;a&#45; a&#45;&#45;b &#46;5 5&#46; &#44;x"),
    list("line\nbreak\ttab", "line break tab"),
    list("bell\001", "bell\ufffd"),
    list("\u00fc\u00df \u2028", "\u00fc\u00df \u2028"),
    list(NA, ""),
    list("", ""))
  for (case in cases) expect_identical(markdown_text(case[[1]]), case[[2]], info = case[[1]])
  expect_identical(markdown_text(character()), character())
  expect_identical(markdown_text(c(1.5, NA)), c("1.5", ""))
})
