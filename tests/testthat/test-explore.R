# explore() in a real browser: the app runs in a child R process, headless
# Chromium opens it through chromote and works it as a person would (opening
# gates, searching, overriding a probability), and what the page shows is
# checked against the package's functions.

cooling_code <- 'brackmoor::read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))'
house_code <- paste(
  "brackmoor::fault_tree(TOP ~ A + B, A ~ a1 * a2, B ~ b1 * maint,",
  "house = c(maint = TRUE), probabilities = c(a1 = 0.1, a2 = 0.2, b1 = 0.05))")
# Names that would run script or load a file if the page took them as
# markup (each script sets window.bmPwned), one that once ended the inline
# JSON early ("<!--" opens an escaped section of a script element), and a
# line separator.
hostile_xml <- c(
  '<opsa-mef><define-fault-tree name="FT">',
  '<define-gate name="TOP &lt;script&gt;window.bmPwned=4&lt;/script&gt;"><or>',
  '<gate name="&lt;img src=x onerror=&quot;window.bmPwned=2&quot;&gt;"/>',
  '<basic-event name="x&lt;!--&lt;script&gt;"/><basic-event name="line&#x2028;separator"/>',
  '</or></define-gate>',
  '<define-gate name="&lt;img src=x onerror=&quot;window.bmPwned=2&quot;&gt;"><and>',
  '<basic-event name="&lt;/script&gt;&lt;script&gt;window.bmPwned=1&lt;/script&gt;"/>',
  '<house-event name="&lt;b onmouseover=&quot;window.bmPwned=3&quot;&gt;h&lt;/b&gt;"/>',
  '</and></define-gate></define-fault-tree><model-data>',
  '<define-basic-event name="x&lt;!--&lt;script&gt;"><label>&lt;iframe src=/etc/hostname&gt;</label>',
  '<float value="0.1"/></define-basic-event>',
  '<define-basic-event name="line&#x2028;separator"><float value="0.05"/></define-basic-event>',
  '<define-basic-event name="&lt;/script&gt;&lt;script&gt;window.bmPwned=1&lt;/script&gt;">',
  '<float value="0.2"/></define-basic-event>',
  '<define-house-event name="&lt;b onmouseover=&quot;window.bmPwned=3&quot;&gt;h&lt;/b&gt;">',
  '<constant value="true"/></define-house-event></model-data></opsa-mef>')
hostile_code <- sprintf(
  "{ file <- tempfile(fileext = '.xml'); writeLines(%s, file); brackmoor::read_mef(file) }",
  paste(deparse(hostile_xml), collapse = " "))
protection_code <- paste(
  'brackmoor::read_mef(system.file("extdata", "protection.xml", package = "brackmoor"))')
app_codes <- list(cooling = cooling_code, house = house_code, hostile = hostile_code,
                  protection = protection_code)
register_explorers(app_codes)

test_that("the explorer opens the bundled model, finds events and shows what-if probabilities", {
  skip_without_browser()
  model <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
  app <- start_explorer(cooling_code)
  expect_true(listens_on_loopback_only(app$port))
  b <- open_browser()
  on.exit(close_browser(b), add = TRUE)
  b$session$Page$navigate(app$url, wait_ = TRUE)
  wait_for(b, "!!document.getElementById('bm-ptop')", "P(top)")

  # The top gate is open on its inputs; the model's own P(top).
  expect_equal(page_value(b, "document.querySelector('#bm-tree li').getAttribute('data-name')"),
               model$top)
  expect_equal(shown_p_top(b), as.numeric(probability(model)), tolerance = 1e-12)

  # A sub-tree opens: NO-WATER's inputs appear under it.
  child_rows <- "document.querySelectorAll('#bm-tree li[data-name=\"NO-WATER\"] > ul > li').length"
  expect_equal(page_value(b, child_rows), 0L)
  page_value(b, "document.querySelector('#bm-tree li[data-name=\"NO-WATER\"] .bm-toggle').click(); true")
  expect_equal(page_value(b, child_rows), 2L)
  expect_setequal(unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-tree li[data-name=\"NO-WATER\"] > ul > li'))",
    ".map(function (x) { return x.getAttribute('data-name'); })"))),
    c("TANK-RUPTURE", "SUCTION-VALVE-LEFT-CLOSED"))

  # A search by part of a name opens the path to the event and selects it;
  # the server then describes it.
  set_control(b, "bm-search", "pump-b-r")
  page_value(b, "document.getElementById('bm-search-go').click(); true")
  wait_for(b, "!!document.querySelector('#bm-tree .bm-selected')", "the event found")
  expect_match(page_value(b, "document.querySelector('#bm-tree .bm-selected .bm-name').textContent"),
               "^PUMP-B-RUN$")
  expect_true(page_value(b, "document.querySelector('#bm-tree .bm-selected').offsetParent !== null"))
  wait_for(b, "!!document.querySelector('#bm-node-detail h4')", "the event's details")
  expect_equal(page_value(b, "document.querySelector('#bm-node-detail h4').textContent"), "PUMP-B-RUN")

  # An override: the P(top) shown is probability() under it.
  set_control(b, "whatif_event", "PUMP-A-RUN")
  Sys.sleep(0.5) # the server fills in the event's own value first
  set_control(b, "whatif_value", "0.25")
  before <- shown_p_top(b)
  page_value(b, "document.getElementById('whatif_apply').click(); true")
  expected <- as.numeric(probability(model, c(`PUMP-A-RUN` = 0.25)))
  wait_for(b, sprintf("Math.abs(Number(document.getElementById('bm-ptop').getAttribute('data-value')) - %.17g) < 1e-15", expected),
           "P(top) under the override")
  expect_equal(shown_p_top(b), expected, tolerance = 1e-12)
  expect_false(isTRUE(all.equal(before, expected)))
  # The tree shows the overridden value.
  set_control(b, "bm-search", "PUMP-A-RUN")
  page_value(b, "document.getElementById('bm-search-go').click(); true")
  wait_for(b, "!!document.querySelector('#bm-tree li[data-name=\"PUMP-A-RUN\"] .bm-overridden')",
           "the override in the tree")

  b$session$screenshot(artefact_path("explorer.png"))
  expect_true(file.exists(artefact_path("explorer.png")))

  # The cut-set table: every set, then those the search box keeps, with
  # their probability under the override.
  page_value(b, "window.pageErrors = []; window.addEventListener('error', function (e) { pageErrors.push(e.message); }); true")
  page_value(b, "$('a[data-value=\"Cut sets\"]').click(); true")
  page_value(b, "$('#cut_set_list').click(); true")
  wait_for(b, "$('#cut_set_table tbody tr').length == 15", "the cut sets")
  expect_match(page_value(b, "$('#cut_set_table .dataTables_info').text()"), "of 118 entries")
  page_value(b, "$('#cut_set_table input[type=search]').val('PUMP-CCF').trigger('input').trigger('keyup'); true")
  wait_for(b, "$('#cut_set_table tbody tr').length == 1", "the one set with PUMP-CCF")
  cells <- unlist(page_value(b, "$('#cut_set_table tbody tr:first td').map(function () { return $(this).text(); }).get()"))
  p <- model$probabilities
  p[["PUMP-A-RUN"]] <- 0.25
  sets <- as.data.frame(cut_sets(model), p = p)
  expect_equal(cells[1:2], c("PUMP-CCF", "1"))
  expect_equal(as.numeric(cells[3]), signif(sets$probability[sets$cut_set == "PUMP-CCF"], 4))
  # The importance plot is drawn when its tab opens.
  page_value(b, "$('a[data-value=\"Importance\"]').click(); true")
  wait_for(b, "$('#importance_plot img').length == 1 && $('#importance_plot img')[0].naturalWidth > 0",
           "the importance plot")
  expect_equal(page_value(b, "pageErrors.length"), 0L)
})

test_that("house events are switched in the browser and a gate's sub-tree is quantified", {
  skip_without_browser()
  model <- eval(parse(text = house_code))
  b <- open_page(house_code)
  expect_equal(shown_p_top(b), as.numeric(probability(model)), tolerance = 1e-12)

  page_value(b, "document.querySelector('input[name=\"house_on\"][value=\"maint\"]').click(); true")
  expected <- as.numeric(probability(model, house = c(maint = FALSE)))
  wait_for(b, sprintf("Math.abs(Number(document.getElementById('bm-ptop').getAttribute('data-value')) - %.17g) < 1e-15", expected),
           "P(top) with the house event off")
  # Gates show their sub-tree's probability, and follow the switch.
  row_p <- function(name) page_value(b, sprintf(
    "Number(document.querySelector('#bm-tree li[data-name=\"%s\"] > .bm-row .bm-p').textContent.replace('p ', ''))",
    name))
  wait_for(b, sprintf(paste(
    "document.querySelector('#bm-tree li[data-name=\"TOP\"] > .bm-row .bm-p').textContent",
    "== 'p ' + Number(%.17g).toPrecision(4).replace(/\\.?0+$/, '')"), expected), "the top gate's probability")
  expect_equal(row_p("A"), 0.02)
  expect_equal(row_p("TOP"), signif(expected, 4))

  page_value(b, "document.querySelector('#bm-tree li[data-name=\"A\"] .bm-name').click(); true")
  wait_for(b, "!!document.querySelector('#bm-node-detail') && /sub-tree/.test(document.querySelector('#bm-node-detail').textContent)",
           "the gate's details")
  detail <- gsub("\\s+", " ", page_value(b, "document.querySelector('#bm-node-detail').textContent"))
  expect_match(detail, sprintf("probability of its sub-tree %.6g", 0.1 * 0.2), fixed = TRUE)
})

test_that("the Time tab shows PFD, PFH and the SIL bands of sil() on the model's grid", {
  skip_without_browser()
  model <- read_mef(system.file("extdata", "protection.xml", package = "brackmoor"))
  app <- start_explorer(protection_code)
  b <- open_browser()
  on.exit(close_browser(b), add = TRUE)
  b$session$Page$navigate(app$url, wait_ = TRUE)
  wait_for(b, "!!document.getElementById('bm-ptop')", "P(top)")
  page_value(b, "$('a[data-value=\"Time\"]').click(); true")
  wait_for(b, "$('#curve_plot img').length == 1 && $('#curve_plot img')[0].naturalWidth > 0",
           "the curves over the SIL bands")
  wait_for(b, "/PFH/.test($('#sil_text').text())", "the SIL figures")
  shown <- page_value(b, "$('#sil_text').text()")
  expect_identical(strsplit(shown, "\n")[[1]], capture.output(print(sil(model))))
  expect_match(shown, "PFH +[0-9.e-]+ +SIL [1-4] +per hour: the time average of w\\(t\\)")
  page_value(b, "window.scrollTo(0, 0); true")
  b$session$screenshot(artefact_path("explorer-time.png"))
  expect_true(file.exists(artefact_path("explorer-time.png")))
})

test_that("names that are markup or script are shown as text and the whole tree is outlined", {
  skip_without_browser()
  model <- eval(parse(text = hostile_code))
  b <- open_page(hostile_code, before = watch_page_errors)
  js <- function(x) jsonlite::toJSON(x, auto_unbox = TRUE)

  # Every gate, event and house event in the outline, by its own name.
  page_value(b, "document.getElementById('bm-expand').click(); true")
  outlined <- unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-tree li.bm-node'))",
    ".map(function (x) { return x.getAttribute('data-name'); })")))
  expect_setequal(unique(outlined), c(model$gates, model$events, names(model$house)))
  shown <- unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-tree .bm-name'))",
    ".map(function (x) { return x.textContent; })")))
  expect_setequal(unique(shown), unique(outlined))
  label <- page_value(b, sprintf(paste(
    "Array.from(document.querySelectorAll('#bm-tree li.bm-node')).find(function (x) {",
    "return x.getAttribute('data-name') === %s; }).querySelector('.bm-name').title"),
    js("x<!--<script>")))
  expect_equal(label, "<iframe src=/etc/hostname>")

  # The name found and described by the server, as text.
  event <- "</script><script>window.bmPwned=1</script>"
  page_value(b, sprintf("document.getElementById('bm-search').value = %s; true", js(event)))
  page_value(b, "document.getElementById('bm-search-go').click(); true")
  wait_for(b, "!!document.querySelector('#bm-node-detail h4')", "the event's details")
  expect_equal(page_value(b, "document.querySelector('#bm-node-detail h4').textContent"), event)
  expect_equal(page_value(b, "document.querySelector('h3').textContent.split(':')[0]"),
               "TOP <script>window.bmPwned=4</script>")
  # A labelled event: its label as text, its measures after it.
  page_value(b, sprintf("document.getElementById('bm-search').value = %s; true", js("x<!--")))
  page_value(b, "document.getElementById('bm-search-go').click(); true")
  wait_for(b, sprintf("document.querySelector('#bm-node-detail h4').textContent == %s",
                      js("x<!--<script>")), "the labelled event's details")
  facts <- unlist(page_value(b, paste(
    "Object.fromEntries(Array.from(document.querySelectorAll('#bm-node-detail tr'))",
    ".map(function (x) { return [x.cells[0].textContent, x.cells[1].textContent]; }))")))
  expect_identical(facts[["label"]], "<iframe src=/etc/hostname>")
  expect_match(facts[["importance"]], "^birnbaum [0-9.e-]+, criticality")
  options <- unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#whatif_event option'))",
    ".map(function (x) { return x.textContent; })")))
  expect_setequal(options, model$events)
  house_label <- page_value(b, "document.querySelector('input[name=\"house_on\"]').parentNode.textContent")
  expect_equal(trimws(house_label), names(model$house))
  page_value(b, "$('a[data-value=\"Cut sets\"]').click(); true")
  page_value(b, "$('#cut_set_list').click(); true")
  wait_for(b, "$('#cut_set_table tbody tr').length == 3", "the cut sets")
  cells <- unlist(page_value(b, "$('#cut_set_table tbody tr td:first-child').map(function () { return $(this).text(); }).get()"))
  expect_setequal(cells, as.character(cut_sets(model)))

  # Nothing of a name ran or became an element.
  expect_null(page_value(b, "window.bmPwned"))
  expect_equal(page_value(b, paste(
    "document.querySelectorAll('img[src=\"x\"], iframe, b, [onerror], [onmouseover]').length")), 0L)
  expect_equal(page_value(b, paste(
    "Array.from(document.scripts).filter(function (x) {",
    "return x.id !== 'bm-tree-data' && x.textContent.indexOf('bmPwned') >= 0; }).length")), 0L)
  expect_equal(page_value(b, "pageErrors.length"), 0L)
})

test_that("a large tree shows at once, opens to a stated depth and lists cut sets to an order", {
  skip_without_browser()
  files <- file.path(aralia_dir(), c("edfpa14b.xml", "edfpa14b-p.xml"))
  code <- sprintf("brackmoor::read_mef(%s)", paste(deparse(files), collapse = ""))
  model <- read_mef(files)
  b <- open_page(code)
  expect_equal(shown_p_top(b), as.numeric(probability(model)), tolerance = 1e-12)

  # Open all: every gate down to the depth the note states is open, and the
  # outline stays within its 2,000 rows.
  page_value(b, "document.getElementById('bm-expand').click(); true")
  note <- page_value(b, "document.getElementById('bm-open-note').textContent")
  expect_match(note, "^(Every gate is open|Opened [0-9]+ levels below the top)")
  depth <- if (grepl("^Every", note)) Inf else as.integer(sub("^Opened ([0-9]+) .*$", "\\1", note))
  levels <- unlist(page_value(b, paste(
    "Array.from(document.querySelectorAll('#bm-tree li.bm-node')).filter(function (li) {",
    "return !!li.querySelector(':scope > .bm-row .bm-gate') && !li.classList.contains('bm-open'); })",
    ".map(function (li) { var d = 0, x = li.parentNode.closest('li.bm-node');",
    "while (x) { d++; x = x.parentNode.closest('li.bm-node'); } return d; })")))
  expect_true(all(levels >= depth)) # the closed gates stand below the depth opened
  expect_lte(page_value(b, "document.querySelectorAll('#bm-tree li.bm-node').length"), 2000L)
  page_value(b, "window.scrollTo(0, 0); true")
  b$session$screenshot(artefact_path("explorer-large.png"))

  # The cut sets of order 2 at most, on demand.
  page_value(b, "$('a[data-value=\"Cut sets\"]').click(); true")
  set_control(b, "cut_set_order", "2")
  page_value(b, "$('#cut_set_list').click(); true")
  wait_for(b, "/minimal cut sets of/.test($('#cut_set_note').text())", "the listed cut sets",
           seconds = 120)
  expect_match(page_value(b, "$('#cut_set_note').text()"),
               sprintf("^%s minimal cut sets of %s, of order at most 2",
                       format_count(length(cut_sets(model, max_order = 2))), model$top))
})

test_that("inline JSON keeps out of the script element whatever the strings hold", {
  strings <- c("</script><script>alert(1)</script>", "x<!--<script>", "a & b > c", "\u2028\u2029",
               "\\<", "plain")
  json <- script_safe_json(jsonlite::toJSON(as.list(strings), auto_unbox = TRUE))
  expect_false(grepl("[<>&\u2028\u2029]", json))
  expect_identical(unlist(jsonlite::fromJSON(json)), strings)
})

test_that("the explorer refuses a model it cannot show", {
  skip_if_not_installed("shiny")
  skip_if_not_installed("DT")
  expect_error(explorer_app(fault_tree(TOP ~ a + b)), class = "brackmoor_bad_probabilities")
  expect_error(explorer_app(42), class = "brackmoor_bad_argument")
})
