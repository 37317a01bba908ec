# Analyses a fault tree end to end: counts of minimal cut sets by order, the
# most probable cut sets, the exact top-event probability by both methods and
# the approximations, the importance of the events, and an uncertainty
# analysis of the top-event probability.
#   Rscript tools/demo.R                    the bundled example tree
#   Rscript tools/demo.R model.xml [p.xml]  an Open-PSA MEF model (and its data)
.libPaths(c(normalizePath("lib"), .libPaths()))
suppressPackageStartupMessages(library(brackmoor))

files <- commandArgs(trailingOnly = TRUE)
if (length(files) == 0) files <- system.file("extdata", "cooling.xml", package = "brackmoor")
missing_files <- files[!file.exists(files)]
if (length(missing_files) > 0) stop("no such file: ", paste(missing_files, collapse = ", "))

# Sets listed at most; a larger tree is listed up to the order that fits.
listing_budget <- 1e5

heading <- function(text) cat("\n== ", text, " ", strrep("=", max(0, 66 - nchar(text))), "\n",
                              sep = "")
timed <- function(expr) {
  started <- proc.time()[["elapsed"]]
  value <- tryCatch(expr, brackmoor_limit = function(e) e)
  list(value = value, seconds = proc.time()[["elapsed"]] - started)
}
reached_limit <- function(x) inherits(x, "brackmoor_limit")

tree <- read_mef(files)
cat("Model:      ", paste(basename(files), collapse = " + "), "\n", sep = "")
cat("Top event:  ", tree$top, "\n", sep = "")
cat("Events:     ", length(tree$events), " basic events\n", sep = "")
cat("Coherent:   ", if (is_coherent(tree)) "yes" else "no (not/xor gates)", "\n", sep = "")

p <- tree$probabilities
if (is.null(p) || !all(tree$events %in% names(p)) || anyNA(p[tree$events])) {
  cat("\nThe model gives no probability for some events; every event gets 0.01 here.\n")
  p <- stats::setNames(rep(0.01, length(tree$events)), tree$events)
} else {
  p <- p[tree$events]
}

listed_order <- NULL # the order up to which cut sets could be listed
if (is_coherent(tree)) {
  heading("Minimal cut sets by order (counted, not listed)")
  counted <- timed(cut_set_counts(tree))
  if (reached_limit(counted$value)) {
    cat(conditionMessage(counted$value), "\n")
  } else {
    counts <- counted$value
    print(counts, row.names = FALSE)
    cat(sprintf("total: %s minimal cut sets (%.2f s)\n",
                format(sum(counts$n), big.mark = ","), counted$seconds))

    fits <- counts$order[cumsum(counts$n) <= listing_budget]
    if (length(fits) == 0) {
      cat("\nEven the shortest cut sets are too many to list here.\n")
    } else {
      max_order <- if (max(fits) == max(counts$order)) Inf else max(fits)
      heading(if (is.finite(max_order)) sprintf("Most probable cut sets (orders up to %d)",
                                                max_order) else "Most probable cut sets")
      listed <- timed(cut_sets(tree, max_order = max_order, max_sets = listing_budget))
      if (reached_limit(listed$value)) {
        cat(conditionMessage(listed$value), "\n")
      } else {
        listed_order <- max_order
        table <- as.data.frame(listed$value, p = p)
        top <- utils::head(table[order(-table$probability), ], 10)
        cat(sprintf("%s cut sets listed in %.2f s; the 10 most probable:\n",
                    format(nrow(table), big.mark = ","), listed$seconds))
        print(data.frame(probability = signif(top$probability, 4),
                         share = sprintf("%.1f%%", 100 * top$contribution),
                         cut_set = top$cut_set), row.names = FALSE, right = FALSE)
        cat(sprintf("sum over the listed sets (rare-event approximation): %.6g\n", sum(table$probability)))
      }
    }
  }
}

heading("Exact top-event probability")
for (method in c("split", "table")) {
  result <- timed(probability(tree, p, method = method))
  if (reached_limit(result$value)) {
    cat(sprintf("%-6s %s\n", method, conditionMessage(result$value)))
  } else {
    cat(sprintf("%-6s %.15g   (%.2f s)\n", method, result$value, result$seconds))
  }
}

# ---- The analyses of a study ------------------------------------------------

if (!is.null(listed_order)) {
  heading("Approximations from the listed cut sets")
  for (method in c("rare-event", "mcub")) {
    result <- timed(probability(tree, p, method = method, max_order = listed_order))
    cat(sprintf("%-10s %.6g   (%.2f s)\n", method, result$value, result$seconds))
  }
}

heading("Importance of the basic events (the 10 first by Fussell-Vesely)")
ranked <- timed(importance(tree, p))
if (reached_limit(ranked$value)) {
  cat(conditionMessage(ranked$value), "\n")
} else {
  print(ranked$value, n = 10)
  cat(sprintf("(%d events, %d exact probabilities in %.2f s)\n", length(tree$events),
              2L * length(tree$events) + 1L, ranked$seconds))
}

heading("Uncertainty: lognormal probabilities, error factor 3, 10,000 samples")
spread <- data.frame(event = names(p), distribution = "lognormal", mean = pmax(unname(p), 1e-12),
                     ef = 3)
sampled <- timed(suppressWarnings(uncertainty(tree, n = 1e4, seed = 1, distributions = spread)))
if (reached_limit(sampled$value)) {
  cat(conditionMessage(sampled$value), "\n")
} else {
  print(summary(sampled$value))
  cat(sprintf("(%.2f s; the mean of each event's probability is its point value above)\n",
              sampled$seconds))
}

# ---- Event trees ------------------------------------------------------------

# The sequences of a model's event trees, then the sequence of highest
# frequency among those that are not a success (a name ending in OK): its
# dominant cut sets and the importance of its events.
event_tree_study <- function(model, label) {
  heading(sprintf("Event trees of %s: sequence frequencies (per year)", label))
  table <- timed(sequences(model))
  if (reached_limit(table$value)) return(cat(conditionMessage(table$value), "\n"))
  print(table$value, n = 40)
  cat(sprintf("(%d sequences in %.2f s)\n", nrow(table$value), table$seconds))
  damage <- table$value[!grepl("(^|[-_ ])(OK|SUCCESS)$", table$value$sequence,
                               ignore.case = TRUE), ]
  if (nrow(damage) == 0L) damage <- table$value
  worst <- damage$sequence[which.max(damage$frequency)]
  if (!is.null(model$consequences)) {
    heading("Frequencies of the consequences (end states)")
    print(consequences(model))
  }
  heading(sprintf("Dominant cut sets of the worst sequence, %s (frequencies)", worst))
  listed <- timed(cut_sets(model, max_order = 4, sequence = worst))
  if (reached_limit(listed$value)) return(cat(conditionMessage(listed$value), "\n"))
  sets <- as.data.frame(listed$value)
  top <- utils::head(sets[order(-sets$probability), ], 10)
  print(data.frame(frequency = signif(top$probability, 4),
                   share = sprintf("%.1f%%", 100 * top$contribution),
                   cut_set = top$cut_set), row.names = FALSE, right = FALSE)
  heading(sprintf("Importance of the events in sequence %s", worst))
  print(importance(model, sequence = worst), n = 8)
}

if (length(files) == 1L && identical(files, system.file("extdata", "cooling.xml",
                                                        package = "brackmoor"))) {
  event_tree_study(read_mef(system.file("extdata", "plant.xml", package = "brackmoor")),
                   "the bundled example inst/extdata/plant.xml")
} else if (length(tree$event_trees)) {
  event_tree_study(tree, paste(basename(files), collapse = " + "))
}
