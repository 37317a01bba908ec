# The explorer's server: the fault tree chosen (its outline's figures, the
# what-if changes, cut sets, importance, uncertainty, time) and, for a PSA
# model, its event trees, sequences and consequences
# (explore_event_trees.R). Nothing expensive runs before the first view is
# sent: importance starts after it, cut sets when asked for, each within
# the time bound.

explorer_server <- function(model, trees, first, max_sets, time_limit) {
  force(model)
  psa <- has_event_trees(model)
  gate_tables <- new.env(parent = emptyenv())
  base_values <- new.env(parent = emptyenv())
  subtrees <- new.env(parent = emptyenv())
  function(input, output, session) {
    # The first view goes out before anything expensive starts.
    started <- shiny::reactiveVal(FALSE)
    session$onFlushed(function() started(TRUE), once = TRUE)

    ft <- shiny::reactive({
      top <- input$fault_tree
      if (is.null(top) || !trees$has(top)) first else trees$get(top)
    })
    gate_table <- shiny::reactive({
      tree <- ft()
      if (is.null(gate_tables[[tree$top]])) gate_tables[[tree$top]] <- as.data.frame(tree)
      gate_tables[[tree$top]]
    })
    cache <- shiny::reactive({
      key <- ft()$top
      if (is.null(subtrees[[key]])) subtrees[[key]] <- new.env(parent = emptyenv())
      subtrees[[key]]
    })
    # A new tree chosen: the page draws its outline.
    shiny::observeEvent(input$fault_tree, {
      shiny::req(input$fault_tree != session$userData$shown_tree)
      session$userData$shown_tree <- input$fault_tree
      session$sendCustomMessage("bm-model", list(json = unclass(explorer_tree_json(ft()))))
    }, ignoreInit = TRUE)
    session$userData$shown_tree <- first$top

    # ---- What if -------------------------------------------------------------
    overrides <- shiny::reactiveVal(stats::setNames(numeric(), character()))
    house_all <- explorer_house(first, model)
    house <- shiny::reactive({
      if (length(house_all) == 0L) return(NULL)
      stats::setNames(names(house_all) %in% input$house_on, names(house_all))
    })
    tree_house <- shiny::reactive({
      h <- house()
      keep <- intersect(names(h), names(ft()$house))
      if (length(keep)) h[keep] else NULL
    })
    point <- explorer_point_probabilities(model, trees)
    # Every event's probability of the tree under the overrides.
    p_all <- shiny::reactive({
      p <- probability_rows(ft(), NULL)[1L, ]
      ov <- overrides()
      hit <- intersect(names(ov), names(p))
      p[hit] <- ov[hit]
      p
    })
    p_given <- shiny::reactive({
      ov <- overrides()
      ov <- ov[intersect(names(ov), ft()$events)]
      if (length(ov)) ov else NULL
    })
    # The model's own P(top) of each tree, computed once for every session;
    # without overrides P(top) is that.
    p_base <- shiny::reactive({
      top <- ft()$top
      if (is.null(base_values[[top]])) base_values[[top]] <- as.numeric(probability(ft()))
      base_values[[top]]
    })
    p_top <- shiny::reactive({
      h <- tree_house()
      as_read <- is.null(h) || all(h == ft()$house[names(h)])
      if (is.null(p_given()) && as_read) return(p_base())
      as.numeric(probability(ft(), p_given(), house = tree_house()))
    })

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
      ov <- overrides()
      e <- input$whatif_event
      value <- if (e %in% names(ov)) ov[[e]] else signif(point(e), 4)
      shiny::updateNumericInput(session, "whatif_value", value = unname(value))
    })
    output$p_top <- shiny::renderUI({
      p <- p_top()
      base <- p_base()
      shiny::div(
        shiny::span(id = "bm-ptop", class = "bm-ptop", `data-value` = sprintf("%.17g", p),
                    format_probability(p)),
        shiny::div(class = "bm-ptop-base", sprintf("%s; model: %s; ratio %s", ft()$top,
                                                   format_probability(base),
                                                   format_probability(p / base))))
    })
    output$whatif_list <- shiny::renderUI({
      ov <- overrides()
      if (length(ov) == 0L) return(shiny::p(class = "bm-ptop-base", "No override."))
      shiny::tags$ul(id = "bm-overrides", lapply(names(ov), function(e) shiny::tags$li(
        sprintf("%s = %s (was %s)", e, format_probability(ov[[e]]), format_probability(point(e))))))
    })

    # ---- Importance: after the first view, within the time bound -------------
    imp <- shiny::reactive({
      shiny::req(started())
      shiny::withProgress(message = "Importance", value = 0.5, within_seconds(
        time_limit, importance(ft(), p_given(), house = tree_house()), "importance()"))
    })
    imp_value <- function() {
      i <- imp()
      if (is.null(i$error)) i$value
    }

    # The tree's figures follow the overrides, house switches and importance.
    shiny::observe({
      session$sendCustomMessage("bm-values", list(
        p = as.list(p_all()), house = as.list(house()), overridden = I(names(overrides()))))
    })
    shiny::observe({
      fv <- imp_value()
      shiny::req(fv)
      session$sendCustomMessage("bm-importance", as.list(stats::setNames(fv$fussell_vesely,
                                                                         fv$event)))
    })

    # Probabilities of the gates the outline shows: each its sub-tree's exact
    # probability, computed when the gate is first shown and again for every
    # gate shown when the overrides or house switches change.
    gates_shown <- shiny::reactiveVal(character())
    shiny::observeEvent(input$gates_shown, {
      asked <- intersect(unlist(input$gates_shown), gate_table()$name)
      gates_shown(union(gates_shown(), asked))
      session$sendCustomMessage("bm-gates", explorer_gate_probabilities(
        ft(), gate_table(), asked, shiny::isolate(p_all()), shiny::isolate(tree_house()),
        cache(), time_limit))
    })
    shiny::observeEvent(list(overrides(), house(), ft()), {
      shown <- intersect(shiny::isolate(gates_shown()), gate_table()$name)
      if (length(shown) > 0L) session$sendCustomMessage("bm-gates", explorer_gate_probabilities(
        ft(), gate_table(), shown, p_all(), tree_house(), cache(), time_limit))
    }, ignoreInit = TRUE)

    output$node_detail <- shiny::renderUI({
      name <- input$tree_selected
      shiny::req(name)
      explorer_node_detail(ft(), gate_table(), name, p_all(), tree_house(), imp_value(), cache())
    })
    output$node_plot <- render_png(session, "node_plot", function() {
      name <- input$tree_selected
      shiny::req(name, name %in% gate_table()$name, requireNamespace("igraph", quietly = TRUE))
      suppressMessages(plot(explorer_subtree(ft(), gate_table(), name, cache()), max_nodes = 30))
    })

    explorer_cut_set_views(input, output, session, ft, p_all, max_sets, time_limit)

    output$importance_note <- shiny::renderUI({
      i <- imp()
      if (!is.null(i$error)) return(shiny::p(class = "bm-note", i$error))
      notes <- attr(i$value, "notes")
      if (length(notes)) shiny::p(class = "bm-note", paste(notes, collapse = " "))
    })
    draw_importance <- function() plot(imp_value(), measure = input$importance_measure)
    output$importance_plot <- render_png(session, "importance_plot", function() {
      shiny::req(imp_value())
      draw_importance()
    })
    output$importance_table <- DT::renderDT({
      shiny::req(imp_value())
      explorer_table(as.data.frame(imp_value()))
    })
    output$download_importance <- csv_download(function() as.data.frame(imp_value()),
                                               "importance")
    output$download_importance_plot <- png_download(draw_importance, "importance")

    sampled <- shiny::eventReactive(input$sample, {
      d <- if (isTRUE(input$lognormal)) {
        p <- p_all()
        data.frame(event = names(p), distribution = "lognormal", mean = pmax(unname(p), 1e-15),
                   ef = input$error_factor)
      }
      shiny::withProgress(message = "Sampling", value = 0.5, within_seconds(
        time_limit, uncertainty(ft(), n = input$samples, seed = 1L, distributions = d,
                                house = tree_house()), "uncertainty()"))
    })
    draw_uncertainty <- function() plot(sampled()$value)
    output$uncertainty_plot <- render_png(session, "uncertainty_plot", function() {
      u <- sampled()
      shiny::validate(shiny::need(is.null(u$error), u$error))
      shiny::validate(shiny::need(isTRUE(summary(u$value)$sd > 0), paste(
        "Every sample gives the same P(top): no input of the model is uncertain.",
        "Tick \"Lognormal around each event's probability\" to spread them.")))
      draw_uncertainty()
    })
    output$uncertainty_summary <- shiny::renderTable({
      u <- sampled()
      shiny::req(is.null(u$error))
      as.data.frame(summary(u$value))
    }, digits = 4)
    # The rank-correlation importance of the sampled inputs, where the
    # package has it.
    output$uncertainty_inputs <- shiny::renderTable({
      u <- sampled()
      shiny::req(is.null(u$error))
      inputs <- uncertainty_input_importance(u$value)
      shiny::req(!is.null(inputs), is.null(inputs$error))
      utils::head(as.data.frame(inputs$value), 20)
    }, digits = 4)
    output$download_uncertainty_plot <- png_download(draw_uncertainty, "uncertainty")

    # PFD, PFH and the SIL bands on the model's grid, under the house
    # switches: the curves drawn and the figures printed are one result.
    time_figures <- shiny::reactive(within_seconds(time_limit, sil(ft(), house = tree_house()),
                                                   "sil()"))
    draw_curve <- function() plot(time_figures()$value)
    output$curve_plot <- render_png(session, "curve_plot", function() {
      figures <- time_figures()
      shiny::validate(shiny::need(is.null(figures$error), figures$error))
      draw_curve()
    })
    output$sil_text <- shiny::renderPrint({
      figures <- time_figures()
      if (is.null(figures$error)) print(figures$value) else cat(figures$error, "\n")
    })
    output$download_curve_plot <- png_download(draw_curve, "time", 900, 700)

    if (psa) explorer_psa_server(input, output, session, model, trees, overrides, house, started,
                                 max_sets, time_limit)
  }
}

# The model's probability of any event the what-if panel offers, from the
# tree that holds it (a PSA's trees are made as they are asked for).
explorer_point_probabilities <- function(model, trees) {
  known <- stats::setNames(numeric(), character())
  function(event) {
    if (!event %in% names(known)) {
      for (top in trees$tops) {
        tree <- trees$get(top)
        if (event %in% tree$events) {
          p <- probability_rows(tree, NULL)[1L, ]
          known[names(p)] <<- p
          break
        }
      }
    }
    unname(known[event])
  }
}

# The Cut sets view: listed on demand, up to an order and down to a
# cut-off, their probabilities and shares under the overrides; counts by
# order on demand.
explorer_cut_set_views <- function(input, output, session, ft, p_all, max_sets, time_limit) {
  listed <- shiny::eventReactive(input$cut_set_list, {
    order <- input$cut_set_order
    order <- if (is.null(order) || is.na(order)) Inf else max(1, floor(order))
    cutoff <- input$cut_set_cutoff
    cutoff <- if (is.null(cutoff) || is.na(cutoff)) 0 else cutoff
    part <- shiny::withProgress(message = "Listing the cut sets", value = 0.5, within_seconds(
      time_limit, suppressMessages(cut_sets(ft(), max_order = order, cutoff = cutoff,
                                            max_sets = max_sets)), "cut_sets()"))
    part$order <- order
    part$cutoff <- cutoff
    part$top <- ft()$top
    part
  })
  counted <- shiny::eventReactive(input$cut_set_count, {
    shiny::withProgress(message = "Counting the cut sets", value = 0.5, within_seconds(
      time_limit, cut_set_counts(ft()), "cut_set_counts()"))
  })
  table <- shiny::reactive({
    k <- listed()
    shiny::req(is.null(k$error), identical(k$top, ft()$top))
    d <- as.data.frame(k$value, p = p_all())
    d[order(-d$probability), , drop = FALSE]
  })
  output$cut_set_note <- shiny::renderUI({
    if (input$cut_set_list == 0) {
      return(shiny::p(class = "bm-note", paste(
        "Choose an order limit and a cut-off, then list the cut sets (a large tree may have",
        "millions: the order limit and the cut-off keep the listing short).")))
    }
    k <- listed()
    if (!is.null(k$error)) return(shiny::p(class = "bm-note", k$error))
    d <- table()
    covered <- sum(d$probability) / as.numeric(probability(ft(), p_all()))
    shiny::p(class = "bm-note", sprintf(paste(
      "%s minimal cut sets of %s, of order at most %s and probability at least %s; their",
      "probabilities (under the overrides) sum to %s of P(top)%s."),
      format_count(nrow(d)), k$top, if (is.finite(k$order)) k$order else "any",
      format(k$cutoff), sprintf("%.4g%%", 100 * covered),
      if (covered > 1) " (above 100% as the sum counts the overlaps of the sets)" else ""))
  })
  output$cut_set_counts <- shiny::renderUI({
    k <- counted()
    if (!is.null(k$error)) return(shiny::p(class = "bm-note", k$error))
    counts <- k$value
    shiny::p(class = "bm-note", sprintf("%s minimal cut sets in all; by order: %s.",
                                        format_count(sum(counts$n)), paste(sprintf(
                                          "%d: %s", counts$order, format_count_vector(counts$n)),
                                          collapse = ", ")))
  })
  output$cut_set_table <- DT::renderDT(explorer_table(table(), percent = c("contribution",
                                                                           "cumulative")))
  output$download_cut_sets <- csv_download(table, "cut-sets")
}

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
# computed within the limits or the time bound), as a named list.
explorer_gate_probabilities <- function(model, gate_table, gates, p, house, cache, time_limit) {
  values <- lapply(gates, function(g) {
    part <- within_seconds(time_limit, {
      tree <- explorer_subtree(model, gate_table, g, cache)
      as.numeric(probability(tree, p[tree$events], house = house[names(tree$house)]))
    }, "probability()")
    if (is.null(part$error)) part$value else NA_real_
  })
  stats::setNames(values, gates)
}

explorer_node_detail <- function(model, gate_table, name, p, house, ranked, cache) {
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
    if (!is.null(ranked)) {
      r <- as.data.frame(ranked)
      r <- r[r$event == name, , drop = FALSE]
      # The measures: numbers other than p (a label column may stand before p).
      measures <- setdiff(names(r)[vapply(r, is.numeric, NA)], "p")
      facts <- c(facts, list(c("importance", paste(sprintf(
        "%s %.4g", measures, unlist(r[1, measures])), collapse = ", "))))
    } else {
      facts <- c(facts, list(c("importance", "not computed yet")))
    }
  }
  if (!is.null(label) && !is.na(label)) facts <- c(list(c("label", label)), facts)
  facts <- c(facts, list(c("used by", if (length(users)) paste(users, collapse = ", ") else "(top)")))
  shiny::div(id = "bm-node-detail", shiny::h4(name),
             shiny::tags$table(class = "table table-condensed", lapply(facts, function(f)
               shiny::tags$tr(shiny::tags$th(f[1]), shiny::tags$td(f[2])))))
}
