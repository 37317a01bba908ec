# Drawing a tree whose gates house events turn into constants.

test_that("a tree with gates made constant by house events is drawn", {
  png_file <- tempfile(fileext = ".png")
  cases <- list(fault_tree(TOP ~ a + G2, G2 ~ b * h, house = c(h = FALSE)),
                fault_tree(TOP ~ a * G2, G2 ~ b + h, house = c(h = TRUE)),
                fault_tree(TOP ~ h, house = c(h = TRUE)))
  for (tree in cases) {
    grDevices::png(png_file)
    expect_no_error(plot(tree))
    grDevices::dev.off()
    expect_gt(file.size(png_file), 0)
  }
})

# ---- Labels that do not overlap ------------------------------------------------------

# The pairs of drawn labels whose extents overlap (none is the aim).
overlapping_labels <- function(extents) {
  n <- nrow(extents)
  if (n < 2L) return(0L)
  pairs <- utils::combn(n, 2L)
  a <- extents[pairs[1L, ], ]
  b <- extents[pairs[2L, ], ]
  sum(a$left < b$right & b$left < a$right & a$bottom < b$top & b$bottom < a$top)
}

# A brake-control tree of 31 gates, every name long: five channels of five
# units, each an OR of an AND (the next channel and a power bus) and a
# hardware failure.
long_name_tree <- function() {
  units <- c("BRAKE-CONTROL-UNIT", "HYDRAULIC-PRESSURE-SUPPLY", "WHEEL-SPEED-SENSOR",
             "ELECTRONIC-CONTROL-MODULE", "PEDAL-POSITION-TRANSDUCER")
  gates <- sprintf("%s-CHANNEL-%s-FAILS", rep(units, each = 6), rep(LETTERS[1:6], 5))
  formulas <- c(
    sprintf("`LOSS-OF-BRAKING-ON-BOTH-AXLES-DURING-EMERGENCY-STOP` ~ %s",
            paste(sprintf("`%s`", gates[1:5]), collapse = " + ")),
    sprintf("`%s` ~ `%s` * `POWER-SUPPLY-BUS-%02d-UNDERVOLTAGE` + `RANDOM-HARDWARE-FAILURE-%02d`",
            gates[1:25], gates[6:30], 1:25, 1:25),
    sprintf("`%s` ~ `SENSOR-%02d-STUCK-AT-LAST-VALUE` + `SOFTWARE-WATCHDOG-%02d-TIMEOUT`",
            gates[26:30], 26:30, 26:30))
  defs <- lapply(formulas, function(f) eval(parse(text = f)))
  events <- fault_tree(defs)$events
  fault_tree(defs, probabilities = stats::setNames(rep(1e-3, length(events)), events))
}

test_that("labels of long names and of a wide tree do not overlap", {
  cases <- list(brake = list(tree = long_name_tree(), depth = 4L),
                brake_all = list(tree = long_name_tree(), depth = 12L))
  dir <- file.path(testthat::test_path(), "..", "..", "..", "shared", "aralia")
  if (dir.exists(dir)) {
    cases$baobab1 <- list(tree = read_mef(file.path(dir, c("baobab1.xml", "baobab1-p.xml"))),
                          depth = 4L)
  }
  for (name in names(cases)) {
    file <- artefact_path(sprintf("fault-tree-%s.png", name))
    grDevices::png(file, width = 1400, height = 900, res = 96)
    drawn <- suppressMessages(plot(cases[[name]]$tree, depth = cases[[name]]$depth,
                                   probabilities = TRUE))
    grDevices::dev.off()
    extents <- attr(drawn, "label_extents")
    # Every box with a name and every event has its label drawn.
    expect_identical(nrow(extents), sum(nzchar(drawn$label)), info = name)
    expect_identical(overlapping_labels(extents), 0L, info = name)
  }
})

test_that("wrap_words() cuts after separators only and keeps every character", {
  cases <- list(list("BRAKE-CONTROL-UNIT-CHANNEL-A", 10L, c("BRAKE-", "CONTROL-", "UNIT-", "CHANNEL-A")),
                list("0.00213", 3L, "0.00213"),
                list("AB-CD_EF", 3L, c("AB-", "CD_", "EF")),
                list("AB-CD-EF", 6L, c("AB-CD-", "EF")),
                list("a long label", 6L, c("a long", "label")),
                list("", 5L, ""))
  for (case in cases) expect_identical(wrap_words(case[[1]], case[[2]]), case[[3]], info = case[[1]])
})
