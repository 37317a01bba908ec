# Cases for report() with hostile names: a small model whose gate, event,
# label, event-tree, initiating-event and sequence names (and the report's
# title and the model file's name) carry markup of every kind a document
# could run or load: HTML script, frames and images, Markdown links,
# images, raw HTML and attributes, YAML breakers, TeX, entities, comments.
# The child (child_report.R) renders the report and judges the HTML.

# Pieces of hostile names. MARK stands for a token drawn for each case
# (text that must never reach an attribute or a script), CANARY for the
# path of a local file the child writes (which must never be embedded).
report_payloads <- c(
  "<script>MARK()</script>", "</script><script>MARK()</script>", "<img src=x onerror=MARK()>",
  "<img src=\"CANARY\">", "![MARK](CANARY)", "![MARK](CANARY){width=1}", "[MARK](javascript:MARK())",
  "<a href=\"javascript:MARK()\">MARK</a>", "<iframe src=\"CANARY\"></iframe>", "<!-- MARK -->",
  "x<!--<script>", "\" MARK: 'q' #c", "key: MARK", "--- MARK", "{MARK}", "- MARK", "? MARK",
  "*MARK* _MARK_ **MARK**", "`MARK`", "~~MARK~~ ^MARK^ ~MARK~", "# MARK", "> MARK", "1. MARK",
  "| MARK | MARK |", "$MARK$", "\\(MARK\\)", "\\input{CANARY}", "@MARK [@MARK]",
  "<https://MARK.example>", "http://MARK.example/", "www.MARK.example", "&amp; &lt; &#60;b&#62;",
  "MARK--MARK... 'MARK' \"MARK\"", "\\`\\*\\_ \\\\", "{r} `r MARK`", ":MARK:", "<MARK>",
  "<style>body{display:none}</style>", "<link rel=stylesheet href=\"CANARY\">",
  "<object data=\"CANARY\"></object>", "<svg onload=MARK()>", "`<script>MARK()</script>`{=html}",
  "[MARK]{onclick=MARK()}", "[MARK]: javascript:MARK()", "<?php MARK ?>", "<![CDATA[ MARK ]]>",
  "\u2028MARK\u2029", "\u202eMARK", "\u00fcMARK\u00a0", "MARK\tMARK", "&", "\\")

# A name of one to three pieces, the token and the canary put in.
report_name <- function(mark) {
  pieces <- sample(report_payloads, sample.int(3L, 1L))
  name <- paste(pieces, collapse = pick(c("", " ", "-")))
  trimws(gsub("MARK", mark, name, fixed = TRUE))
}

report_targets <- list(
  report_names = function() {
    mark <- sprintf("fzmk%06d", sample.int(999999L, 1L))
    slots <- c("top", "gate", "e1", "e2", "e3", "label1", "label2", "ie", "et", "fe", "ok",
               "failed")
    names <- character()
    for (slot in slots) {
      # Names are distinct: a repeated one gets a number.
      name <- report_name(mark)
      while (name %in% names || !nzchar(name)) name <- paste(name, sample.int(99L, 1L))
      names[[slot]] <- name
    }
    event_tree <- coin(0.4)
    sections <- if (event_tree) "sequences" else character()
    sections <- c(sections, sample(c("model", "top_event", "cut_sets", "importance"),
                                   sample.int(2L, 1L)))
    list(target = "report_names", level = "user", fn = "fuzz_report",
         args = list(names = as.list(names), event_tree = event_tree, sections = sections,
                     title = if (coin(0.2)) report_name(mark),
                     file_name = if (coin(0.3)) report_file_name(mark), mark = mark))
  }
)

# A file name of hostile pieces: no "/" and at most 200 bytes.
report_file_name <- function(mark) {
  name <- gsub("/", "_", report_name(mark), fixed = TRUE)
  name <- gsub("[[:cntrl:]]", "_", name)
  while (nchar(name, "bytes") > 200L) name <- substr(name, 1L, nchar(name) - 1L)
  paste0(name, ".xml")
}
