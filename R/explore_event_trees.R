# The explorer's views of a PSA model: the selectors of fault tree, event
# tree and consequence, the event-tree diagram (drawn by the page from the
# geometry of event_tree_diagram(), its sequences and branches clickable),
# the sequences and the consequences, all under the what-if changes.

explorer_selectors <- function(model, tops, first) {
  consequences <- consequence_names(model)
  shiny::div(class = "bm-selectors bm-noprint", shiny::fluidRow(
    shiny::column(4, shiny::selectInput("fault_tree", "Fault tree (top gate)", tops,
                                        selected = first, selectize = FALSE)),
    shiny::column(4, shiny::selectInput("event_tree", "Event tree", names(model$event_trees),
                                        selectize = FALSE)),
    if (length(consequences)) shiny::column(4, shiny::selectInput(
      "consequence", "Consequence", consequences,
      selected = c(outer_groups(model), consequences)[1L], selectize = FALSE))))
}

explorer_psa_tabs <- function(model) {
  tabs <- list(
    shiny::tabPanel(
      "Event trees",
      shiny::p(class = "bm-note bm-noprint", paste(
        "Click a sequence for its cut sets and the importance of the events on it; click a",
        "branch for what it collects. Frequencies follow the what-if changes.")),
      shiny::div(id = "bm-et"),
      download_links(download_event_tree = "Download PNG"),
      shiny::uiOutput("et_branch_note"),
      shiny::uiOutput("et_sequence_title"),
      DT::DTOutput("et_sets"),
      DT::DTOutput("et_importance"),
      download_links(download_et_sets = "Download cut sets (CSV)",
                     download_et_importance = "Download importance (CSV)")),
    shiny::tabPanel(
      "Sequences",
      shiny::uiOutput("sequence_note"),
      DT::DTOutput("sequence_table"),
      download_links(download_sequences = "Download CSV")))
  if (length(consequence_names(model))) {
    tabs <- c(tabs, list(shiny::tabPanel(
      "Consequences",
      shiny::uiOutput("consequence_note"),
      DT::DTOutput("consequence_table"),
      download_links(download_consequences = "Download CSV",
                     download_consequence_plot = "Download PNG"),
      shiny::actionButton("consequence_study", "Cut sets and importance of the consequence chosen"),
      shiny::uiOutput("consequence_title"),
      DT::DTOutput("consequence_sets"),
      DT::DTOutput("consequence_importance"))))
  }
  tabs
}

explorer_psa_server <- function(input, output, session, model, trees, overrides, house, started,
                                max_sets, time_limit) {
  outcomes <- sequence_outcomes(model)
  changed_p <- shiny::reactive({
    ov <- overrides()
    if (length(ov)) ov else NULL
  })
  cutoff <- shiny::reactive({
    x <- input$cut_set_cutoff
    if (is.null(x) || is.na(x)) 0 else x
  })

  # ---- Sequences -----------------------------------------------------------------
  sequence_rows <- shiny::reactive({
    part <- within_seconds(time_limit, sequences(model, p = changed_p(), house = house()),
                           "sequences()")
    if (!is.null(part$error)) return(part)
    d <- as.data.frame(unclass(part$value), stringsAsFactors = FALSE)
    key <- paste(d$initiating_event, d$sequence, sep = "\r")
    failure <- outcomes$failure[match(key, paste(outcomes$initiating_event, outcomes$sequence,
                                                 sep = "\r"))]
    d$outcome <- ifelse(failure, "failure", "success")
    list(value = d)
  })
  output$sequence_note <- shiny::renderUI({
    s <- sequence_rows()
    shiny::p(class = "bm-note", if (!is.null(s$error)) s$error else sprintf(
      "%d sequences, %d of them failures (%s); frequencies %s under the what-if changes.",
      nrow(s$value), sum(s$value$outcome == "failure"), attr(outcomes, "why"),
      frequency_unit(model)))
  })
  output$sequence_table <- DT::renderDT({
    s <- sequence_rows()
    shiny::req(is.null(s$error))
    explorer_table(s$value, selection = "single")
  })
  output$download_sequences <- csv_download(function() sequence_rows()$value, "sequences")
  shiny::observeEvent(input$sequence_table_rows_selected, {
    row <- input$sequence_table_rows_selected
    d <- shiny::isolate(sequence_rows()$value)
    shiny::req(row, d)
    chosen(d$sequence[row])
  })

  # ---- The event-tree diagram --------------------------------------------------------
  # Drawn just after the first view: the page draws it before it reads the
  # values of the first flush, P(top) among them.
  diagram <- shiny::reactive({
    shiny::req(started())
    et <- input$event_tree
    if (is.null(et)) et <- names(model$event_trees)[1L]
    within_seconds(time_limit, event_tree_diagram(model, et, NULL, p = changed_p(),
                                                  house = house()), "the event-tree diagram")
  })
  shiny::observe({
    d <- diagram()
    session$sendCustomMessage("bm-event-tree", if (is.null(d$error))
      event_tree_message(d$value) else list(error = d$error))
  })
  output$download_event_tree <- shiny::downloadHandler(
    filename = function() sprintf("event-tree-%s.png", diagram()$value$event_tree),
    content = function(file) {
      d <- diagram()$value
      grDevices::png(file, width = d$width, height = d$height, units = "in", res = 96)
      tryCatch(print(event_tree_ggplot(d)), finally = grDevices::dev.off())
    })
  output$et_branch_note <- shiny::renderUI({
    b <- input$et_branch
    shiny::req(b)
    shiny::p(id = "bm-branch-note", class = "bm-note", sprintf(
      "Branch %s = %s collects %s.", b$fe, b$state,
      if (nzchar(b$collects)) b$collects else "nothing"))
  })
  # A branch's gate becomes the fault tree shown (a gate under a top gate
  # joins the selector's choices).
  shown_gates <- shiny::reactiveVal(trees$tops)
  shiny::observeEvent(input$et_branch, {
    gates <- Filter(trees$has, unlist(input$et_branch$gates))
    shiny::req(length(gates) > 0L)
    shown_gates(union(shown_gates(), gates[1L]))
    shiny::updateSelectInput(session, "fault_tree", choices = shown_gates(), selected = gates[1L])
  })

  # A sequence chosen (in the diagram or the table): its cut sets down to
  # the cut-off and the importance of the events on it.
  chosen <- shiny::reactiveVal(NULL)
  shiny::observeEvent(input$et_sequence, chosen(input$et_sequence))
  end_state_study <- function(args, what) {
    shiny::withProgress(message = sprintf("Cut sets and importance of %s", what), value = 0.3, {
      sets <- within_seconds(time_limit, suppressMessages(do.call(cut_sets, c(list(
        model, cutoff = cutoff(), max_sets = max_sets), args))), "cut_sets()")
      shiny::setProgress(0.7)
      imp <- within_seconds(time_limit, do.call(importance, c(list(
        model, p = changed_p(), house = house()), args)), "importance()")
      list(sets = sets, importance = imp)
    })
  }
  sequence_study <- shiny::reactive({
    s <- chosen()
    shiny::req(s)
    c(end_state_study(list(sequence = s), s), name = s)
  })
  output$et_sequence_title <- shiny::renderUI({
    st <- sequence_study()
    explorer_end_state_title("Sequence", st, cutoff())
  })
  output$et_sets <- DT::renderDT(end_state_sets_table(sequence_study()))
  output$et_importance <- DT::renderDT(end_state_importance_table(sequence_study()))
  output$download_et_sets <- csv_download(function() as.data.frame(sequence_study()$sets$value),
                                          "sequence-cut-sets")
  output$download_et_importance <- csv_download(function() {
    as.data.frame(sequence_study()$importance$value)
  }, "sequence-importance")

  # ---- Consequences ------------------------------------------------------------------
  if (!length(consequence_names(model))) return(invisible())
  consequence_rows <- shiny::reactive(within_seconds(
    time_limit, consequences(model, p = changed_p(), house = house()), "consequences()"))
  output$consequence_note <- shiny::renderUI({
    k <- consequence_rows()
    shiny::p(class = "bm-note", if (!is.null(k$error)) k$error else sprintf(
      "Frequencies %s under the what-if changes. %s", attr(k$value, "unit"),
      paste(attr(k$value, "notes"), collapse = " ")))
  })
  consequence_data <- function() {
    d <- as.data.frame(unclass(consequence_rows()$value), stringsAsFactors = FALSE)
    d[order(d$kind == "consequence", -d$frequency), , drop = FALSE]
  }
  output$consequence_table <- DT::renderDT({
    shiny::req(is.null(consequence_rows()$error))
    explorer_table(consequence_data())
  })
  output$download_consequences <- csv_download(consequence_data, "consequences")
  output$download_consequence_plot <- png_download(function() plot(consequence_rows()$value),
                                                   "consequences")
  consequence_study <- shiny::eventReactive(input$consequence_study, {
    k <- input$consequence
    c(end_state_study(list(consequence = k), k), name = k)
  })
  output$consequence_title <- shiny::renderUI({
    explorer_end_state_title("Consequence", consequence_study(), cutoff())
  })
  output$consequence_sets <- DT::renderDT(end_state_sets_table(consequence_study()))
  output$consequence_importance <- DT::renderDT(end_state_importance_table(consequence_study()))
}

# The geometry of an event-tree diagram as the page draws it: numbers in
# inches, every string as data (the page sets it as text).
event_tree_message <- function(d) {
  leaves <- d$leaves
  list(event_tree = d$event_tree, initiating_event = d$initiating_event,
       width = d$width, panel_height = d$panel_height, caption = paste(d$caption, collapse = " "),
       columns = d$columns, right = unname(d$right),
       segments = d$segments, headers = d$headers, branches = d$branches, forks = d$forks,
       leaves = data.frame(y = leaves$y, sequence = leaves$sequence,
                           end_state = leaves$end_state,
                           frequency = format_probability(leaves$frequency),
                           stringsAsFactors = FALSE))
}

# The heading of a sequence's or consequence's cut sets and importance.
explorer_end_state_title <- function(kind, st, cutoff) {
  sets <- st$sets
  shiny::tagList(
    shiny::h4(id = "bm-end-state-title", sprintf("%s %s", kind, st$name)),
    shiny::p(class = "bm-note", if (!is.null(sets$error)) sets$error else sprintf(paste(
      "%s plant-level minimal cut sets of frequency at least %s (each written with its",
      "initiating event first), at the model's values; then the importance of its events,",
      "under the what-if changes."), format_count(length(sets$value)), format(cutoff))),
    if (!is.null(st$importance$error)) shiny::p(class = "bm-note", st$importance$error),
    if (length(attr(st$importance$value, "notes"))) {
      shiny::p(class = "bm-note", paste(attr(st$importance$value, "notes"), collapse = " "))
    })
}

end_state_sets_table <- function(st) {
  shiny::req(is.null(st$sets$error))
  d <- as.data.frame(st$sets$value)
  explorer_table(d[order(-d$probability), , drop = FALSE],
                 percent = c("contribution", "cumulative"))
}

end_state_importance_table <- function(st) {
  shiny::req(is.null(st$importance$error))
  explorer_table(as.data.frame(st$importance$value))
}
