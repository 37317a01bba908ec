#' Explore a model in the browser
#'
#' Opens a Shiny app to navigate a model and try changes to it:
#'
#' * **Tree**: the fault tree as a collapsible outline from the top gate
#'   down, each node with its kind (gate kinds, k/n of a vote, events, house
#'   events), its probability and, once importance is computed, its
#'   Fussell-Vesely importance. A search finds gates and events by (part
#'   of) their name and opens the path to them. Selecting a node shows its
#'   inputs, the gates that use it, its probability (for a gate, the exact
#'   probability of its sub-tree), its importance, and a diagram of its
#'   sub-tree.
#' * **What if**: override event probabilities and switch house events; the
#'   exact P(top) under the changes is shown beside the model's own, and
#'   every other panel follows the changes.
#' * **Cut sets**: the minimal cut sets with probabilities and shares, as a
#'   table to sort and filter ([cut_sets()]; a tree with more than `max_sets`
#'   sets is listed up to the order that fits).
#' * **Importance**: [importance()] as a table and a plot by any measure.
#' * **Uncertainty**: [uncertainty()] on demand, with the model's
#'   distributions or lognormal ones around each event's probability.
#' * **Time**: for a model whose probabilities depend on time, [sil()] on
#'   the model's grid (every periodic test a corner of it): the curves of
#'   P(t) and of the failure frequency w(t) over the SIL bands, PFD, PFH
#'   and the share of the mission time in each band, under the house
#'   switches.
#' * **Sequences**: for a model with event trees, the sequence table and the
#'   cut sets of a chosen sequence.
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
#'   the top gate whose tree to show (`NULL`: the first, with a message
#'   naming the others).
#' @return What [shiny::runApp()] returns when the app stops.
#' @section Errors:
#' A missing package is an error of class `brackmoor_missing_package` that
#' names it.
#' @seealso [report()] for a written study.
#'   Guides: `vignette("report-and-explorer", package = "brackmoor")`.
#' @examples
#' if (interactive()) {
#'   explore(read_mef(system.file("extdata", "cooling.xml", package = "brackmoor")))
#' }
#' @export
explore <- function(model, port = NULL, launch.browser = interactive(), max_sets = 1e5,
                    top = NULL) {
  port <- check_port("explore", port)
  if (!is.function(launch.browser)) {
    if (!is.logical(launch.browser) || length(launch.browser) != 1L || is.na(launch.browser)) {
      stop_bad_argument(paste("explore(): launch.browser must be TRUE, FALSE or a function",
                              "that opens the app's URL."))
    }
  }
  app <- explorer_app(model, max_sets = max_sets, top = top)
  shiny::runApp(app, host = "127.0.0.1", port = port, launch.browser = launch.browser,
                quiet = TRUE)
}

# The app itself (a shiny.appobj), for explore() and the tests.
explorer_app <- function(model, max_sets = 1e5, top = NULL) {
  wanted <- c("shiny", "DT", "jsonlite")
  missing <- wanted[!vapply(wanted, requireNamespace, TRUE, quietly = TRUE)]
  if (length(missing) > 0L) stop_missing_package("explore()", missing)
  model <- study_model(model, "explore")$model
  if (length(model$top_gates) > 1L || !is.null(top)) {
    # Event trees over several fault trees: the tree shown is the one of the
    # top gate asked for, the first of them unless `top` names another.
    if (is.null(top)) {
      top <- model$top_gates[1L]
      inform_brackmoor("left_out", sprintf(paste(
        "explore(): the model's event trees ask about %d fault trees; showing %s's.",
        "explore(model, top = ) shows another: %s."), length(model$top_gates), top,
        name_list(model$top_gates, 10L)))
    }
    model <- model_for_top(model, top, "explore")
  }
  check_study_model(model, "explore")
  max_sets <- check_count("explore", "max_sets", max_sets, min = 1)
  shiny::addResourcePath("brackmoor-explorer",
                         system.file("explorer", "www", package = "brackmoor", mustWork = TRUE))
  shiny::shinyApp(explorer_ui(model), explorer_server(model, max_sets))
}

# ---- The page ----------------------------------------------------------------

explorer_ui <- function(model) {
  house <- model$house
  what_if <- shiny::wellPanel(
    shiny::h4("What if"),
    shiny::div(class = "bm-ptop-base", "P(top), exact, with the changes below:"),
    shiny::uiOutput("p_top"),
    shiny::selectInput("whatif_event", "Event", choices = model$events, selectize = FALSE),
    shiny::numericInput("whatif_value", "Probability", value = NA, min = 0, max = 1, step = 0.001),
    shiny::actionButton("whatif_apply", "Override"),
    shiny::actionButton("whatif_reset", "Reset all"),
    shiny::uiOutput("whatif_list"),
    if (length(house) > 0L) shiny::checkboxGroupInput(
      "house_on", "House events set to true", choices = names(house),
      selected = names(house)[house]))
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
        shiny::br(),
        what_if),
      shiny::column(
        8,
        shiny::div(shiny::tags$button(id = "bm-expand", class = "btn btn-xs btn-default",
                                      type = "button", "Open all"),
                   shiny::tags$button(id = "bm-collapse", class = "btn btn-xs btn-default",
                                      type = "button", "Close all")),
        shiny::div(id = "bm-tree"),
        shiny::uiOutput("node_detail"),
        shiny::imageOutput("node_plot", height = "320px"))))
  tabs <- list(
    tree_panel,
    shiny::tabPanel("Cut sets", shiny::uiOutput("cut_set_note"), shiny::selectInput("cut_set_order", "Order", "all", selectize = FALSE),
                    DT::DTOutput("cut_set_table")),
    shiny::tabPanel("Importance",
                    shiny::selectInput("importance_measure", "Measure",
                                       c("fussell_vesely", "birnbaum", "criticality",
                                         "diagnosis", "raw", "rrw")),
                    shiny::imageOutput("importance_plot", height = "420px"),
                    DT::DTOutput("importance_table")),
    shiny::tabPanel("Uncertainty",
                    shiny::fluidRow(
                      shiny::column(3, shiny::numericInput("samples", "Samples", 5000, min = 100,
                                                           step = 1000)),
                      shiny::column(4, shiny::checkboxInput(
                        "lognormal", "Lognormal around each event's probability",
                        value = length(model$expressions) == 0L)),
                      shiny::column(2, shiny::numericInput("error_factor", "Error factor", 3,
                                                           min = 1.01, step = 0.5)),
                      shiny::column(3, shiny::actionButton("sample", "Sample"))),
                    shiny::imageOutput("uncertainty_plot", height = "380px"),
                    shiny::tableOutput("uncertainty_summary"),
                    shiny::tableOutput("uncertainty_inputs")))
  if (model_depends_on_time(model)) {
    tabs <- c(tabs, list(shiny::tabPanel("Time", shiny::imageOutput("curve_plot", height = "560px"),
                                         shiny::verbatimTextOutput("sil_text"))))
  }
  if (has_event_trees(model)) {
    tabs <- c(tabs, list(shiny::tabPanel("Sequences", DT::DTOutput("sequence_table"),
                                         shiny::uiOutput("sequence_sets"))))
  }
  shiny::fluidPage(
    title = sprintf("brackmoor: %s", model$top),
    shiny::tags$head(
      shiny::tags$link(rel = "stylesheet", href = "brackmoor-explorer/explorer.css"),
      shiny::tags$script(src = "brackmoor-explorer/explorer.js")),
    shiny::tags$script(type = "application/json", id = "bm-tree-data",
                       shiny::HTML(explorer_tree_json(model))),
    shiny::h3(sprintf("%s: %d gates, %d basic events", model$top, length(model$gates),
                      length(model$events))),
    do.call(shiny::tabsetPanel, c(list(id = "tabs"), tabs)))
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

# ---- The server ----------------------------------------------------------------

explorer_server <- function(model, max_sets) {
  force(model)
  gate_table <- as.data.frame(model)
  subtrees <- new.env(parent = emptyenv())
  listing <- NULL # the cut sets, listed once when first asked for
  function(input, output, session) {
    overrides <- shiny::reactiveVal(stats::setNames(numeric(), character()))
    house <- shiny::reactive({
      if (length(model$house) == 0L) return(NULL)
      stats::setNames(names(model$house) %in% input$house_on, names(model$house))
    })
    p_given <- shiny::reactive(if (length(overrides()) > 0L) overrides() else NULL)
    # Every event's probability under the overrides.
    p_all <- shiny::reactive({
      p <- probability_rows(model, NULL)[1L, ]
      ov <- overrides()
      p[names(ov)] <- ov
      p
    })
    p_top <- shiny::reactive(as.numeric(probability(model, p_given(), house = house())))
    p_base <- as.numeric(probability(model))
    imp <- shiny::reactive(importance(model, p_given(), house = house()))

    shiny::observeEvent(input$whatif_apply, {
      value <- input$whatif_value
      if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0 || value > 1) {
        shiny::showNotification("A probability is a number in [0, 1].", type = "error")
        return()
      }
      ov <- overrides()
      ov[[input$whatif_event]] <- value
      overrides(ov)
    })
    shiny::observeEvent(input$whatif_reset, overrides(stats::setNames(numeric(), character())))
    shiny::observeEvent(input$whatif_event, {
      shiny::updateNumericInput(session, "whatif_value", value = unname(p_all()[input$whatif_event]))
    })

    output$p_top <- shiny::renderUI({
      p <- p_top()
      shiny::div(
        shiny::span(id = "bm-ptop", class = "bm-ptop", `data-value` = sprintf("%.17g", p),
                    format_probability(p)),
        shiny::div(class = "bm-ptop-base", sprintf("model: %s; ratio %s", format_probability(p_base),
                                                   format_probability(p / p_base))))
    })
    output$whatif_list <- shiny::renderUI({
      ov <- overrides()
      if (length(ov) == 0L) return(shiny::p(class = "bm-ptop-base", "No override."))
      shiny::tags$ul(id = "bm-overrides", lapply(names(ov), function(e) shiny::tags$li(
        sprintf("%s = %s (was %s)", e, format_probability(ov[[e]]),
                format_probability(probability_rows(model, NULL)[1L, e])))))
    })

    # The tree's figures follow the overrides, house switches and importance.
    shiny::observe({
      fv <- tryCatch(imp(), brackmoor_error = function(e) NULL)
      session$sendCustomMessage("bm-values", list(
        p = as.list(p_all()), house = as.list(house()), overridden = I(names(overrides())),
        importance = if (!is.null(fv)) as.list(stats::setNames(fv$fussell_vesely, fv$event))))
    })

    # Probabilities of the gates the outline shows: each its sub-tree's exact
    # probability, computed when the gate is first shown and again for every
    # gate shown when the overrides or house switches change.
    gates_shown <- shiny::reactiveVal(character())
    shiny::observeEvent(input$gates_shown, {
      asked <- intersect(unlist(input$gates_shown), gate_table$name)
      gates_shown(union(gates_shown(), asked))
      session$sendCustomMessage("bm-gates", explorer_gate_probabilities(
        model, gate_table, asked, shiny::isolate(p_all()), shiny::isolate(house()), subtrees))
    })
    shiny::observeEvent(list(overrides(), house()), {
      shown <- shiny::isolate(gates_shown())
      if (length(shown) > 0L) session$sendCustomMessage("bm-gates", explorer_gate_probabilities(
        model, gate_table, shown, p_all(), house(), subtrees))
    }, ignoreInit = TRUE)

    output$node_detail <- shiny::renderUI({
      name <- input$tree_selected
      shiny::req(name)
      explorer_node_detail(model, gate_table, name, p_all(), house(), imp, subtrees)
    })
    output$node_plot <- render_png(session, "node_plot", function() {
      name <- input$tree_selected
      shiny::req(name, name %in% gate_table$name, requireNamespace("igraph", quietly = TRUE))
      suppressMessages(plot(explorer_subtree(model, gate_table, name, subtrees), max_nodes = 30))
    })

    cut_sets_listed <- shiny::reactive({
      if (is.null(listing)) listing <<- study_part(study_cut_sets(model, max_sets))
      listing
    })
    output$cut_set_note <- shiny::renderUI({
      k <- cut_sets_listed()
      shiny::p(if (!is.null(k$error)) k$error else paste(c(
        sprintf("%s minimal cut sets (by order: %s).", format_count(sum(k$counts$n)),
                paste(sprintf("%d: %s", k$counts$order, format_count_vector(k$counts$n)),
                      collapse = ", ")),
        k$notes,
        "Probabilities and shares under the overrides (the sets are those of the house events as read)."),
        collapse = " "))
    })
    shiny::observe({
      k <- cut_sets_listed()
      shiny::req(is.null(k$error), !is.null(k$sets))
      orders <- k$counts$order[k$counts$order <= k$max_order]
      shiny::updateSelectInput(session, "cut_set_order", choices = c("all", orders),
                               selected = "all")
    })
    output$cut_set_table <- DT::renderDT({
      k <- cut_sets_listed()
      shiny::req(is.null(k$error), !is.null(k$sets))
      d <- as.data.frame(k$sets, p = p_all())
      d <- d[order(-d$probability), , drop = FALSE]
      order <- input$cut_set_order
      if (!is.null(order) && order != "all") d <- d[d$order == as.integer(order), , drop = FALSE]
      DT::formatPercentage(DT::formatSignif(explorer_table(d), "probability", 4),
                           c("contribution", "cumulative"), 2)
    })

    output$importance_plot <- render_png(session, "importance_plot", function() {
      plot(imp(), measure = input$importance_measure)
    })
    output$importance_table <- DT::renderDT({
      d <- as.data.frame(imp())
      DT::formatSignif(explorer_table(d), setdiff(names(d), "event"), 4)
    })

    sampled <- shiny::eventReactive(input$sample, {
      d <- if (isTRUE(input$lognormal)) {
        p <- p_all()
        data.frame(event = names(p), distribution = "lognormal", mean = pmax(unname(p), 1e-15),
                   ef = input$error_factor)
      }
      shiny::withProgress(message = "Sampling", value = 0.5, study_part(list(
        value = uncertainty(model, n = input$samples, seed = 1L, distributions = d,
                            house = house()))))
    })
    output$uncertainty_plot <- render_png(session, "uncertainty_plot", function() {
      u <- sampled()
      shiny::validate(shiny::need(is.null(u$error), u$error))
      shiny::validate(shiny::need(isTRUE(summary(u$value)$sd > 0), paste(
        "Every sample gives the same P(top): no input of the model is uncertain.",
        "Tick \"Lognormal around each event's probability\" to spread them.")))
      plot(u$value)
    })
    output$uncertainty_summary <- shiny::renderTable({
      u <- sampled()
      shiny::req(is.null(u$error))
      as.data.frame(summary(u$value))
    }, digits = 6)

    # The rank-correlation importance of the sampled inputs, where the
    # package has it.
    output$uncertainty_inputs <- shiny::renderTable({
      u <- sampled()
      shiny::req(is.null(u$error))
      inputs <- uncertainty_input_importance(u$value)
      shiny::req(!is.null(inputs), is.null(inputs$error))
      utils::head(as.data.frame(inputs$value), 20)
    }, digits = 4)

    if (model_depends_on_time(model)) {
      # PFD, PFH and the SIL bands on the model's grid, under the house
      # switches: the curves drawn and the figures printed are one result.
      time_figures <- shiny::reactive(study_part(list(value = sil(model, house = house()))))
      output$curve_plot <- render_png(session, "curve_plot", function() {
        figures <- time_figures()
        shiny::validate(shiny::need(is.null(figures$error), figures$error))
        plot(figures$value)
      })
      output$sil_text <- shiny::renderPrint({
        figures <- time_figures()
        if (is.null(figures$error)) print(figures$value) else cat(figures$error, "\n")
      })
    }
    if (has_event_trees(model)) {
      sequence_table <- sequences(model)
      output$sequence_table <- DT::renderDT(explorer_table(sequence_table, selection = "single"))
      output$sequence_sets <- shiny::renderUI({
        row <- input$sequence_table_rows_selected
        shiny::req(row)
        s <- sequence_table$sequence[row]
        sets <- study_part(list(value = as.data.frame(sort(cut_sets(model, sequence = s)))))
        if (!is.null(sets$error)) return(shiny::p(sets$error))
        shiny::tagList(shiny::h4(sprintf("Cut sets of sequence %s", s)),
                       shiny::renderTable(utils::head(sets$value, 50), digits = 6))
      })
    }
  }
}

# A plot of the package drawn into a PNG of the output's size. (Shiny's
# renderPlot() did not deliver its first drawing in a tab opened later; an
# image made here is sent whenever it is drawn.)
render_png <- function(session, id, draw) {
  shiny::renderImage({
    width <- session$clientData[[sprintf("output_%s_width", id)]]
    height <- session$clientData[[sprintf("output_%s_height", id)]]
    shiny::req(width > 0, height > 0)
    file <- tempfile(fileext = ".png")
    grDevices::png(file, width = width, height = height, res = 96)
    tryCatch(draw(), finally = grDevices::dev.off())
    list(src = file, width = width, height = height, alt = id)
  }, deleteFile = TRUE)
}

# A table to sort (by any column) and filter (the search box keeps the rows
# that contain its text). No range filters per column: Debian's DT ships a
# slider library that its own filters cannot drive.
explorer_table <- function(d, selection = "none") {
  DT::datatable(d, rownames = FALSE, selection = selection, filter = "none",
                options = list(pageLength = 15))
}

format_probability <- function(x) sprintf("%.6g", x)

# A gate's sub-tree as a model of its own (made once per gate).
explorer_subtree <- function(model, gate_table, gate, cache) {
  if (!is.null(cache[[gate]])) return(cache[[gate]])
  keep <- gate
  frontier <- gate
  while (length(frontier) > 0L) {
    inputs <- unlist(gate_table$inputs[match(frontier, gate_table$name)], use.names = FALSE)
    frontier <- setdiff(intersect(inputs, gate_table$name), keep)
    keep <- c(keep, frontier)
  }
  d <- gate_table[gate_table$name %in% keep, , drop = FALSE]
  used <- unique(unlist(d$inputs, use.names = FALSE))
  house <- model$house[intersect(names(model$house), used)]
  tree <- fault_tree(d, top = gate, house = if (length(house)) house)
  cache[[gate]] <- tree
  tree
}

# The exact probability of each gate's sub-tree (NA where it cannot be
# computed within the limits), as a named list.
explorer_gate_probabilities <- function(model, gate_table, gates, p, house, cache) {
  values <- lapply(gates, function(g) tryCatch({
    tree <- explorer_subtree(model, gate_table, g, cache)
    as.numeric(probability(tree, p[tree$events], house = house[names(tree$house)]))
  }, brackmoor_error = function(e) NA_real_))
  stats::setNames(values, gates)
}

explorer_node_detail <- function(model, gate_table, name, p, house, imp, cache) {
  row <- match(name, gate_table$name)
  users <- gate_table$name[vapply(gate_table$inputs, function(x) name %in% x, TRUE)]
  label <- model$labels[name]
  facts <- list()
  if (!is.na(row)) {
    kind <- gate_table$kind[row]
    if (kind == "atleast") kind <- sprintf("at least %d of %d", gate_table$threshold[row],
                                           length(gate_table$inputs[[row]]))
    tree <- tryCatch(explorer_subtree(model, gate_table, name, cache),
                     brackmoor_error = function(e) NULL)
    pg <- if (!is.null(tree)) tryCatch(
      format_probability(as.numeric(probability(tree, p[tree$events],
                                                house = house[names(tree$house)]))),
      brackmoor_error = function(e) conditionMessage(e)) else "not computed"
    facts <- list(c("kind", sprintf("gate (%s)", kind)),
                  c("inputs", paste(gate_table$inputs[[row]], collapse = ", ")),
                  c("probability of its sub-tree", pg))
  } else if (name %in% names(model$house)) {
    facts <- list(c("kind", "house event"), c("value", if (isTRUE(house[name])) "true" else "false"))
  } else if (name %in% model$events) {
    facts <- list(c("kind", "basic event"), c("probability", format_probability(p[[name]])))
    ranked <- tryCatch(imp(), brackmoor_error = function(e) NULL)
    if (!is.null(ranked)) {
      r <- as.data.frame(ranked)
      r <- r[r$event == name, , drop = FALSE]
      # The measures: numbers other than p (a label column may stand before p).
      measures <- setdiff(names(r)[vapply(r, is.numeric, NA)], "p")
      facts <- c(facts, list(c("importance", paste(sprintf(
        "%s %.4g", measures, unlist(r[1, measures])), collapse = ", "))))
    }
  }
  if (!is.null(label) && !is.na(label)) facts <- c(list(c("label", label)), facts)
  facts <- c(facts, list(c("used by", if (length(users)) paste(users, collapse = ", ") else "(top)")))
  shiny::div(id = "bm-node-detail", shiny::h4(name),
             shiny::tags$table(class = "table table-condensed", lapply(facts, function(f)
               shiny::tags$tr(shiny::tags$th(f[1]), shiny::tags$td(f[2])))))
}
