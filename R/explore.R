#' Explore a model in the browser
#'
#' Opens a Shiny app to navigate a model and try changes to it. The page
#' comes at once, whatever the size of the model: what takes long (counts
#' and listings of cut sets, importance) is computed when its view is opened
#' or its button pressed, with a progress indicator, and stops after
#' `time_limit` seconds with a message rather than hold the page.
#'
#' * **What if** (beside every view): override event probabilities and
#'   switch house events; the exact P(top) under the changes is shown beside
#'   the model's own, and every table and plot follows the changes, the
#'   sequences and consequences of a PSA model too.
#' * **Tree**: the fault tree as a collapsible outline from the top gate
#'   down, each node with its kind (gate kinds, k/n of a vote, events, house
#'   events), its probability and, once importance is computed, its
#'   Fussell-Vesely importance. A search finds gates and events by (part
#'   of) their name and opens the path to them; "Open all" opens every gate
#'   down to the depth at which the outline would pass 2,000 rows, and says
#'   which depth that is. Selecting a node shows its inputs, the gates that
#'   use it, its probability (for a gate, the exact probability of its
#'   sub-tree), its importance, and a diagram of its sub-tree.
#' * **Cut sets**: the minimal cut sets ([cut_sets()]) up to an order limit
#'   and down to a cut-off, listed on demand, with probabilities and shares
#'   under the changes and the share of P(top) that the listed sets cover;
#'   their counts by order ([cut_set_counts()]) on demand.
#' * **Importance**: [importance()] as a table and a plot by any measure.
#' * **Uncertainty**: [uncertainty()] on demand, with the model's
#'   distributions or lognormal ones around each event's probability.
#' * **Time**: for a model whose probabilities depend on time, [sil()] on
#'   the model's grid (every periodic test a corner of it): the curves of
#'   P(t) and of the failure frequency w(t) over the SIL bands, PFD, PFH
#'   and the share of the mission time in each band, under the house
#'   switches.
#'
#' A model with event trees (a PSA) adds, and selectors at the top choose
#' the fault tree, event tree and consequence shown, without a restart:
#'
#' * **Event trees**: the diagram of the event tree chosen
#'   ([plot_event_tree()]): click a sequence for its plant-level cut sets
#'   (with the cut-off of the Cut sets view) and the importance of the
#'   events on it; click a branch for the formula it collects and the fault
#'   tree of its gate.
#' * **Sequences**: [sequences()] under the changes, each with its outcome
#'   (failure or success, see [report()]).
#' * **Consequences**: [consequences()] under the changes, and the cut sets
#'   and importance of the consequence chosen, on demand.
#'
#' Numbers are shown to 4 significant digits. Every table downloads as CSV
#' and every plot as PNG (the links under them), and "Print this view"
#' prints the page as it stands, without the controls.
#'
#' The app listens on 127.0.0.1 only (this machine) and reads no file: it
#' works on the model given. Names, labels and other strings of the model
#' are shown as text: never run as HTML or script, and never made to load
#' a file. It runs until the browser tab is closed or R is interrupted.
#'
#' Needs the shiny and DT packages (Debian: `r-cran-shiny`, `r-cran-dt`).
#'
#' @param model A `fault_tree` with probabilities, from [read_mef()] or
#'   [fault_tree()], or the paths of MEF files to read.
#' @param port The port to listen on, a whole number in 1..65535; `NULL`
#'   chooses a free one.
#' @param launch.browser Whether to open the app in the browser (or a function
#'   that opens its URL), as [shiny::runApp()] takes it.
#' @param max_sets The most cut sets to list.
#' @param top For a model whose event trees ask about several fault trees:
#'   the top gate whose tree to show first (`NULL`: the first); the selector
#'   shows the others.
#' @param time_limit The most seconds one expensive figure may take.
#' @return What [shiny::runApp()] returns when the app stops.
#' @section Errors:
#' A missing package is an error of class `brackmoor_missing_package` that
#' names it.
#' @seealso [report()] for a written study.
#'   Guides: `vignette("report-and-explorer", package = "brackmoor")`.
#' @examples
#' if (interactive()) {
#'   explore(read_mef(system.file("extdata", "cooling.xml", package = "brackmoor")))
#'   explore(read_mef(system.file("extdata", "plant.xml", package = "brackmoor")))
#' }
#' @export
explore <- function(model, port = NULL, launch.browser = interactive(), max_sets = 1e5,
                    top = NULL, time_limit = 60) {
  port <- check_port("explore", port)
  if (!is.function(launch.browser)) {
    if (!is.logical(launch.browser) || length(launch.browser) != 1L || is.na(launch.browser)) {
      stop_bad_argument(paste("explore(): launch.browser must be TRUE, FALSE or a function",
                              "that opens the app's URL."))
    }
  }
  app <- explorer_app(model, max_sets = max_sets, top = top, time_limit = time_limit)
  shiny::runApp(app, host = "127.0.0.1", port = port, launch.browser = launch.browser,
                quiet = TRUE)
}

# The app itself (a shiny.appobj), for explore() and the tests.
explorer_app <- function(model, max_sets = 1e5, top = NULL, time_limit = 60) {
  wanted <- c("shiny", "DT", "jsonlite")
  missing <- wanted[!vapply(wanted, requireNamespace, TRUE, quietly = TRUE)]
  if (length(missing) > 0L) stop_missing_package("explore()", missing)
  model <- study_model(model, "explore")$model
  max_sets <- check_count("explore", "max_sets", max_sets, min = 1)
  time_limit <- check_count("explore", "time_limit", time_limit, min = 1)
  trees <- explorer_trees(model)
  if (!is.null(top) && !top %in% trees$tops) {
    # A name that is no top gate: model_for_top() says what is wrong.
    model_for_top(model, top, "explore")
  }
  first <- trees$get(if (is.null(top)) trees$tops[1L] else top)
  check_study_model(first, "explore")
  shiny::addResourcePath("brackmoor-explorer",
                         system.file("explorer", "www", package = "brackmoor", mustWork = TRUE))
  shiny::shinyApp(explorer_ui(first, model, trees$tops),
                  explorer_server(model, trees, first, max_sets, time_limit))
}

# The fault trees of a model, made once each when first asked for:
# list(tops (their top gates), has(gate) (whether a gate of the model's
# fault trees has a tree: any does, drawn from it down), get(gate)). A
# model without event trees is its one tree.
explorer_trees <- function(model) {
  if (!has_event_trees(model) || length(model$top_gates) <= 1L) {
    return(list(tops = model$top, has = function(top) identical(top, model$top),
                get = function(top) model))
  }
  made <- new.env(parent = emptyenv())
  gates <- vapply(model$event_layer$definitions, `[[`, "", "name")
  list(tops = model$top_gates,
       has = function(top) is.character(top) && length(top) == 1L && top %in% gates,
       get = function(top) {
         if (is.null(made[[top]])) made[[top]] <- model_for_top(model, top, "explore")
         made[[top]]
       })
}

# ---- The page ----------------------------------------------------------------

explorer_ui <- function(tree, model, tops) {
  psa <- has_event_trees(model)
  events <- explorer_events(tree, model)
  house <- explorer_house(tree, model)
  what_if <- shiny::wellPanel(
    shiny::h4("What if"),
    shiny::div(class = "bm-ptop-base", "P(top), exact, with the changes below:"),
    shiny::uiOutput("p_top"),
    shiny::selectInput("whatif_event", "Event", choices = events, selectize = FALSE),
    shiny::numericInput("whatif_value", "Probability", value = NA, min = 0, max = 1, step = 0.001),
    shiny::actionButton("whatif_apply", "Override"),
    shiny::actionButton("whatif_reset", "Reset all"),
    shiny::uiOutput("whatif_list"),
    if (length(house) > 0L) shiny::checkboxGroupInput(
      "house_on", "House events set to true", choices = names(house),
      selected = names(house)[house]))
  tabs <- c(if (psa) explorer_psa_tabs(model), explorer_tree_tabs(tree, model))
  shiny::fluidPage(
    title = sprintf("brackmoor: %s", if (psa) "PSA" else tree$top),
    shiny::tags$head(
      shiny::tags$link(rel = "stylesheet", href = "brackmoor-explorer/explorer.css"),
      shiny::tags$script(src = "brackmoor-explorer/explorer.js"),
      shiny::tags$script(src = "brackmoor-explorer/event_tree.js")),
    shiny::tags$script(type = "application/json", id = "bm-tree-data",
                       shiny::HTML(explorer_tree_json(tree))),
    shiny::div(class = "bm-header",
               shiny::h3(id = "bm-title", explorer_title(tree, model)),
               shiny::tags$button(id = "bm-print", class = "btn btn-sm btn-default bm-noprint",
                                  type = "button", onclick = "window.print()",
                                  "Print this view")),
    if (psa) explorer_selectors(model, tops, tree$top),
    shiny::fluidRow(
      shiny::column(3, class = "bm-side", what_if),
      shiny::column(9, do.call(shiny::tabsetPanel, c(list(id = "tabs"), tabs)))))
}

# The heading: the model's size (a PSA: its event trees and fault trees).
explorer_title <- function(tree, model) {
  if (!has_event_trees(model) || length(model$top_gates) <= 1L) {
    return(sprintf("%s: %d gates, %d basic events", tree$top, length(tree$gates),
                   length(tree$events)))
  }
  sprintf("PSA: %d event trees, %d initiating events, %d fault trees", length(model$event_trees),
          length(model$initiating_events), length(model$top_gates))
}

# The basic events the what-if panel offers: the tree's, or for a PSA those
# of every fault tree its event trees ask about.
explorer_events <- function(tree, model) {
  if (!has_event_trees(model) || is.null(model$event_layer)) return(tree$events)
  leaves <- lapply(model$event_layer$definitions, function(d) {
    d$leaves$name[d$leaves$kind == "event"]
  })
  sort(unique(c(tree$events, unlist(leaves, use.names = FALSE))))
}

# The house events the panel switches (named by event, their values).
explorer_house <- function(tree, model) {
  house <- if (has_event_trees(model) && !is.null(model$event_layer)) model$event_layer$house
  if (length(house)) house else tree$house
}

# The fault tree's views: its outline, cut sets, importance, uncertainty
# and, where its probabilities change in time, the SIL figures.
explorer_tree_tabs <- function(tree, model) {
  tree_panel <- shiny::tabPanel(
    "Tree",
    shiny::fluidRow(
      shiny::column(
        4,
        shiny::div(
          class = "input-group",
          shiny::tags$input(id = "bm-search", type = "text", class = "form-control",
                            placeholder = "Find a gate or event"),
          shiny::tags$span(class = "input-group-btn",
                           shiny::tags$button(id = "bm-search-go", class = "btn btn-default",
                                              type = "button", "Find"))),
        shiny::div(id = "bm-matches"),
        shiny::uiOutput("node_detail")),
      shiny::column(
        8,
        shiny::div(class = "bm-noprint",
                   shiny::tags$button(id = "bm-expand", class = "btn btn-xs btn-default",
                                      type = "button", "Open all"),
                   shiny::tags$button(id = "bm-collapse", class = "btn btn-xs btn-default",
                                      type = "button", "Close all"),
                   shiny::span(id = "bm-open-note", class = "bm-note")),
        shiny::div(id = "bm-tree"),
        shiny::imageOutput("node_plot", height = "320px"))))
  tabs <- list(
    tree_panel,
    shiny::tabPanel(
      "Cut sets",
      shiny::div(class = "bm-controls bm-noprint",
                 shiny::numericInput("cut_set_order", "Order at most (empty: all)", value = NA,
                                     min = 1, step = 1, width = "180px"),
                 shiny::numericInput("cut_set_cutoff", "Cut-off (probability)", value = 0,
                                     min = 0, max = 1, step = 1e-6, width = "180px"),
                 shiny::actionButton("cut_set_list", "List cut sets"),
                 shiny::actionButton("cut_set_count", "Count by order")),
      shiny::uiOutput("cut_set_note"),
      shiny::uiOutput("cut_set_counts"),
      DT::DTOutput("cut_set_table"),
      download_links(download_cut_sets = "Download CSV")),
    shiny::tabPanel(
      "Importance",
      shiny::selectInput("importance_measure", "Measure",
                         c("fussell_vesely", "birnbaum", "criticality", "diagnosis", "raw", "rrw")),
      shiny::uiOutput("importance_note"),
      shiny::imageOutput("importance_plot", height = "420px"),
      DT::DTOutput("importance_table"),
      download_links(download_importance = "Download CSV",
                     download_importance_plot = "Download PNG")),
    shiny::tabPanel(
      "Uncertainty",
      shiny::fluidRow(
        shiny::column(3, shiny::numericInput("samples", "Samples", 5000, min = 100, step = 1000)),
        shiny::column(4, shiny::checkboxInput(
          "lognormal", "Lognormal around each event's probability",
          value = length(tree$expressions) == 0L)),
        shiny::column(2, shiny::numericInput("error_factor", "Error factor", 3, min = 1.01,
                                             step = 0.5)),
        shiny::column(3, shiny::actionButton("sample", "Sample"))),
      shiny::imageOutput("uncertainty_plot", height = "380px"),
      shiny::tableOutput("uncertainty_summary"),
      shiny::tableOutput("uncertainty_inputs"),
      download_links(download_uncertainty_plot = "Download PNG")))
  if (model_depends_on_time(tree) || model_probabilities_change_in_time(model)) {
    tabs <- c(tabs, list(shiny::tabPanel(
      "Time", shiny::imageOutput("curve_plot", height = "560px"),
      shiny::verbatimTextOutput("sil_text"),
      download_links(download_curve_plot = "Download PNG"))))
  }
  tabs
}

# The tree as the page's script reads it: gates with their kind and inputs,
# events, house events and labels.
explorer_tree_json <- function(model) {
  d <- as.data.frame(model)
  labels <- model$labels
  label_of <- function(name) if (!is.null(labels) && !is.na(labels[name])) unname(labels[name])
  gates <- lapply(seq_len(nrow(d)), function(i) list(
    kind = d$kind[i], k = d$threshold[i], max = d$max[i], inputs = I(d$inputs[[i]]),
    label = if (!is.na(d$label[i])) d$label[i] else label_of(d$name[i])))
  names(gates) <- d$name
  events <- lapply(model$events, function(e) list(label = label_of(e)))
  names(events) <- model$events
  house <- as.list(model$house)
  json <- jsonlite::toJSON(list(top = model$top, gates = gates, events = events,
                                house = if (length(house)) house else structure(list(), names = character())),
                           auto_unbox = TRUE, null = "null", na = "null", digits = NA)
  script_safe_json(json)
}

# JSON to place inside a <script> element: the HTML parser ends the element
# at "</script" and reads "<!--" as the start of an escaped section that
# hides the rest of the page from it, whatever the JSON's quotes say. No
# "<" (nor ">", "&") is left as such: each becomes its \u escape, which
# JSON.parse() reads back as the same character; so do U+2028 and U+2029,
# line breaks to older JavaScript parsers.
script_safe_json <- function(json) {
  for (ch in c("<", ">", "&", "\u2028", "\u2029")) {
    json <- gsub(ch, sprintf("\\u%04x", utf8ToInt(ch)), json, fixed = TRUE)
  }
  json
}

