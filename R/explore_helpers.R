# What every part of the explorer shares: figures computed within a time
# bound, tables and plots shown and offered for download, numbers written
# to 4 significant digits.

# How long one expensive figure (importance, a listing of cut sets, counts)
# may take in the explorer before it stops and says so, in seconds.
explorer_time_limit <- 60

# Runs `expr` for at most `seconds` (the engines stop at their next poll):
# list(value) or, when it stops on a package error or the time bound,
# list(error = the reason).
within_seconds <- function(seconds, expr, what) {
  setTimeLimit(elapsed = seconds, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf), add = TRUE)
  timed_out <- function() list(error = sprintf(paste(
    "%s stopped after %s s, the explorer's time bound for one figure (explore(time_limit = )",
    "sets it); ask for less (an order limit, a cut-off) or use the package's functions."),
    what, format(seconds)))
  tryCatch(study_part(list(value = expr)),
           brackmoor_limit = function(e) if (identical(e$status, "time limit")) timed_out() else
             list(error = conditionMessage(e)),
           error = function(e) {
             if (grepl("time limit", conditionMessage(e), fixed = TRUE)) return(timed_out())
             stop(e)
           })
}

# Numbers as the explorer writes them: 4 significant digits.
format_probability <- function(x) ifelse(is.na(x), "", formatC(x, digits = 4, format = "g"))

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
# that contain its text), its numbers to 4 significant digits. No range
# filters per column: Debian's DT ships a slider library that its own
# filters cannot drive.
explorer_table <- function(d, selection = "none", percent = character()) {
  numbers <- setdiff(names(d)[vapply(d, is.double, NA)], percent)
  table <- DT::datatable(d, rownames = FALSE, selection = selection, filter = "none",
                         options = list(pageLength = 15))
  if (length(numbers)) table <- DT::formatSignif(table, numbers, 4)
  if (length(percent)) table <- DT::formatPercentage(table, percent, 2)
  table
}

# A link that downloads a table as CSV (`data()` gives the data frame).
csv_download <- function(data, name) {
  shiny::downloadHandler(
    filename = function() sprintf("%s.csv", name),
    content = function(file) utils::write.csv(data(), file, row.names = FALSE))
}

# A link that downloads a plot as PNG (`draw()` draws it), of `width` x
# `height` pixels (numbers or functions giving them).
png_download <- function(draw, name, width = 900, height = 600) {
  shiny::downloadHandler(
    filename = function() sprintf("%s.png", name),
    content = function(file) {
      w <- if (is.function(width)) width() else width
      h <- if (is.function(height)) height() else height
      grDevices::png(file, width = w, height = h, res = 96)
      tryCatch(draw(), finally = grDevices::dev.off())
    })
}

# The download links of a view, side by side.
download_links <- function(...) {
  links <- list(...)
  shiny::div(class = "bm-downloads", lapply(names(links), function(id) {
    shiny::downloadLink(id, links[[id]], class = "btn btn-xs btn-default")
  }))
}
