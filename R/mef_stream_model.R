# Streamed reading of MEF files (mef_stream.R), last step: from the tables
# of the elements to what read_mef() builds from the document reader's
# catalog: the catalog itself, the events' values, labels and attributes,
# and the gates, their references resolved once per distinct name.

# ---- The catalog -----------------------------------------------------------------

# The catalog of the definitions read (see mef_catalog()), in the document
# reader's order: by container (fault trees, components and model data in
# the order they open), then as written. `element` and `container` tie each
# entry to the stream's tables; `paths` are the containers' paths.
mef_stream_catalog <- function(tables) {
  containers <- tables$containers
  n <- length(containers$id)
  above <- match(containers$parent, containers$id)
  path <- character(n)
  role <- character(n)
  for (i in seq_len(n)) {
    what <- mef_stream_classes[containers$class[i]]
    name <- mef_name(containers$name[i])
    if (what != "data" && (is.na(name) || !nzchar(name))) mef_stream_give_up("a nameless container")
    if (what == "data") {
      path[i] <- ""
      role[i] <- "public"
    } else if (what == "tree") {
      path[i] <- name
      role[i] <- "public"
    } else {
      up <- above[i]
      own <- containers$role[i]
      if (!is.na(own) && !own %in% c("public", "private")) mef_stream_give_up("a role")
      path[i] <- paste(path[up], name, sep = ".")
      role[i] <- if (is.na(own)) role[up] else own
    }
  }
  named <- containers$class != match("data", mef_stream_classes)
  if (anyDuplicated(path[named])) mef_stream_give_up("a container defined twice")
  defs <- tables$defs
  container <- match(defs$parent, containers$id)
  # A CCF group directly under the root stands between the containers
  # around it, public and global.
  at_root <- is.na(container)
  order <- order(ifelse(at_root, defs$id, containers$id[container]), defs$id)
  container <- container[order]
  at_root <- at_root[order]
  names <- mef_stream_trim(defs$name[order])
  if (anyNA(names) || !all(nzchar(names))) mef_stream_give_up("a nameless definition")
  roles <- defs$role[order]
  if (any(!is.na(roles) & !roles %in% c("public", "private"))) mef_stream_give_up("a role")
  scope <- ifelse(at_root, "", path[container])
  inherited <- ifelse(at_root, "public", role[container])
  open <- is.na(roles) | !nzchar(scope)
  roles[open] <- ifelse(nzchar(scope), inherited, "public")[open]
  kind <- c(gate = "gate", basic = "basic", house = "house", parameter = "parameter",
            ccf = "ccf")[mef_stream_classes[defs$class[order]]]
  catalog <- list(kind = unname(kind), name = names, role = roles, scope = scope,
                  file = defs$file[order], group = rep(NA_integer_, length(order)),
                  nodes = vector("list", length(order)))
  catalog$element <- defs$id[order]
  catalog$container <- container
  catalog <- mef_stream_ccf_members(catalog, tables$items)
  catalog$id <- ifelse(catalog$role == "private",
                       paste(catalog$scope, catalog$name, sep = "."), catalog$name)
  catalog$space <- unname(mef_name_spaces[catalog$kind])
  if (anyDuplicated(paste(catalog$space, catalog$id))) mef_stream_give_up("a name defined twice")
  catalog$paths <- path
  catalog
}

# The catalog with the members of its CCF groups added, as mef_catalog()
# adds them: after every definition, group by group, each a basic event of
# its group's scope and role.
mef_stream_ccf_members <- function(catalog, items) {
  groups <- which(catalog$kind == "ccf")
  if (length(groups) == 0L) return(catalog)
  class_of <- function(what) match(what, mef_stream_classes)
  lists <- which(items$class == class_of("ccf-members"))
  owner <- match(items$parent[lists], catalog$element[groups])
  if (any(tabulate(owner, length(groups)) != 1L)) mef_stream_give_up("a CCF group's members")
  refs <- which(items$class == class_of("ccf-member"))
  group <- owner[match(items$parent[refs], items$id[lists])]
  refs <- refs[order(group, refs)]
  group <- sort(group)
  names <- mef_name(items$name[refs])
  if (anyNA(names) || !all(nzchar(names)) || any(tabulate(group, length(groups)) < 2L) ||
      anyDuplicated(paste(group, names))) {
    mef_stream_give_up("a CCF group's members")
  }
  entry <- groups[group]
  n <- length(refs)
  add <- list(kind = rep("basic", n), name = names, role = catalog$role[entry],
              scope = catalog$scope[entry], file = catalog$file[entry], group = entry,
              nodes = vector("list", n), element = rep(NA_integer_, n),
              container = rep(NA_integer_, n))
  for (f in names(add)) catalog[[f]] <- c(catalog[[f]], add[[f]])
  catalog
}

# Rows of `table` (its `parent` column) that belong to each entry of the
# catalog among `entries`: the count per entry and, for each entry, the
# first such row (NA when none).
mef_stream_children <- function(table, catalog, entries) {
  owner <- match(table$parent, catalog$element[entries])
  list(owner = owner, count = tabulate(owner, length(entries)),
       first = match(seq_along(entries), owner))
}

# The basic events: list(values, expressions) as mef_basic_events() gives
# them: a float read straight from its table, any other expression from the
# items' values (`made`, mef_stream_item_values()).
mef_stream_basic_events <- function(tables, catalog, made) {
  entries <- which(catalog$kind == "basic" & is.na(catalog$group))
  values <- stats::setNames(rep(NA_real_, length(entries)), catalog$id[entries])
  floats <- mef_stream_children(tables$floats, catalog, entries)
  items <- tables$items
  held <- which(mef_stream_classes[items$class] == "expression" & is.na(made$up))
  written <- mef_stream_children(list(parent = items$parent[held]), catalog, entries)
  if (any(floats$count + written$count > 1L)) mef_stream_give_up("two expressions")
  given <- which(floats$count == 1L)
  number <- suppressWarnings(as.numeric(tables$floats$value[floats$first[given]]))
  if (anyNA(number)) mef_stream_give_up("a float that is not a number")
  values[given] <- number
  expressions <- list()
  for (i in which(written$count == 1L)) {
    value <- made$values[[held[written$first[i]]]]
    if (is.call(value)) expressions[[catalog$id[entries[i]]]] <- value else values[[i]] <- value
  }
  list(values = values, expressions = expressions)
}

# The parameters' expressions, named by id, as mef_parameters() gives them.
mef_stream_parameters <- function(tables, catalog, made) {
  entries <- which(catalog$kind == "parameter")
  rows <- match(catalog$element[entries], tables$items$id)
  held <- made$kids[rows]
  if (any(lengths(held) != 1L)) mef_stream_give_up("a parameter's expression")
  parameters <- made$values[unlist(held)]
  names(parameters) <- catalog$id[entries]
  if (length(find_cycle(lapply(parameters, expression_parameters)))) {
    mef_stream_give_up("a parameter defined in terms of itself")
  }
  parameters
}

# The house events' values, as mef_house_events() gives them.
mef_stream_house_events <- function(tables, catalog) {
  entries <- which(catalog$kind == "house")
  settings <- mef_stream_children(tables$house_values, catalog, entries)
  if (any(settings$count > 1L)) mef_stream_give_up("two house values")
  text <- tolower(tables$house_values$value[settings$first])
  if (any(settings$count == 1L & !text %in% c("true", "false"))) mef_stream_give_up("a constant")
  stats::setNames(settings$count == 1L & text %in% "true", catalog$id[entries])
}

# Labels and attributes of gates and events, as mef_labels() and
# mef_attributes() give them.
mef_stream_labels <- function(tables, catalog) {
  entries <- which(catalog$kind %in% c("gate", "basic", "house") & is.na(catalog$group))
  if (length(entries) == 0L) return(NULL)
  labels <- mef_stream_children(tables$labels, catalog, entries)
  if (any(labels$count > 1L)) mef_stream_give_up("two labels")
  labelled <- which(labels$count == 1L)
  if (length(labelled) == 0L) return(NULL)
  text <- trimws(tables$labels$text[labels$first[labelled]])
  stats::setNames(text, catalog$id[entries[labelled]])
}

mef_stream_attributes <- function(tables, catalog) {
  entries <- which(catalog$kind %in% c("gate", "basic", "house") & is.na(catalog$group))
  if (length(entries) == 0L) return(list())
  sets <- mef_stream_children(tables$attribute_sets, catalog, entries)
  if (any(sets$count > 1L)) mef_stream_give_up("two attribute lists")
  items <- tables$attribute_items
  owner <- match(items$parent, tables$attribute_sets$id)
  by_set <- split(seq_along(owner), factor(owner, levels = seq_along(tables$attribute_sets$id)))
  out <- lapply(which(sets$count == 1L), function(i) {
    mine <- by_set[[sets$first[i]]]
    stats::setNames(items$value[mine], items$name[mine])
  })
  stats::setNames(out, catalog$id[entries[sets$count == 1L]])
}

# The mission times the files set, as the document reader collects them
# (reader$mission_time, for mef_mission_time()): each as an element of its
# own holding the value written.
mef_stream_mission_times <- function(tables) {
  times <- tables$mission_times
  if (!length(times$value)) return(list())
  if (any(!is.na(times$unit) & !times$unit %in% mef_units)) mef_stream_give_up("a unit")
  lapply(seq_along(times$value), function(i) {
    node <- xml2::xml_root(xml2::xml_new_root("system-mission-time"))
    if (!is.na(times$value[i])) xml2::xml_set_attr(node, "value", times$value[i])
    list(file = times$file[i], node = node)
  })
}

# ---- Gates -----------------------------------------------------------------------

# The gates of the catalog (in its order) and their references resolved;
# also sets reader$undefined as resolve_gate_references() does. Returns
# list(names, op, k, k_max, resolved, args, event_names, house_names, defs):
# `resolved` the distinct references (list(found, id, kind)). A gate whose
# formula is one operator over references (nearly every gate of a large
# model), a reference or a constant is kept as columns: `args` are the
# inputs of each gate as join_definitions() numbers them (gates, then house
# events; events negative, both in the order first used), and `defs` is
# NULL. When some gate nests operators, `defs` holds every gate's definition
# as mef_gate_definitions() gives it, the nested ones read through the
# formula elements of the document reader and definition_from_formula().
# `defs` is also made when `want_defs` (a model with CCF groups or event
# trees, which keeps them); references to the CCF `members` are gates.
mef_stream_gates <- function(state, tables, catalog, reader, members = character(),
                             want_defs = FALSE) {
  gates <- which(catalog$kind == "gate")
  gate_element <- catalog$element[gates]
  ops <- tables$operators
  consts <- tables$constants
  n_ops <- length(ops$id)
  # The gate and the parent operator of every formula element.
  op_up <- match(ops$parent, ops$id)
  op_gate <- match(ops$parent, gate_element)
  while (anyNA(op_gate)) {
    open <- which(is.na(op_gate))
    op_gate[open] <- op_gate[op_up[open]]
  }
  name_kind <- state$references$name_kind
  if (is.null(name_kind)) name_kind <- integer()
  ref_op <- match(state$references$parent, ops$id)
  direct <- which(is.na(ref_op))
  ref_gate <- op_gate[ref_op]
  ref_gate[direct] <- match(state$references$parent[direct], gate_element)
  state$references <- NULL
  const_op <- match(consts$parent, ops$id)
  const_gate <- op_gate[const_op]
  const_gate[is.na(const_op)] <- match(consts$parent[is.na(const_op)], gate_element)
  formulas <- tabulate(c(op_gate[is.na(op_up)], ref_gate[direct], const_gate[is.na(const_op)]),
                       length(gates))
  if (any(formulas != 1L)) mef_stream_give_up("a gate without exactly one formula")

  # References resolved once per name, kind and container.
  n_containers <- length(catalog$paths)
  key <- as.double(name_kind) * n_containers + (catalog$container[gates][ref_gate] - 1L)
  span <- if (length(key)) max(key) + 1 else 0
  # A table of every key is cheaper than hashing when the keys fill it
  # well; models of many fault trees spread them thin.
  if (span <= max(2^16, 8 * length(key))) {
    key <- as.integer(key)
    distinct <- which(tabulate(key + 1L, span) > 0L) - 1L
    lookup <- integer(span)
    lookup[distinct + 1L] <- seq_along(distinct)
    ref_unique <- lookup[key + 1L]
    rm(lookup)
  } else {
    distinct <- unique(key)
    ref_unique <- match(key, distinct)
  }
  rm(key)
  kinds <- mef_stream_leaf_kinds
  distinct_name_kind <- distinct %/% n_containers
  resolved <- mef_stream_resolve(
    catalog, state$names[distinct_name_kind %/% 4], catalog$paths[distinct %% n_containers + 1],
    kinds[distinct_name_kind %% 4 + 1], reader$undefined_policy, members)
  if (length(ref_unique)) {
    unresolved <- if (all(resolved$found)) integer() else which(!resolved$found[ref_unique])
    unresolved <- unresolved[order(ref_gate[unresolved])]
    written <- resolved$id[ref_unique[unresolved]]
    kind <- resolved$kind[ref_unique[unresolved]]
    reader$undefined <- list(events = unique(written[kind == "event"]),
                             house = unique(written[kind == "house"]))
  }

  out <- list(names = catalog$id[gates], op = character(length(gates)),
              k = rep(NA_integer_, length(gates)), k_max = rep(NA_integer_, length(gates)),
              resolved = resolved, args = NULL, defs = NULL)
  leaves <- vector("list", length(gates))
  children_ops <- tabulate(op_up, n_ops)
  children_consts <- tabulate(const_op, n_ops)
  root_op <- which(is.na(op_up))[match(seq_along(gates), op_gate[is.na(op_up)])]
  # The references of each operator, as written: by_op(o).
  ranked <- if (!anyNA(ref_op) && !is.unsorted(ref_op)) seq_along(ref_op) else
    order(ref_op, method = "radix")
  op_end <- cumsum(tabulate(ref_op, n_ops))
  op_start <- c(0L, op_end)[seq_len(n_ops)]
  by_op <- function(o) ranked[seq.int(op_start[o] + 1L, length.out = op_end[o] - op_start[o])]
  # The formula of a gate that is a reference or a constant.
  direct_of <- integer(length(gates))
  direct_of[ref_gate[direct]] <- direct
  root_const <- which(is.na(const_op))
  const_of <- integer(length(gates))
  const_of[const_gate[root_const]] <- root_const
  nested <- logical(length(gates))
  for (g in seq_along(gates)) {
    o <- root_op[g]
    if (is.na(o)) {
      # A reference is an OR of one input; a constant a node of its own.
      r <- direct_of[g]
      if (r > 0L) {
        check_gate_inputs("or", 1L, NA_integer_, NA_integer_, out$names[g], mef_stream_give_up)
        out$op[g] <- "or"
        leaves[[g]] <- ref_unique[r]
      } else {
        value <- tolower(consts$value[const_of[g]])
        if (!value %in% c("true", "false")) mef_stream_give_up("a constant")
        out$op[g] <- value
        leaves[g] <- list(integer())
      }
    } else if (children_ops[o] == 0L && children_consts[o] == 0L) {
      r <- by_op(o)
      # Each operator takes each name once, as written.
      if (anyDuplicated(name_kind[r] %/% 4L)) mef_stream_give_up("an input twice")
      thresholds <- mef_stream_thresholds(ops, o, length(r), out$names[g])
      out$op[g] <- ops$op[o]
      out$k[g] <- thresholds$k
      out$k_max[g] <- thresholds$k_max
      leaves[[g]] <- ref_unique[r]
    } else {
      nested[g] <- TRUE
    }
  }
  if (!any(nested) && !want_defs) {
    rm(ref_unique, ref_op, ref_gate, ranked, name_kind)
    return(mef_stream_arguments(out, leaves))
  }

  # Some gate nests operators: the definitions of all gates.
  by_gate <- split(seq_along(ref_gate), factor(ref_gate, levels = seq_along(gates)))
  children <- list(ops = split(seq_len(n_ops), factor(op_up, levels = seq_len(n_ops))),
                   consts = split(seq_along(const_op), factor(const_op, levels = seq_len(n_ops))))
  out$defs <- lapply(seq_along(gates), function(g) {
    id <- out$names[g]
    if (!nested[g]) {
      mine <- leaves[[g]]
      return(list(name = id, label = NA_character_,
                  nodes = list(op = out$op[g], k = out$k[g], k_max = out$k_max[g],
                               args = list(-seq_along(mine))),
                  leaves = list(name = resolved$id[mine], kind = resolved$kind[mine])))
    }
    element <- mef_stream_formula(root_op[g], ops, consts, name_kind, by_op, children,
                                  state$names)
    def <- definition_from_formula(id, element, identity, mef_stream_give_up)
    mine <- by_gate[[g]]
    written <- paste(state$names[name_kind[mine] %/% 4L], kinds[name_kind[mine] %% 4L + 1L])
    at <- ref_unique[mine[match(paste(def$leaves$name, def$leaves$kind), written)]]
    def$leaves <- list(name = resolved$id[at], kind = resolved$kind[at])
    def
  })
  out
}

# `gates` (mef_stream_gates()) with the inputs of each gate numbered as
# join_definitions() and resolve_leaves() number them, from `leaves`, the
# distinct references each gate uses in order.
mef_stream_arguments <- function(gates, leaves) {
  resolved <- gates$resolved
  gate <- match(resolved$id, gates$names)
  if (any(!is.na(gate) & resolved$kind %in% c("event", "house")) ||
      any(is.na(gate) & resolved$kind %in% c("gate", "any"))) {
    mef_stream_give_up("a gate used as an event")
  }
  house <- is.na(gate) & resolved$kind == "house"
  event <- is.na(gate) & !house
  # Events and house events are numbered in the order they are first used.
  ids <- unique(resolved$id)
  id_code <- match(resolved$id, ids)
  first_use <- function(flag) {
    seen <- logical(length(ids))
    found <- vector("list", length(leaves))
    for (g in seq_along(leaves)) {
      l <- leaves[[g]]
      code <- id_code[l[flag[l]]]
      code <- unique(code[!seen[code]])
      seen[code] <- TRUE
      found[[g]] <- code
    }
    ids[unlist(found, use.names = FALSE)]
  }
  gates$event_names <- first_use(event)
  gates$house_names <- first_use(house)
  target <- integer(length(gate))
  target[!is.na(gate)] <- gate[!is.na(gate)]
  target[house] <- length(gates$names) + match(resolved$id[house], gates$house_names)
  target[event] <- -match(resolved$id[event], gates$event_names)
  gates$args <- lapply(leaves, function(l) target[l])
  gates
}

# The tree structure (tree_structure()) of gates kept as columns by
# mef_stream_gates(): the table of nodes that join_definitions() makes of
# their definitions.
mef_stream_structure <- function(gates, top) {
  gate_names <- gates$names
  n_named <- length(gate_names)
  n_house <- length(gates$house_names)
  n_nodes <- n_named + n_house
  joined <- list(name = c(gate_names, gates$house_names), op = c(gates$op, rep("house", n_house)),
                 k = as.integer(c(gates$k, rep(NA_integer_, n_house))),
                 k_max = as.integer(c(gates$k_max, rep(NA_integer_, n_house))),
                 args = c(gates$args, rep(list(integer()), n_house)),
                 named = seq_len(n_nodes) <= n_named,
                 owner = c(seq_len(n_named), integer(n_house)), event_names = gates$event_names)
  structure_of_nodes(joined, gate_names, top)
}

# The thresholds of operator `o` over `n` inputs, checked as the document
# reader checks them.
mef_stream_thresholds <- function(ops, o, n, gate) {
  what <- ops$op[o]
  number <- function(x) {
    value <- suppressWarnings(as.numeric(x))
    if (is.na(value)) mef_stream_give_up("a threshold")
    value
  }
  k <- if (what %in% c("atleast", "cardinality")) number(ops$min[o]) else NA_integer_
  k_max <- if (what == "cardinality") number(ops$max[o]) else NA_integer_
  if (what == "atleast" && !is.null(mef_threshold_problem(what, n, k, k_max))) {
    mef_stream_give_up("a threshold")
  }
  check_gate_inputs(what, n, k, k_max, gate, function(message) mef_stream_give_up(message))
}

# The formula whose root is operator `o` as nested formula elements, names
# as written, each operator checked as the document reader checks it.
# `children` lists the operators and constants within each operator.
mef_stream_formula <- function(o, ops, consts, name_kind, by_op, children, names) {
  constant <- function(i) {
    value <- tolower(consts$value[i])
    if (!value %in% c("true", "false")) mef_stream_give_up("a constant")
    formula_constant(value == "true")
  }
  leaf <- function(i) {
    formula_leaf(names[name_kind[i] %/% 4L], mef_stream_leaf_kinds[name_kind[i] %% 4L + 1L])
  }
  build <- function(o) {
    r <- by_op(o)
    if (anyDuplicated(name_kind[r] %/% 4L)) mef_stream_give_up("an input twice")
    sub <- children$ops[[o]]
    cs <- children$consts[[o]]
    # References by their rank, operators and constants after the
    # references written before them.
    place <- order(c(r, ops$refs_before[sub] + 0.5, consts$refs_before[cs] + 0.5),
                   c(integer(length(r)), ops$id[sub], consts$id[cs]))
    args <- c(lapply(r, leaf), lapply(sub, build), lapply(cs, constant))[place]
    what <- ops$op[o]
    k <- NA_integer_
    k_max <- NA_integer_
    if (what %in% c("atleast", "cardinality")) {
      k <- suppressWarnings(as.numeric(ops$min[o]))
      if (is.na(k)) mef_stream_give_up("a threshold")
    }
    if (what == "cardinality") {
      k_max <- suppressWarnings(as.numeric(ops$max[o]))
      if (is.na(k_max)) mef_stream_give_up("a threshold")
    }
    if (what == "atleast" && !is.null(mef_threshold_problem(what, length(args), k, k_max))) {
      mef_stream_give_up("a threshold")
    }
    formula_op(what, args, k, k_max)
  }
  build(o)
}

# The references of unique (name, container path, kind), resolved as
# resolve_gate_references() resolves them: list(found, id, kind), the
# written name and its kind ("any" read as "event") where none is found.
# Whatever the document reader refuses gives up.
mef_stream_resolve <- function(catalog, names, scopes, kinds, policy, members = character()) {
  if (length(names) == 0L) return(list(found = logical(), id = character(), kind = character()))
  found <- mef_resolve(catalog, names, scopes, "event")
  if (any(found$count > 1L)) mef_stream_give_up("an ambiguous path")
  target <- catalog$kind[found$entry]
  wanted <- unname(c(gate = "gate", event = "basic", house = "house")[kinds])
  if (any(!is.na(target) & kinds != "any" & target != wanted)) mef_stream_give_up("a kind")
  if (any(is.na(target) & kinds == "gate")) mef_stream_give_up("an undefined gate")
  resolved <- !is.na(target)
  if (!identical(policy, "basic-event") && any(!resolved)) mef_stream_give_up("undefined")
  id <- names
  id[resolved] <- catalog$id[found$entry[resolved]]
  kind <- kinds
  kind[resolved] <- unname(c(gate = "gate", basic = "event", house = "house")[target[resolved]])
  kind[resolved & id %in% members] <- "gate"
  kind[!resolved & kind == "any"] <- "event"
  list(found = resolved, id = id, kind = kind)
}
