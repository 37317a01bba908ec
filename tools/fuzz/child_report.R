# The fuzz check's child side for report() with hostile names
# (cases_report.R). The oracle reads the HTML document with xml2 and knows
# nothing of how the report escapes: a name written as markup would leave
# the case's token in an attribute or a script, a link to javascript:, a
# data: URI or link holding the canary file, or a name missing from the
# text; each of these is a contradiction.

# Writes the model of `names` (a fault tree, with an event tree asking
# about its top gate when `event_tree`) as an MEF file at `path`.
write_report_model <- function(names, event_tree, path) {
  n <- lapply(names, function(x) {
    for (ch in c("&", "<", ">", "\"")) {
      x <- gsub(ch, switch(ch, "&" = "&amp;", "<" = "&lt;", ">" = "&gt;", "\"" = "&quot;"), x,
                fixed = TRUE)
    }
    gsub("\t", "&#9;", x, fixed = TRUE)
  })
  trees <- if (event_tree) c(
    sprintf('<define-initiating-event name="%s" event-tree="%s"><float value="0.5"/>', n$ie, n$et),
    '</define-initiating-event>',
    sprintf('<define-event-tree name="%s"><define-functional-event name="%s"/>', n$et, n$fe),
    sprintf('<define-sequence name="%s"/><define-sequence name="%s"/>', n$ok, n$failed),
    sprintf('<initial-state><fork functional-event="%s"><path state="success">', n$fe),
    sprintf('<collect-formula><not><gate name="%s"/></not></collect-formula>', n$top),
    sprintf('<sequence name="%s"/></path><path state="failure">', n$ok),
    sprintf('<collect-formula><gate name="%s"/></collect-formula>', n$top),
    sprintf('<sequence name="%s"/></path></fork></initial-state></define-event-tree>', n$failed))
  writeLines(c('<opsa-mef>', trees, '<define-fault-tree name="FT">',
    sprintf('<define-gate name="%s"><label>%s</label><or>', n$top, n$label1),
    sprintf('<gate name="%s"/><basic-event name="%s"/></or></define-gate>', n$gate, n$e3),
    sprintf('<define-gate name="%s"><and><basic-event name="%s"/><basic-event name="%s"/>',
            n$gate, n$e1, n$e2),
    '</and></define-gate></define-fault-tree><model-data>',
    sprintf('<define-basic-event name="%s"><float value="0.1"/></define-basic-event>', n$e1),
    sprintf('<define-basic-event name="%s"><float value="0.2"/></define-basic-event>', n$e2),
    sprintf('<define-basic-event name="%s"><label>%s</label><float value="0.05"/></define-basic-event>',
            n$e3, n$label2),
    '</model-data></opsa-mef>'), path, useBytes = TRUE)
}

# Renders the report of the hostile model and judges its HTML.
fuzz_report <- function(names, event_tree, sections, title, file_name, mark) {
  if (!requireNamespace("rmarkdown", quietly = TRUE) || !rmarkdown::pandoc_available("1.14") ||
      !requireNamespace("xml2", quietly = TRUE)) {
    return(invisible())
  }
  dir <- tempfile("fuzz-report")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  canary <- file.path(dir, "canary.txt")
  secret <- paste0("CANARYCONTENT", mark)
  writeLines(secret, canary)
  names <- lapply(names, function(x) gsub("CANARY", canary, x, fixed = TRUE))
  if (!is.null(title)) title <- gsub("CANARY", canary, title, fixed = TRUE)
  path <- file.path(dir, if (is.null(file_name)) "model.xml" else
    gsub("CANARY", "canary", file_name, fixed = TRUE))
  write_report_model(names, event_tree, path)
  model <- if (is.null(file_name)) brackmoor::read_mef(path) else path
  out <- file.path(dir, "report.html")
  brackmoor::report(model, out, sections = sections, title = title, n = 10L)
  html <- xml2::read_html(out)
  check_report_markup(html, paste(readLines(out, warn = FALSE), collapse = "\n"), mark, canary,
                      secret)
  shown <- report_names_shown(names, sections, event_tree)
  if (is.null(title)) title <- paste("Study of", names$top)
  if (!is.null(file_name) && "model" %in% sections) shown <- c(shown, basename(path))
  check_report_text(html, c(title, shown))
}

# No handler, script, link or embedded file came from a name.
check_report_markup <- function(html, text, mark, canary, secret) {
  attributes <- xml2::xml_find_all(html, "//@*")
  attribute_names <- tolower(xml2::xml_name(attributes))
  values <- xml2::xml_text(attributes)
  if (any(startsWith(attribute_names, "on"))) {
    fuzz_mismatch("report(): an element has an event handler: ",
                  attribute_names[startsWith(attribute_names, "on")][1L])
  }
  # Heading ids and the contents' links to them are made from the text.
  own <- attribute_names == "id" | (attribute_names == "href" & startsWith(values, "#"))
  leaked <- !own & (grepl(mark, values, fixed = TRUE) | grepl(canary, values, fixed = TRUE))
  if (any(leaked)) {
    fuzz_mismatch(sprintf("report(): a name became the attribute %s=\"%s\"",
                          attribute_names[leaked][1L], substr(values[leaked][1L], 1L, 100L)))
  }
  urls <- tolower(gsub("[[:space:]]", "", values[attribute_names %in% c("href", "src", "data",
                                                                         "action", "xlink:href")]))
  if (any(grepl("^(javascript|vbscript):", urls))) {
    fuzz_mismatch("report(): a name became a javascript: link")
  }
  scripts <- xml2::xml_text(xml2::xml_find_all(html, "//script | //style"))
  if (any(grepl(mark, scripts, fixed = TRUE))) {
    fuzz_mismatch("report(): a name became the content of a script or style element")
  }
  images <- xml2::xml_text(xml2::xml_find_all(html, "//img/@src"))
  if (!all(startsWith(images, "data:image/png;base64,"))) {
    fuzz_mismatch("report(): an image that is not one of the report's plots: ",
                  substr(images[!startsWith(images, "data:image/png;base64,")][1L], 1L, 100L))
  }
  embedded <- unlist(regmatches(text, gregexpr("data:[^;,\"' ]*;base64,[A-Za-z0-9+/=]+", text)))
  decoded <- vapply(embedded, function(uri) {
    bytes <- jsonlite::base64_dec(sub("^[^,]*,", "", uri))
    rawToChar(bytes[bytes != as.raw(0)])
  }, "", USE.NAMES = FALSE)
  if (grepl(secret, text, fixed = TRUE) || any(grepl(secret, decoded, fixed = TRUE, useBytes = TRUE))) {
    fuzz_mismatch("report(): the document holds the content of a local file a name pointed at")
  }
}

# The names each section shows in full: the top event (model, top event),
# every event (all are in the cut sets and the importance table), the
# events' labels (importance), the event tree's names (sequences).
report_names_shown <- function(names, sections, event_tree) {
  unique(unlist(c(
    if (any(c("model", "top_event") %in% sections)) names$top,
    if (any(c("cut_sets", "importance") %in% sections)) names[c("e1", "e2", "e3")],
    if ("importance" %in% sections) names$label2,
    if (event_tree && "sequences" %in% sections) names[c("et", "ie", "ok", "failed")])))
}

# Each string is in the text of the document as written, white space aside.
check_report_text <- function(html, strings) {
  spaced <- function(x) trimws(gsub("[[:space:]\u00a0]+", " ", x))
  nodes <- xml2::xml_find_all(html, "//text()[not(ancestor::script) and not(ancestor::style)]")
  text <- spaced(paste(xml2::xml_text(nodes), collapse = ""))
  for (s in strings) {
    if (!grepl(spaced(s), text, fixed = TRUE)) {
      fuzz_mismatch(sprintf("report(): \"%s\" is not in the document's text as written",
                            substr(s, 1L, 160L)))
    }
  }
}
