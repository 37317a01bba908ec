#' Write the report of a study
#'
#' Runs the analyses of a safety study on a model and writes them up as one
#' document with R Markdown: HTML by default, PDF when `file` ends in `.pdf`
#' (or `format = "pdf"`) and LaTeX is installed. Each section shows the
#' output of the package's own functions, called with the options given
#' here; the report computes nothing of its own:
#'
#' * `"model"`: `summary()` of the model (gates by kind,
#'   events, house events, CCF groups, parameters, mission time), the files
#'   read and what the reader left out of them, and the tree's top levels
#'   ([plot()][plot.fault_tree]);
#' * `"top_event"`: the exact [probability()], the rare-event and min-cut
#'   upper bound approximations over the listed cut sets, and for a model
#'   whose probabilities depend on time its curve over the mission time
#'   and [sil()]: PFD, PFH (the average frequency of dangerous failure of
#'   IEC 61508), their SIL bands and the share of the mission time in each,
#'   on the grid that follows the model (every periodic test a corner of
#'   it), with their definitions;
#' * `"cut_sets"`: [cut_set_counts()] by order and the `n` dominant
#'   [cut_sets()] with their probabilities and shares; a tree with more than
#'   `max_sets` sets is listed up to the order that fits, and the report
#'   says so;
#' * `"importance"`: the `n` most important events by Fussell-Vesely
#'   ([importance()], every measure) and plots by Fussell-Vesely and RAW;
#' * `"uncertainty"`: [uncertainty()] with `samples` samples: its summary
#'   and distribution plot;
#' * `"sequences"`: for a model with event trees, the sequence table and the
#'   dominant cut sets of the most frequent sequences.
#'
#' **A PSA model** (event trees over fault trees) gets the study a PSA
#' reviewer expects, section by section:
#'
#' * `"model"`: the whole model (fault trees and the top gates the event
#'   trees ask about, gates, basic events, house events, CCF groups,
#'   parameters, initiating events with their frequencies, event trees with
#'   their functional events, sequences, consequences and their groups), and
#'   one diagram per event tree ([plot_event_tree()], drawn at
#'   [event_tree_size()]);
#' * `"top_event"`: the frequencies of the consequences ([consequences()]),
#'   groups first; and where some probability changes with the mission time,
#'   the frequency of the top end state over the mission time and [sil()] of
#'   each fault tree whose events change in time (PFD, PFH, bands);
#' * `"sequences"`: the sequences, failures first by frequency, and the
#'   three most frequent failure sequences;
#' * `"cut_sets"`: their plant-level cut sets ([cut_sets()] with `sequence
#'   =`, each set written with its initiating event first and carrying its
#'   frequency), listed down to `cutoff`, with the share of the sequence's
#'   exact frequency that the listed sets cover;
#' * `"importance"`: [importance()] on the top end state, every measure
#'   exact; where the paths collect success branches some measures are
#'   negative, and the report says why there;
#' * `"uncertainty"`: [uncertainty()] of the top end state and of every
#'   group of consequences; skipped with one sentence when nothing varies
#'   (no random deviate in the model and no `distributions`).
#'
#' The top end state is the most frequent group of consequences that no
#' other group holds (CORE-DAMAGE over CD and LERF). A model without
#' consequences gets them from its sequences: one group FAILURE of every
#' failure sequence. Which sequences are failures: for a model with
#' consequences, those a consequence holds; else those whose attribute
#' `end-state` is not OK, SUCCESS, SAFE or NONE; else those a path reaches
#' through a last fork of state "failure" (where the last fork's state is
#' another, through a last collected formula that is not a negation): an
#' event tree stops forking once the end state is settled, so T-FB-OK
#' (feedwater lost, feed and bleed and recirculation working) is a success
#' and never listed among the dominant sequences.
#'
#' A section whose analysis reaches an engine limit says so in place of its
#' results, and the rest of the report is written. Progress is reported
#' through [progressr][progressr::handlers], each step named after the part
#' being computed ("the consequences", "importance", ...), then the
#' writing.
#'
#' The document is made from an R Markdown template: [report_template()] is
#' the bundled one. Copy it, change it, and pass the copy as `template`: it
#' receives the results as `params$study` (a list with one element per
#' section, each holding the objects the analyses returned) and the model
#' as `params$model`.
#'
#' Every string the report takes from the model (names of gates, events,
#' sequences, event trees and groups, labels, the reader's messages, file
#' names) and the title is written as text ([markdown_text()]): it is never
#' run as Markdown, HTML or script, and never makes the report read or embed
#' a local file. A report of a model file from elsewhere is safe to share.
#'
#' Needs the rmarkdown and knitr packages and pandoc (Debian: `r-cran-rmarkdown`,
#' `r-cran-knitr`, `pandoc`); PDF also needs LaTeX.
#'
#' @param model A `fault_tree` from [read_mef()] or [fault_tree()] with
#'   probabilities, or the paths of MEF files to read (the report then lists
#'   what the reader left out of them).
#' @param file The document to write; its extension chooses the format
#'   unless `format` is given.
#' @param sections The sections to include, of `"model"`, `"top_event"`,
#'   `"cut_sets"`, `"importance"`, `"uncertainty"` and `"sequences"`.
#' @param n How many cut sets, events and sequences the tables show.
#' @param samples The number of uncertainty samples.
#' @param time Mission times (hours) of the time curve, for a model whose
#'   probabilities depend on time; `NULL`: the grid of [sil()], which
#'   follows the model's tests (the SIL figures always use it).
#' @param seed The seed of the uncertainty samples.
#' @param distributions The distributions of the uncertainty analysis, as
#'   [uncertainty()] takes them; `NULL`: those of the model.
#' @param max_sets The most cut sets to list (see above).
#' @param cutoff For a PSA model: the smallest frequency (per year, or
#'   probability per demand) of a plant-level cut set listed for the
#'   dominant sequences; the report states it and the coverage of the sets
#'   kept.
#' @param format `"html"` or `"pdf"`; `NULL` chooses from `file`.
#' @param template The R Markdown template.
#' @param title The report's title, shown as text; `NULL`: after the model's
#'   top event.
#' @param quiet Whether to keep knitr and pandoc quiet.
#' @return The path of the document written, invisibly.
#' @section Errors:
#' A missing package or program (rmarkdown, knitr, pandoc, LaTeX for PDF) is
#' an error of class `brackmoor_missing_package` that names it.
#' @seealso [explore()] to navigate a model in the browser.
#'   Guides: `vignette("report-and-explorer", package = "brackmoor")`.
#' @examplesIf requireNamespace("rmarkdown", quietly = TRUE) && rmarkdown::pandoc_available()
#' cooling <- read_mef(system.file("extdata", "cooling.xml", package = "brackmoor"))
#' file <- report(cooling, tempfile(fileext = ".html"),
#'                sections = c("top_event", "cut_sets"), n = 5)
#' @export
report <- function(model, file = "study.html", sections = study_sections, n = 20L,
                   samples = 1e4, time = NULL, seed = 1L, distributions = NULL,
                   max_sets = 1e5, cutoff = 1e-12, format = NULL, template = report_template(),
                   title = NULL, quiet = TRUE) {
  format <- report_format(file, format)
  check_report_tools(format)
  if (!is.character(sections) || length(sections) == 0L || !all(sections %in% study_sections)) {
    stop_bad_argument(sprintf("report(): sections must be some of %s, not %s.",
                              paste(sprintf("\"%s\"", study_sections), collapse = ", "),
                              deparse_short(sections)))
  }
  n <- check_count("report", "n", n, min = 1)
  samples <- check_count("report", "samples", samples, min = 2)
  max_sets <- check_count("report", "max_sets", max_sets, min = 1)
  if (!is.character(template) || length(template) != 1L || !file.exists(template)) {
    stop_bad_argument(sprintf("report(): template must be the path of an R Markdown file, not %s.",
                              deparse_short(template)))
  }
  if (!is.null(title) && (!is.character(title) || length(title) != 1L || is.na(title))) {
    stop_bad_argument(sprintf("report(): title must be one string or NULL, not %s.",
                              deparse_short(title)))
  }
  if (!isTRUE(quiet) && !isFALSE(quiet)) {
    stop_bad_argument("report(): quiet must be TRUE or FALSE.")
  }
  cutoff <- check_report_cutoff(cutoff)
  read <- study_model(model, "report")
  model <- check_study_model(read$model, "report", top = FALSE)
  sections <- study_sections[study_sections %in% sections]
  psa <- has_event_trees(model)
  # A PSA study names each part it computes: the sequences first, then one
  # step per section (and the consequences), then the writing.
  progress <- progressr::progressor(steps = length(sections) + 2L + psa)
  study <- if (psa) {
    study_psa_results(model, sections = sections, n = n, samples = samples, time = time,
                      seed = seed, distributions = distributions, max_sets = max_sets,
                      cutoff = cutoff, files = read$files, left_out = read$left_out,
                      progress = progress)
  } else {
    study_results(model, sections = sections, n = n, samples = samples, time = time,
                  seed = seed, distributions = distributions, max_sets = max_sets,
                  files = read$files, left_out = read$left_out, progress = progress)
  }
  study$title <- if (!is.null(title)) title else if (length(model$top_gates) > 1L)
    "Study of the event trees" else sprintf("Study of %s", model$top)
  progress("writing the document")
  render_report(template, file, format, list(study = study, model = model), quiet)
}

#' The bundled report template
#'
#' The path of the R Markdown template that [report()] renders, to copy and
#' adapt: `file.copy(report_template(), "my-study.Rmd")`, then
#' `report(model, template = "my-study.Rmd")`.
#'
#' @return The path of the template in the installed package.
#' @seealso Guides: `vignette("report-and-explorer", package = "brackmoor")`.
#' @examples
#' readLines(report_template(), n = 12)
#' @export
report_template <- function() {
  system.file("report", "study.Rmd", package = "brackmoor", mustWork = TRUE)
}

#' Strings as Markdown text
#'
#' Writes strings so that R Markdown shows them as the text they are: every
#' ASCII punctuation character that Markdown, HTML, LaTeX or YAML could read
#' as markup (`*`, `[`, `<`, `&`, `"`, `\`, `$`, ...) becomes a numeric
#' character reference, which pandoc shows as that very character. A name
#' such as `[x](javascript:...)` or `<script>` is then printed, not run as a
#' link or a script, and `![x](/etc/hostname)` does not make the document
#' embed that file. Line breaks and tabs become spaces and other control
#' characters the replacement character, so that a string stays on its line
#' (a table row, a heading). `.`, `,` and `-` between letters or digits are
#' kept as they are (`PUMP-A`, `1.5e-05`).
#'
#' The report template ([report_template()]) passes every string that comes
#' from the model through it (names, labels, messages, file names, the
#' title); a template of your own should do the same.
#'
#' @param x A character vector (other vectors are converted with
#'   `as.character()`); `NA` becomes `""`.
#' @return A character vector of the same length, to paste into Markdown.
#' @examples
#' markdown_text(c("PUMP-A", "a*b", "[x](javascript:alert(1))", "<script>"))
#' @export
markdown_text <- function(x) {
  x <- as.character(x)
  out <- character(length(x))
  known <- !is.na(x)
  out[known] <- vapply(enc2utf8(x[known]), markdown_text_one, "", USE.NAMES = FALSE)
  out
}

# One string: the code points that could be markup as references `&#N;`.
markdown_text_one <- function(s) {
  if (!validUTF8(s)) s <- iconv(s, "UTF-8", "UTF-8", sub = "\ufffd")
  code <- utf8ToInt(s)
  if (length(code) == 0L) return("")
  code[code %in% c(9L, 10L, 11L, 12L, 13L)] <- 32L
  code[code < 32L | code == 127L] <- 0xFFFDL
  punctuation <- (code >= 33L & code <= 47L) | (code >= 58L & code <= 64L) |
    (code >= 91L & code <= 96L) | (code >= 123L & code <= 126L)
  alnum <- (code >= 48L & code <= 57L) | (code >= 65L & code <= 90L) | (code >= 97L & code <= 122L)
  # A dot, comma or hyphen inside a word or number is markup nowhere.
  inside <- code %in% c(44L, 45L, 46L) & c(FALSE, utils::head(alnum, -1L)) & c(alnum[-1L], FALSE)
  chars <- intToUtf8(code, multiple = TRUE)
  escaped <- punctuation & !inside
  chars[escaped] <- sprintf("&#%d;", code[escaped])
  paste(chars, collapse = "")
}

check_report_cutoff <- function(cutoff) {
  if (!is.numeric(cutoff) || length(cutoff) != 1L || is.na(cutoff) || cutoff < 0 || cutoff >= 1) {
    stop_bad_argument(sprintf(paste(
      "report(): cutoff must be one number in [0, 1), the smallest frequency (or probability)",
      "of a cut set listed, not %s."), deparse_short(cutoff)))
  }
  cutoff
}

report_format <- function(file, format) {
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    stop_bad_argument(sprintf("report(): file must be one path, not %s.", deparse_short(file)))
  }
  if (is.null(format)) format <- if (grepl("\\.pdf$", file, ignore.case = TRUE)) "pdf" else "html"
  if (!identical(format, "html") && !identical(format, "pdf")) {
    stop_bad_argument(sprintf("report(): format must be \"html\" or \"pdf\", not %s.",
                              deparse_short(format)))
  }
  format
}

# rmarkdown and knitr, pandoc, and for PDF a LaTeX engine.
check_report_tools <- function(format) {
  missing <- c("rmarkdown", "knitr")[!vapply(c("rmarkdown", "knitr"), requireNamespace, TRUE,
                                            quietly = TRUE)]
  if (length(missing) > 0L) stop_missing_package("report()", missing)
  if (!rmarkdown::pandoc_available("1.14")) {
    stop_missing_package("report()", "pandoc", "install Debian's package pandoc")
  }
  if (format == "pdf" && !nzchar(latex_engine())) {
    stop_missing_package("report() in PDF", "LaTeX",
                         "install a TeX distribution (Debian: texlive-latex-recommended), or write HTML")
  }
}

latex_engine <- function() {
  engines <- Sys.which(c("pdflatex", "xelatex", "lualatex"))
  if (any(nzchar(engines))) names(engines)[nzchar(engines)][1L] else ""
}

# Knits a copy of the template in a directory of its own (the installed one
# may be read-only, and knitting leaves files beside the source), then moves
# the document to `file`.
render_report <- function(template, file, format, params, quiet) {
  work <- tempfile("brackmoor-report-")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  source <- file.path(work, "study.Rmd")
  file.copy(template, source)
  output_format <- if (format == "html") {
    rmarkdown::html_document(toc = TRUE, toc_depth = 2, self_contained = TRUE)
  } else {
    rmarkdown::pdf_document(toc = TRUE, latex_engine = latex_engine())
  }
  written <- rmarkdown::render(source, output_format = output_format, output_dir = work,
                               intermediates_dir = work, params = params,
                               envir = new.env(parent = globalenv()), quiet = quiet)
  dir <- dirname(file)
  if (!dir.exists(dir)) dir.create(dir, recursive = TRUE)
  if (!file.copy(written, file, overwrite = TRUE)) {
    stop_bad_argument(sprintf("report(): cannot write %s.", file))
  }
  invisible(normalizePath(file))
}
