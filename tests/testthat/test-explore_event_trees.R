# explore() of a PSA model in a real browser (helper-browser.R): the
# event-tree diagram and its clicks, the sequence and consequence tables
# under a what-if change, the selectors, a download; what the page shows
# is checked against the package's functions. Screenshots are kept in
# build/test-artefacts.

# The bundled plant: two initiating events, three event trees, seven
# consequences in two groups under CORE-DAMAGE.
plant_code <- 'brackmoor::read_mef(system.file("extdata", "plant.xml", package = "brackmoor"))'
# A PSA whose every name of the event-tree layer would run script or load a
# file if the page took it as markup (each script sets window.bmPwned).
psa_names <- c(
  ie = '<img src=x onerror="window.bmPwned=11">', et = "</script><script>window.bmPwned=12</script>",
  fe = '<b onmouseover="window.bmPwned=13">FE</b>', ok = "x<!--<script>",
  failed = '<svg onload="window.bmPwned=14">', state = "<i>degraded</i>",
  consequence = "<iframe src=/etc/hostname>", group = '<img src=y onerror="window.bmPwned=15">')
hostile_psa_xml <- local({
  n <- as.list(gsub('"', "&quot;", gsub(">", "&gt;", gsub("<", "&lt;", gsub("&", "&amp;", psa_names)))))
  c("<opsa-mef>",
    sprintf('<define-initiating-event name="%s" event-tree="%s"><float value="0.5"/></define-initiating-event>',
            n$ie, n$et),
    sprintf('<define-event-tree name="%s"><define-functional-event name="%s"/>', n$et, n$fe),
    sprintf('<define-sequence name="%s"/><define-sequence name="%s"/>', n$ok, n$failed),
    sprintf('<initial-state><fork functional-event="%s">', n$fe),
    sprintf('<path state="success"><collect-formula><not><gate name="G"/></not></collect-formula><sequence name="%s"/></path>', n$ok),
    sprintf('<path state="%s"><collect-formula><gate name="G"/></collect-formula><sequence name="%s"/></path>',
            n$state, n$failed),
    "</fork></initial-state></define-event-tree>",
    '<define-fault-tree name="FT"><define-gate name="G"><or><basic-event name="a"/><basic-event name="b"/></or></define-gate></define-fault-tree>',
    '<model-data><define-basic-event name="a"><float value="0.1"/></define-basic-event>',
    '<define-basic-event name="b"><float value="0.2"/></define-basic-event></model-data>',
    sprintf('<define-consequence name="%s"><initiating-event name="%s"/><sequence name="%s"/></define-consequence>',
            n$consequence, n$ie, n$failed),
    sprintf('<define-consequence-group name="%s"><consequence name="%s"/></define-consequence-group>',
            n$group, n$consequence),
    "</opsa-mef>")
})
hostile_psa_code <- sprintf(
  "{ file <- tempfile(fileext = '.xml'); writeLines(%s, file); brackmoor::read_mef(file) }",
  paste(deparse(hostile_psa_xml), collapse = " "))
register_explorers(list(plant_code, hostile_psa_code))

# The rows of a DT table on the page, as lists of cell texts.
table_cells <- function(b, id) {
  rows <- page_value(b, sprintf(paste(
    "$('#%s tbody tr').map(function () { return [$(this).find('td').map(function () {",
    "return $(this).text(); }).get()]; }).get()"), id))
  lapply(rows, function(row) as.character(unlist(row)))
}

test_that("an event-tree diagram's sequence opens its cut sets and importance", {
  skip_without_browser()
  model <- eval(parse(text = plant_code))
  b <- open_page(plant_code, before = watch_page_errors)
  page_value(b, "$('a[data-value=\"Event trees\"]').click(); true")
  wait_for(b, "document.querySelectorAll('#bm-et .bm-et-sequence').length > 0", "the diagram")
  # The first event tree (ENTRY) links into the others; choose LOCA.
  set_control(b, "event_tree", "LOCA")
  wait_for(b, "document.querySelectorAll('#bm-et .bm-et-sequence').length == 5", "the LOCA tree")
  shown <- unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-et .bm-et-sequence'))",
    ".map(function (x) { return x.getAttribute('data-sequence'); })")))
  expect_identical(shown, c("L-OK", "L-RECIRC-FAILS", "L-COOLDOWN-FAILS", "L-HPI-FAILS", "L-ATWS"))
  # Each row's frequency is that of sequences(), to 4 digits.
  s <- sequences(model)
  frequencies <- unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-et .bm-et-frequency'))",
    ".map(function (x) { return Number(x.textContent); })")))
  expect_equal(frequencies, signif(s$frequency[match(shown, s$sequence)], 4))

  page_value(b, paste("document.querySelector('#bm-et .bm-et-sequence[data-sequence=\"L-COOLDOWN-FAILS\"]')",
                      ".dispatchEvent(new MouseEvent('click', {bubbles: true})); true"))
  wait_for(b, "$('#et_sets tbody tr').length > 0 && $('#et_importance tbody tr').length > 0",
           "the sequence's cut sets and importance")
  expect_equal(page_value(b, "$('#bm-end-state-title').text()"), "Sequence L-COOLDOWN-FAILS")
  cells <- table_cells(b, "et_sets")
  sets <- as.data.frame(cut_sets(model, sequence = "L-COOLDOWN-FAILS"))
  sets <- sets[order(-sets$probability), ]
  expect_identical(vapply(cells, `[`, "", 1L), sets$cut_set)
  expect_equal(as.numeric(vapply(cells, `[`, "", 3L)), signif(sets$probability, 4))
  imp <- as.data.frame(importance(model, sequence = "L-COOLDOWN-FAILS"))
  first <- table_cells(b, "et_importance")[[1]]
  expect_identical(first[1], imp$event[1])

  # A branch tells what it collects, and brings its fault tree to the Tree view.
  page_value(b, paste("Array.from(document.querySelectorAll('#bm-et .bm-et-fork'))",
                      ".find(function (x) { return /HPI = failure/.test(x.textContent); })",
                      ".dispatchEvent(new MouseEvent('click', {bubbles: true})); true"))
  wait_for(b, "/collects HPI-FAILS/.test($('#bm-branch-note').text())", "the branch's formula")
  wait_for(b, "document.getElementById('fault_tree').value == 'HPI-FAILS'", "the branch's tree")
  wait_for(b, "document.querySelector('#bm-tree li').getAttribute('data-name') == 'HPI-FAILS'",
           "the outline of HPI-FAILS")
  page_value(b, "window.scrollTo(0, 0); true")
  b$session$screenshot(artefact_path("explorer-event-tree.png"))
  expect_equal(page_value(b, "pageErrors.length"), 0L)
})

test_that("a what-if change reaches the sequence and consequence tables, and they download", {
  skip_without_browser()
  model <- eval(parse(text = plant_code))
  b <- open_page(plant_code)
  page_value(b, "$('a[data-value=\"Sequences\"]').click(); true")
  wait_for(b, "$('#sequence_table tbody tr').length == 10", "the sequences")
  row_of <- function(id, name) {
    cells <- table_cells(b, id)
    cells[[which(vapply(cells, function(x) name %in% x, NA))[1]]]
  }
  before <- row_of("sequence_table", "T-ATWS")
  expect_equal(as.numeric(before[4]), signif(sequences(model)$frequency[5], 4))
  expect_identical(before[5], "failure")
  expect_identical(row_of("sequence_table", "T-FB-OK")[5], "success")

  # RODS-STUCK, an event of RT-FAILS, is not in the first tree's outline:
  # the panel offers every event of the model.
  set_control(b, "whatif_event", "RODS-STUCK")
  Sys.sleep(0.5)
  set_control(b, "whatif_value", "0.01")
  page_value(b, "document.getElementById('whatif_apply').click(); true")
  changed <- sequences(model, p = c(`RODS-STUCK` = 0.01))
  expected <- signif(changed$frequency[changed$sequence == "T-ATWS"], 4)
  wait_for(b, sprintf(paste(
    "Math.abs(Number($('#sequence_table tbody tr').filter(function () {",
    "return $(this).find('td').eq(2).text() == 'T-ATWS'; }).find('td').eq(3).text()) - %.17g)",
    "< 1e-3 * %.17g"), expected, expected), "T-ATWS under the change")
  b$session$screenshot(artefact_path("explorer-sequences.png"))

  page_value(b, "$('a[data-value=\"Consequences\"]').click(); true")
  wait_for(b, "$('#consequence_table tbody tr').length == 10", "the consequences")
  k <- consequences(model, p = c(`RODS-STUCK` = 0.01))
  expect_equal(as.numeric(row_of("consequence_table", "CORE-DAMAGE")[6]),
               signif(k$frequency[k$consequence == "CORE-DAMAGE"], 4))

  # The table as CSV: the link's file is the table under the change.
  csv <- page_value(b, paste(
    "fetch(document.getElementById('download_consequences').href)",
    ".then(function (r) { return r.text(); })"), await = TRUE)
  read <- utils::read.csv(text = csv)
  expect_equal(read$frequency[read$consequence == "CORE-DAMAGE"],
               k$frequency[k$consequence == "CORE-DAMAGE"], tolerance = 1e-12)
  png <- page_value(b, paste(
    "fetch(document.getElementById('download_consequence_plot').href)",
    ".then(function (r) { return r.arrayBuffer(); }).then(function (x) {",
    "return Array.from(new Uint8Array(x).slice(0, 4)); })"), await = TRUE)
  expect_identical(as.integer(unlist(png)), c(0x89L, 0x50L, 0x4EL, 0x47L))
  b$session$screenshot(artefact_path("explorer-consequences.png"))
})

test_that("names of event trees, sequences and consequences are shown as text, never run", {
  skip_without_browser()
  model <- eval(parse(text = hostile_psa_code))
  b <- open_page(hostile_psa_code, before = watch_page_errors)
  texts <- function(selector) unlist(page_value(b, sprintf(paste(
    "Array.from(document.querySelectorAll(%s)).map(function (x) { return x.textContent; })"),
    jsonlite::toJSON(selector, auto_unbox = TRUE))))

  # The diagram: headers, branch, sequences, each by its name.
  page_value(b, "$('a[data-value=\"Event trees\"]').click(); true")
  wait_for(b, "document.querySelectorAll('#bm-et .bm-et-sequence').length == 2", "the diagram")
  expect_identical(texts("#bm-et h4"), paste("Event tree", psa_names[["et"]]))
  expect_identical(unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-et .bm-et-sequence'))",
    ".map(function (x) { return x.getAttribute('data-sequence'); })"))),
    unname(psa_names[c("ok", "failed")]))
  # Headers are wrapped into lines at their spaces.
  headers <- gsub("\\s", "", texts("#bm-et .bm-et-header"))
  expect_true(all(gsub("\\s", "", psa_names[c("ie", "fe")]) %in% headers))
  expect_true(any(grepl(psa_names[["state"]], texts("#bm-et .bm-et-branch-label"), fixed = TRUE)))
  expect_identical(texts("#event_tree option"), psa_names[["et"]])

  # The failed sequence clicked: its cut sets, under its name.
  page_value(b, paste("document.querySelectorAll('#bm-et .bm-et-sequence')[1]",
                      ".dispatchEvent(new MouseEvent('click', {bubbles: true})); true"))
  wait_for(b, "$('#et_sets tbody tr').length == 2", "the sequence's cut sets")
  expect_identical(page_value(b, "$('#bm-end-state-title').text()"),
                   paste("Sequence", psa_names[["failed"]]))
  expect_setequal(vapply(table_cells(b, "et_sets"), `[`, "", 1L),
                  as.character(cut_sets(model, sequence = psa_names[["failed"]])))

  # The tables of sequences and consequences.
  page_value(b, "$('a[data-value=\"Sequences\"]').click(); true")
  wait_for(b, "$('#sequence_table tbody tr').length == 2", "the sequences")
  expect_true(all(psa_names[c("et", "ie", "ok", "failed")] %in% unlist(table_cells(b, "sequence_table"))))
  page_value(b, "$('a[data-value=\"Consequences\"]').click(); true")
  wait_for(b, "$('#consequence_table tbody tr').length == 2", "the consequences")
  expect_true(all(psa_names[c("consequence", "group")] %in% unlist(table_cells(b, "consequence_table"))))
  expect_setequal(texts("#consequence option"), psa_names[c("consequence", "group")])

  # Nothing of a name ran or became an element.
  expect_null(page_value(b, "window.bmPwned"))
  expect_equal(page_value(b, paste(
    "document.querySelectorAll('img[src=\"x\"], img[src=\"y\"], iframe, b,",
    "[onerror], [onmouseover], [onload]').length")), 0L)
  expect_equal(page_value(b, "document.querySelectorAll('#bm-et i, table i, h4 i').length"), 0L)
  expect_equal(page_value(b, "pageErrors.length"), 0L)
})
