#' Read a fault-tree model from Open-PSA Model Exchange Format
#'
#' Reads the fault trees of one or more Open-PSA MEF files (the tree and its
#' data may come from separate files) into one model: gates, basic events
#' with the expressions of their probabilities, house events, parameters,
#' common-cause failure groups, components, labels and attributes.
#'
#' What is read:
#' * gates of every kind: `and`, `or`, `atleast` (`min`), `not`, `xor` (odd
#'   number of inputs true), `nand`, `nor`, `iff`, `imply`, `cardinality`
#'   (`min`, `max`), nested, over references `gate`, `basic-event`,
#'   `house-event` and the untyped `event`, and `constant`;
#' * house events (false unless the model or `house` says otherwise),
#'   propagated as constants before any analysis: a tree whose negations
#'   vanish that way is coherent and has cut sets;
#' * components inside fault trees, nested, with public and private
#'   definitions (`role`, inherited from the container): a private name is
#'   seen by its own name inside its container and by its path
#'   (`tree.component.name`) from anywhere, and the model names it by its
#'   path;
#' * expressions: `float`, `int`, `bool`, `parameter`, `system-mission-time`,
#'   arithmetic (`neg add sub mul div abs pow exp log log10 sqrt min max mean
#'   floor ceil mod` and trigonometry), comparisons, `not and or`, `ite`,
#'   `switch`; `exponential` (2 arguments, or 4 as `GLM`), `GLM`, `Weibull`,
#'   `periodic-test` (4 arguments: instant test and repair; 5 arguments:
#'   repair at rate mu; 11 arguments, see below); the random deviates `uniform-deviate`,
#'   `normal-deviate`, `lognormal-deviate` (mean, error factor, level; or mu,
#'   sigma of the log), `gamma-deviate`, `beta-deviate` and `histogram`,
#'   taken at their mean for exact analyses;
#' * `define-parameter`, also private to components;
#' * the model's mission time, `<system-mission-time value="..."/>` in the
#'   model data or at the top of a file (hours);
#' * CCF groups of the models `beta-factor`, `MGL`, `alpha-factor` and
#'   `phi-factor`: each member becomes an OR gate of the same name over new
#'   events, one per combination of members that can fail together, named
#'   after them (`[pump_a pump_b]`; a member name with a space is quoted,
#'   `["pump a" pump_b]`), so that every analysis sees them (a name that a
#'   group makes and the files also use is an error naming both; a group
#'   that would make more than `max_ccf_events` events is an error); the
#'   groups may stand in fault trees, components, model data or directly in
#'   the file, their factors in any order or without levels;
#' * substitutions: declarative ones (no source; delete terms) ANDed to the
#'   top as the constraint "hypothesis implies target" before any analysis;
#'   those with a source (exchange events, recovery rules) applied to the
#'   minimal cut sets by [cut_sets()], from which [probability()] then takes
#'   the min-cut upper bound (or the rare-event sum) and says so;
#' * alignments and phases: each phase sets house events; see
#'   [phase_models()] and the `phase` argument of [probability()] and
#'   [cut_sets()].
#'
#' * the event-tree layer: initiating events (and groups), event trees with
#'   their functional events, sequences, named branches, forks and
#'   instructions, rules and links between event trees, quantified by
#'   [sequences()] (see `vignette("event-trees", package = "brackmoor")`); the fault trees they ask
#'   about may come in other files of the same call;
#' * consequences and consequence groups, the end states of the model:
#'   `define-consequence` pairs an initiating event with a sequence (the
#'   paths of that initiating event that end in that sequence),
#'   `define-consequence-group` holds `consequence` and `consequence-group`
#'   references (groups nest), each with an optional label and attributes.
#'   A consequence or group may carry `event-tree="name"`: the event tree its
#'   paths continue in (a level-1 end state starting a level-2 event tree).
#'   An undefined initiating event, sequence, consequence, group or event
#'   tree, a name given twice to consequences and groups (or also to an
#'   initiating event), a reference listed twice in a group, a group that
#'   holds itself and a consequence that reaches itself through such event
#'   trees are errors; a consequence whose initiating event no path takes to
#'   its sequence is read with a warning (its frequency is 0).
#'
#' `periodic-test(lambda, lambda*, mu, tau, theta, gamma, pi, x, sigma,
#' omega, t)` is the unavailability at time t of a component in standby
#' that fails at rate lambda (hidden until a test finds it) and is tested at
#' theta, theta + tau, ...: each test lasts pi (less than tau), during which
#' the component fails at rate lambda* and is available when x = 1 (not
#' when x = 0); a test fails it with probability gamma, finds a hidden
#' failure with probability sigma, and leaves it unavailable (hidden) with
#' probability omega; failures found go into repair at rate mu, which also
#' leaves it unavailable with probability omega. Before the first test the
#' value is `1 - exp(-lambda t)`; just at a test's start it is taken before
#' the test. The states (working, hidden failure, in repair, and during a
#' test working and found failed) evolve as a Markov chain within each
#' phase; the value is computed exactly, cycle by cycle (a 3 x 3 matrix per
#' test interval, raised to the number of tests). With lambda* = lambda,
#' gamma = 0, pi = 0, x = 1, sigma = 1 and omega = 0 it is the 5-argument
#' form, and with mu = Inf too the 4-argument form.
#'
#' `include` (pass the file to `read_mef()` instead) and external libraries
#' and functions (a model file does not get to load native code) are errors.
#'
#' Reading is strict where the standard is: a name defined twice in its
#' scope (components and fault trees too), a formula with the same input
#' twice, an `atleast` whose threshold is not between 2 and the number of
#' its inputs less one, a reference to a definition of another kind (a CCF
#' member used as a gate), a reference that no file defines, an attribute
#' an element does not take or carries twice, `case` or `bin` outside
#' `switch` and `histogram`: each is an error of class `brackmoor_mef_error`.
#' Event trees are checked whole, every named branch, rule and sequence
#' whether a path reaches it or not: cycles of branches, rules or links,
#' forks out of the declared order or twice on a path, undefined
#' references, links outside sequences (a rule holding one applies only in
#' sequences), an event tree that collects both formulas and expressions
#' (or a tree of formulas that links into one of expressions), and-like
#' operators of one argument in a collected formula. Names and all other
#' attribute values are trimmed of surrounding white space. Files of
#' several fault trees (several gates that no gate uses) read without
#' `top` as a model of several tops, analysed by sequence or, after
#' `read_mef(..., top = )`, one tree at a time: an analysis of the model
#' itself is an error that lists the tops. Files without a gate (alignments,
#' substitutions or event trees alone, or nothing) read as a model with
#' nothing to analyse but its sequences.
#'
#' Reading is safe on files from elsewhere: no entity is expanded (a file
#' holding `<!ENTITY` anywhere is refused), no DTD is loaded, no network
#' address is followed, files over `max_bytes` (for gzip files, their
#' content) and elements nested more than 256 deep are refused. Files may be
#' gzip-compressed (`.xml.gz`) and in UTF-8, UTF-16 or UTF-32 (with a
#' byte-order mark) or any encoding their XML declaration names; binary or
#' undecodable files are an error of class `brackmoor_mef_error`. Every
#' error names the file, the line and the element.
#'
#' @param file Path of an MEF file (`.xml`, or gzip-compressed `.xml.gz`), or
#'   a character vector of paths.
#' @param ... Further paths, for example a file holding the model data.
#' @param top Name of the top gate; needed only to analyse one fault tree
#'   of files that hold several (several gates used by no other gate).
#' @param undefined What a reference to a basic or house event that no file
#'   defines is: `"error"` (the default; a misspelt name or a missing file is
#'   seen at once), or `"basic-event"` to read a partial model, such as a
#'   tree whose probabilities are in a file not at hand: the event is read
#'   as a basic event without a probability (a house event as false), with
#'   a warning of class `brackmoor_warning` when the files define other
#'   events.
#' @param mission_time The mission time in hours, used when the model sets
#'   none; 8760 hours (a year) when neither does.
#' @param house A named logical vector: values for house events that replace
#'   the model's own, e.g. `c(maintenance = TRUE)`.
#' @param max_bytes The largest file read, in bytes. Files that hold only
#'   fault trees, components, model data, events, parameters, expressions,
#'   CCF groups, labels, attributes, the mission time, event trees and their
#'   initiating events, rules and consequences are read as a stream, in
#'   about 2.5 times their size and time linear in it; other files (with
#'   substitutions or alignments, for example) take about 15 times their size
#'   in memory (the same model either way; see `vignette("mef", package = "brackmoor")`).
#' @param max_ccf_events The most events one CCF group may expand into: a
#'   group of m members with factors up to level K makes
#'   `sum(choose(m, 1:K))` events (4,095 for 12 members and every level).
#'   A group past it is an error of class `brackmoor_mef_error`.
#' @param max_walk_steps The most steps (instructions run, branches entered)
#'   the walk of the event trees may take, counted over the whole walk.
#'   Rules or branches that apply another more than once multiply the work
#'   at each level of their nesting; a model past the bound is an error of
#'   classes `brackmoor_limit` and `brackmoor_mef_error` (status `"too many
#'   steps"`). Plant-scale models take tens of thousands of steps, a million
#'   takes a few seconds.
#' @return A `"fault_tree"` (see [fault_tree()]) that also holds
#'   `expressions` (the probability of each basic event that is not a plain
#'   number, as an R call), `parameters`, `mission_time`, `ccf_groups` and
#'   `attributes`, and when the files have them `substitutions` (as read, in
#'   order), `alignments` (by name, each with its phases), and
#'   `consequences` (by name, each `list(initiating_event, sequence, label,
#'   attributes, event_tree)`) with `consequence_groups` (by name, each
#'   `list(consequences, groups, label, attributes, event_tree)`, its
#'   members as written; `label` and `event_tree` `NA` when not given,
#'   `attributes` a named character vector). Its
#'   `probabilities` are the values at the mission time
#'   (`NA` for a basic event without one), or `NULL` when the files give
#'   none. [probability()] evaluates the model at other mission times with
#'   its `time` argument; `summary()` counts what was read.
#' @seealso Guides: `vignette("mef", package = "brackmoor")`.
#' @examples
#' file <- tempfile(fileext = ".xml")
#' writeLines(c(
#'   '<opsa-mef><define-fault-tree name="demo">',
#'   '  <define-gate name="top"><or>',
#'   '    <basic-event name="a"/><atleast min="2">',
#'   '      <basic-event name="b"/><basic-event name="c"/><basic-event name="d"/>',
#'   '    </atleast>',
#'   '  </or></define-gate>',
#'   '  <define-basic-event name="a"><exponential>',
#'   '    <parameter name="rate"/><system-mission-time/>',
#'   '  </exponential></define-basic-event>',
#'   '  <define-parameter name="rate"><float value="1e-4"/></define-parameter>',
#'   '  <define-CCF-group name="pumps" model="beta-factor">',
#'   '    <members><basic-event name="b"/><basic-event name="c"/>',
#'   '      <basic-event name="d"/></members>',
#'   '    <distribution><float value="0.01"/></distribution>',
#'   '    <factor level="3"><float value="0.1"/></factor>',
#'   '  </define-CCF-group>',
#'   '</define-fault-tree></opsa-mef>'), file)
#' model <- read_mef(file, mission_time = 24)
#' summary(model)
#' cut_sets(model)
#' probability(model, time = c(24, 8760))
#' @export
read_mef <- function(file, ..., top = NULL, mission_time = NULL, house = NULL,
                     undefined = "error", max_bytes = 2^30,
                     max_ccf_events = 4096, max_walk_steps = 1e6) {
  files <- c(file, unlist(list(...)))
  if (!is.character(files) || length(files) == 0L) {
    stop_mef("read_mef() needs the path of an MEF file.")
  }
  if (!is.null(mission_time)) {
    check_mission_time(mission_time, "read_mef(): mission_time")
    if (length(mission_time) != 1L) {
      stop_bad_argument(paste("read_mef(): mission_time is one number of hours;",
                              "probability(model, time = ...) evaluates several."))
    }
  }
  max_bytes <- check_limit("read_mef", "max_bytes", max_bytes, 1)
  reader <- new_mef_reader(max_bytes)
  reader$undefined_policy <- check_undefined_policy(undefined)
  reader$max_ccf_events <- check_limit("read_mef", "max_ccf_events", max_ccf_events, 1)
  reader$max_walk_steps <- check_limit("read_mef", "max_walk_steps", max_walk_steps, 1)
  streamed <- read_mef_streamed(files, top, mission_time, house, reader$undefined_policy,
                                max_bytes, reader$max_ccf_events, reader$max_walk_steps)
  if (!is.null(streamed)) return(streamed)
  for (path in files) {
    number <- mef_read_file(reader, path)
    mef_catalog_file(reader, number)
  }
  catalog <- mef_catalog(reader)

  parameters <- mef_parameters(reader, catalog)
  events <- mef_basic_events(reader, catalog)
  groups <- lapply(which(catalog$kind == "ccf"), function(g) ccf_expansion(reader, catalog, g))
  members <- unlist(lapply(groups, `[[`, "members"))
  defs <- c(mef_gate_definitions(reader, catalog, members),
            unlist(lapply(groups, `[[`, "gates"), recursive = FALSE))
  # Files without a gate (alignments, substitutions or event trees alone, or
  # nothing) make a model with nothing to analyse but its sequences.
  gateless <- length(defs) == 0L
  if (gateless) defs <- event_layer_placeholder()
  check_ccf_event_names(reader, catalog, groups)
  mef_model(reader, catalog, top, mission_time, house, list(
    parameters = parameters, events = events, groups = groups, members = members, defs = defs,
    layered = has_event_layer(reader), gateless = gateless,
    house = function() mef_house_events(reader, catalog),
    labels = function() mef_labels(reader, catalog),
    attributes = function() mef_attributes(reader, catalog),
    substitutions = function() mef_substitutions(reader, catalog),
    alignments = function() mef_alignments(reader, catalog),
    phi_error = function(group, message) {
      entry <- match(group, ifelse(catalog$kind == "ccf", catalog$id, NA))
      stop_mef_at(reader, catalog$file[entry], catalog$nodes[[entry]], message)
    },
    tree_error = function(e) stop_at_gate(reader, catalog, e),
    data_error = function(e) stop_at_event(reader, catalog, groups, e),
    event_layer = function(tree, house_values) {
      with_mef_event_layer(tree, reader, catalog, members, defs, events, groups, house_values)
    },
    consequences = function(tree) with_mef_consequences(tree, reader)))
}

# ---- Parameters, events, house events -------------------------------------------

# The parameters' expressions, named by id; a parameter defined in terms of
# itself is an error at its definition.
mef_parameters <- function(reader, catalog) {
  entries <- which(catalog$kind == "parameter")
  parameters <- lapply(entries, function(i) {
    mef_single_expression(reader, catalog, catalog$file[i], catalog$nodes[[i]], catalog$scope[i])
  })
  names(parameters) <- catalog$id[entries]
  uses <- lapply(parameters, expression_parameters)
  cycle <- find_cycle(uses)
  if (length(cycle)) {
    i <- entries[match(cycle[1L], catalog$id[entries])]
    stop_mef_at(reader, catalog$file[i], catalog$nodes[[i]], sprintf(
      "parameter %s is defined in terms of itself (%s).", cycle[1L],
      paste(cycle, collapse = " -> ")))
  }
  parameters
}

# A cycle of the graph `uses` (a list naming, for each vertex, the vertices
# it uses), as the path that closes it; character() when there is none.
find_cycle <- function(uses) {
  state <- stats::setNames(integer(length(uses)), names(uses))  # 0 new, 1 open, 2 done
  for (root in names(uses)) {
    if (state[[root]] != 0L) next
    path <- root
    next_use <- 1L
    state[[root]] <- 1L
    while (length(path)) {
      v <- path[length(path)]
      targets <- intersect(uses[[v]], names(uses))
      pos <- next_use[length(path)]
      if (pos > length(targets)) {
        state[[v]] <- 2L
        path <- path[-length(path)]
        next_use <- next_use[-length(next_use)]
        next
      }
      next_use[length(path)] <- pos + 1L
      w <- targets[pos]
      if (state[[w]] == 1L) return(c(path[match(w, path):length(path)], w))
      if (state[[w]] == 0L) {
        state[[w]] <- 1L
        path <- c(path, w)
        next_use <- c(next_use, 1L)
      }
    }
  }
  character()
}

# The basic events defined outside CCF groups: list(values, expressions),
# named by id. A float is a value; any other expression is kept as an
# expression; an event without one has neither.
mef_basic_events <- function(reader, catalog) {
  entries <- which(catalog$kind == "basic" & is.na(catalog$group))
  values <- stats::setNames(rep(NA_real_, length(entries)), catalog$id[entries])
  expressions <- list()
  if (length(entries) == 0L) return(list(values = values, expressions = expressions))
  nodes <- structure(catalog$nodes[entries], class = "xml_nodeset")
  n_parts <- mef_find_num(nodes, "count(./*[not(self::label or self::attributes)])")
  is_float <- n_parts == 1 & mef_find_num(nodes, "count(./float)") == 1
  values[is_float] <- suppressWarnings(as.numeric(
    mef_find_chr(nodes[is_float], "string(./float/@value)")))
  bad <- which(n_parts > 1 | (is_float & is.na(values)))
  for (i in c(bad, which(n_parts == 1 & !is_float))) {
    e <- entries[i]
    value <- mef_single_expression(reader, catalog, catalog$file[e], catalog$nodes[[e]],
                                   catalog$scope[e])
    if (is.call(value)) expressions[[catalog$id[e]]] <- value else values[[i]] <- value
  }
  list(values = values, expressions = expressions)
}

# The house events' own values, named by id.
mef_house_events <- function(reader, catalog) {
  entries <- which(catalog$kind == "house")
  values <- vapply(entries, function(i) {
    node <- catalog$nodes[[i]]
    kids <- xml2::xml_children(node)
    kids <- kids[!xml2::xml_name(kids) %in% c("label", "attributes")]
    if (length(kids) == 0L) return(FALSE)
    if (length(kids) > 1L || !xml2::xml_name(kids[[1L]]) %in% c("constant", "bool")) {
      stop_mef_at(reader, catalog$file[i], node,
                  "a house event holds at most one <constant value=\"true|false\"/>.")
    }
    mef_constant(reader, catalog$file[i], kids[[1L]])$value
  }, NA)
  stats::setNames(values, catalog$id[entries])
}

# House events referenced but defined nowhere: false.
unassigned_house <- function(reader) {
  stats::setNames(rep(FALSE, length(reader$undefined$house)), reader$undefined$house)
}

# References to basic and house events that no file defines, when the files
# define others: legitimate, but as likely a misspelt name.
warn_undefined_events <- function(reader, catalog) {
  undefined <- reader$undefined
  if (length(undefined$events) && any(catalog$kind == "basic")) {
    one <- length(undefined$events) == 1L
    warn_brackmoor("assumed", sprintf(paste(
      "read_mef(): %s %s referenced but defined in no file read; read as %s without a",
      "probability. Check the names, or add the file that defines them."),
      name_list(undefined$events), if (one) "is" else "are",
      if (one) "a basic event" else "basic events"), list(events = undefined$events))
  }
  if (length(undefined$house)) {
    warn_brackmoor("assumed", sprintf(
      "read_mef(): house event %s is defined in no file read; taken as false.",
      name_list(undefined$house)), list(house = undefined$house))
  }
}

# The one gate of the files that no gate uses, when there is one: the
# members of CCF groups are gates too, but never the top.
mef_top_candidates <- function(defs, members) {
  names <- vapply(defs, `[[`, "", "name")
  used <- unlist(lapply(defs, function(d) d$leaves$name[d$leaves$kind == "gate"]),
                 use.names = FALSE)
  setdiff(names, c(used, members))
}

# Every gate definition of the files with what their formulas need: the
# house events' values and the basic events' values and expressions (a
# model's event_layer, see event_trees.R), for models whose sequences, or
# whose several fault trees, ask about gates that the model's top does not
# reach.
gate_layer <- function(defs, events, groups, house) {
  list(definitions = defs, house = house, values = events$values,
       expressions = c(events$expressions,
                       unlist(lapply(groups, `[[`, "expressions"), recursive = FALSE)))
}

# ---- Mission time, labels, attributes -------------------------------------------

# The mission time: the model's own (<system-mission-time value="..."/>),
# else the caller's, else 8760 hours.
mef_mission_time <- function(reader, caller) {
  settings <- reader$mission_time
  if (length(settings) > 1L) {
    second <- settings[[2L]]
    stop_mef_at(reader, second$file, second$node, sprintf(
      "the mission time is set twice (also at %s).",
      mef_place(reader, settings[[1L]]$file, settings[[1L]]$node)))
  }
  if (length(settings) == 0L) return(if (is.null(caller)) 8760 else caller)
  node <- settings[[1L]]$node
  value <- suppressWarnings(as.numeric(mef_attr(node, "value")))
  if (is.na(value) || !is.finite(value) || value < 0) {
    stop_mef_at(reader, settings[[1L]]$file, node,
                "the mission time needs a value attribute: a number of hours, at least 0.")
  }
  if (!is.null(caller) && !isTRUE(all.equal(caller, value))) {
    warn_brackmoor("assumed", sprintf(paste(
      "read_mef(): the model sets the mission time to %s hours, which is used rather than",
      "mission_time = %s; probability(model, time = ...) evaluates other times."),
      format(value), format(caller)))
  }
  value
}

# Labels of gates and events, named by id.
mef_labels <- function(reader, catalog) {
  entries <- which(catalog$kind %in% c("gate", "basic", "house") & is.na(catalog$group))
  if (length(entries) == 0L) return(NULL)
  nodes <- structure(catalog$nodes[entries], class = "xml_nodeset")
  count <- mef_find_num(nodes, "count(./label)")
  check_once(reader, catalog, entries, count, "label")
  labelled <- which(count == 1)
  if (length(labelled) == 0L) return(NULL)
  text <- trimws(mef_find_chr(nodes[labelled], "string(./label)"))
  stats::setNames(text, catalog$id[entries[labelled]])
}

# Attributes of gates and events: a list named by id of named character
# vectors (attribute name = value).
mef_attributes <- function(reader, catalog) {
  entries <- which(catalog$kind %in% c("gate", "basic", "house") & is.na(catalog$group))
  if (length(entries) == 0L) return(list())
  nodes <- structure(catalog$nodes[entries], class = "xml_nodeset")
  count <- mef_find_num(nodes, "count(./attributes)")
  check_once(reader, catalog, entries, count, "attributes")
  out <- lapply(which(count == 1), function(i) {
    items <- mef_find_all(nodes[[i]], "./attributes/attribute")
    stats::setNames(mef_attr(items, "value"), mef_attr(items, "name"))
  })
  stats::setNames(out, catalog$id[entries[count == 1]])
}

check_once <- function(reader, catalog, entries, count, element) {
  twice <- which(count > 1)
  if (length(twice)) {
    e <- entries[twice[1L]]
    stop_mef_at(reader, catalog$file[e], catalog$nodes[[e]], sprintf(
      "<%s> occurs %d times; a definition holds at most one.", element, count[twice[1L]]))
  }
}

# ---- Checks on the evaluated model ------------------------------------------------

# An error in evaluating an event at the mission time (a probability outside
# [0, 1], a malformed histogram), reported at the definition of its event
# (or of the CCF group that made it).
stop_at_event <- function(reader, catalog, groups, e) {
  event <- e$event
  if (is.null(event)) stop(e)
  entry <- which(catalog$id == event & catalog$kind == "basic")[1L]
  if (is.na(entry)) {
    owner <- which(vapply(groups, function(g) event %in% g$events, NA))[1L]
    entry <- if (is.na(owner)) NA else match(groups[[owner]]$name,
                                             ifelse(catalog$kind == "ccf", catalog$id, NA))
  }
  if (is.na(entry)) stop(e)
  stop_mef_at(reader, catalog$file[entry], catalog$nodes[[entry]], conditionMessage(e))
}

# An error of the tree about one gate (a cycle), reported at its definition.
stop_at_gate <- function(reader, catalog, e) {
  entry <- which(catalog$id == e$gate & catalog$kind == "gate")
  if (is.null(e$gate) || length(entry) != 1L) stop(e)
  stop_mef_at(reader, catalog$file[entry], catalog$nodes[[entry]], conditionMessage(e))
}

# The factors of a phi-factor group sum to 1 (within 1e-4) at their point
# values; `fail(group, message)` reports a group whose factors do not.
check_phi_factors <- function(groups, parameters, mission_time, fail) {
  for (g in groups) {
    if (!length(g$phi)) next
    ev <- new_evaluation(parameters, mission_time, 1L)
    total <- sum(vapply(g$phi, function(id) parameter_value(id, ev), 0))
    if (abs(total - 1) > 1e-4) {
      fail(g$name, sprintf("the factors of a phi-factor group sum to 1, these to %s.",
                           format(total, digits = 6)))
    }
  }
}
