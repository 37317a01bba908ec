# Names and scopes of an MEF model: the catalog of every definition in the
# files and the resolution of references by name.
#
# Fault trees hold components, which hold further components. Each
# definition has a role: its own `role` attribute, else that of its
# container (fault trees are public). A public definition's name is global;
# a private one is local to its container: seen by its bare name from inside
# that container (and the containers within it), and from anywhere by its
# path of containers, `tree.component.name`. Model data is global. A
# private definition is known in the model by its path, so that it cannot be
# confused with a global name.
#
# Gates, basic events and house events share one space of names (an
# untyped <event> may be any of them); parameters and CCF groups have their
# own.

# The definitions read, by element, and the space of names each lives in.
mef_definition_kinds <- c(`define-gate` = "gate", `define-basic-event` = "basic",
                          `define-house-event` = "house", `define-parameter` = "parameter",
                          `define-CCF-group` = "ccf")
mef_name_spaces <- c(gate = "event", basic = "event", house = "event", parameter = "parameter",
                     ccf = "ccf")

# Catalogs the definitions of file number `file`: its fault trees, model
# data and CCF groups, and, kept for later steps, its substitutions and
# alignments.
mef_catalog_file <- function(reader, file) {
  root <- xml2::xml_root(reader$docs[[file]])
  children <- xml2::xml_children(root)
  kinds <- xml2::xml_name(children)
  for (i in seq_along(children)) {
    node <- children[[i]]
    switch(kinds[i],
      `define-fault-tree` = {
        name <- mef_required_name(reader, file, node)
        add_container(reader, file, node, name)
        catalog_container(reader, file, node, name, "public")
      },
      `model-data` = catalog_container(reader, file, node, "", "public"),
      `define-CCF-group` = catalog_definitions(reader, file, list(node), "ccf", "", "public"),
      `define-substitution` = , `define-alignment` = {
        what <- if (kinds[i] == "define-substitution") "substitutions" else "alignments"
        reader[[what]][[length(reader[[what]]) + 1L]] <- list(file = file, node = node)
      },
      label = , attributes = NULL,
      mef_other_element(reader, file, node, "the model"))
  }
  check_mef_attributes(reader, file)
}

# Catalogs the children of a fault tree, component or model data. `scope`
# is the container's path ("" for model data), `role` its role.
catalog_container <- function(reader, file, node, scope, role) {
  children <- xml2::xml_children(node)
  kinds <- xml2::xml_name(children)
  defined <- kinds %in% names(mef_definition_kinds)
  # Model data holds events and parameters (and CCF groups); gates stand in
  # fault trees.
  if (!nzchar(scope)) defined <- defined & kinds != "define-gate"
  if (any(defined)) {
    catalog_definitions(reader, file, children[defined],
                        unname(mef_definition_kinds[kinds[defined]]), scope, role)
  }
  where <- if (nzchar(scope)) sprintf("fault tree %s", scope) else "model data"
  for (i in which(!defined & !kinds %in% c("label", "attributes"))) {
    child <- children[[i]]
    if (kinds[i] == "define-component" && nzchar(scope)) {
      own_role <- mef_attr(child, "role")
      if (!is.na(own_role) && !own_role %in% c("public", "private")) {
        stop_mef_at(reader, file, child, "role must be \"public\" or \"private\".")
      }
      path <- paste(scope, mef_required_name(reader, file, child), sep = ".")
      add_container(reader, file, child, path)
      catalog_container(reader, file, child, path, if (is.na(own_role)) role else own_role)
    } else {
      mef_other_element(reader, file, child, where)
    }
  }
}

# Catalogs definitions `nodes` of kinds `kind` in container `scope` (role
# `role`): names trimmed, roles checked.
catalog_definitions <- function(reader, file, nodes, kind, scope, role) {
  nodes <- structure(nodes, class = "xml_nodeset")
  names <- mef_name(mef_attr(nodes, "name"))
  roles <- mef_attr(nodes, "role")
  nameless <- is.na(names) | !nzchar(names)
  if (any(nameless)) {
    stop_mef_at(reader, file, nodes[[which(nameless)[1L]]], "the definition has no name.")
  }
  bad_role <- !is.na(roles) & !roles %in% c("public", "private")
  if (any(bad_role)) {
    stop_mef_at(reader, file, nodes[[which(bad_role)[1L]]],
                "role must be \"public\" or \"private\".")
  }
  roles[is.na(roles) | !nzchar(scope)] <- if (nzchar(scope)) role else "public"
  add_catalog_entries(reader, kind = kind, name = names, role = roles, scope = scope,
                      file = file, nodes = as.list(nodes))
}

# Records a fault tree or component by its path: two containers of one path
# would merge their definitions, so the second is an error naming both.
add_container <- function(reader, file, node, path) {
  seen <- reader$containers[[path]]
  if (!is.null(seen)) {
    stop_mef_at(reader, file, node, sprintf(paste(
      "%s is defined twice (also at %s); rename one of them."),
      path, mef_place(reader, seen$file, seen$node)))
  }
  reader$containers[[path]] <- list(file = file, node = node)
}

mef_required_name <- function(reader, file, node) {
  name <- mef_name(mef_attr(node, "name"))
  if (is.na(name) || !nzchar(name)) stop_mef_at(reader, file, node, "the element has no name.")
  name
}

add_catalog_entries <- function(reader, kind, name, role, scope, file, nodes, group = NA_integer_) {
  reader$chunks[[length(reader$chunks) + 1L]] <- list(
    kind = kind, name = name, role = role, scope = rep(scope, length(name)),
    file = rep(file, length(name)), group = rep(group, length(name)), nodes = nodes)
}

# The catalog of all files: one entry per definition, with its kind, name,
# role, scope, file, node and `id`, the name the model knows it by (a
# private definition's path). CCF groups define their members as basic
# events; `group` is the catalog entry of a member's group. Defining one
# name twice in a space is an error naming both places.
mef_catalog <- function(reader) {
  field <- function(f) unlist(lapply(reader$chunks, `[[`, f), use.names = FALSE)
  catalog <- list(kind = field("kind"), name = field("name"), role = field("role"),
                  scope = field("scope"), file = field("file"), group = field("group"),
                  nodes = unlist(lapply(reader$chunks, `[[`, "nodes"), recursive = FALSE))
  if (is.null(catalog$kind)) {
    catalog[c("kind", "name", "role", "scope")] <- list(character())
    catalog$file <- catalog$group <- integer()
  }
  members <- ccf_member_entries(reader, catalog)
  for (f in names(members)) catalog[[f]] <- c(catalog[[f]], members[[f]])
  catalog$id <- ifelse(catalog$role == "private",
                       paste(catalog$scope, catalog$name, sep = "."), catalog$name)
  catalog$space <- unname(mef_name_spaces[catalog$kind])
  key <- paste(catalog$space, catalog$id)
  twice <- which(duplicated(key))
  if (length(twice)) {
    second <- twice[1L]
    first <- match(key[second], key)
    stop_mef(sprintf(paste("read_mef(): the name %s is defined twice: as %s at %s and as %s",
                           "at %s. Rename one of them, or make one private to its component."),
                     catalog$id[second], mef_kind_text(catalog$kind[first]),
                     mef_place(reader, catalog$file[first], catalog$nodes[[first]]),
                     mef_kind_text(catalog$kind[second]),
                     mef_place(reader, catalog$file[second], catalog$nodes[[second]])))
  }
  catalog
}

mef_kind_text <- function(kind) {
  unname(c(gate = "a gate", basic = "a basic event", house = "a house event",
           parameter = "a parameter", ccf = "a CCF group")[kind])
}

# ---- References ----------------------------------------------------------------

# The catalog entries that references name: `names` as written, `scopes` the
# paths of the containers the references are written in, `space` the space
# of names. Returns list(entry, count): the entry found (NA when none) and
# how many definitions the name could mean (more than one: an ambiguous
# path).
mef_resolve <- function(catalog, names, scopes, space) {
  in_space <- which(catalog$space == space)
  public <- in_space[catalog$role[in_space] == "public"]
  private <- in_space[catalog$role[in_space] == "private"]
  entry <- rep(NA_integer_, length(names))
  count <- integer(length(names))

  # A path is taken from the model's top, or from a container around the
  # reference (c.E1 inside fault tree t means t.c.E1).
  path <- which(grepl(".", names, fixed = TRUE))
  if (length(path)) {
    qualified <- ifelse(nzchar(catalog$scope[in_space]),
                        paste(catalog$scope[in_space], catalog$name[in_space], sep = "."),
                        catalog$name[in_space])
    for (scope in unique(scopes[path])) {
      here <- path[scopes[path] == scope]
      for (prefix in c(scope_chain(scope), "")) {
        full <- if (nzchar(prefix)) paste(prefix, names[here], sep = ".") else names[here]
        hit <- in_space[match(full, qualified)]
        seen <- !is.na(hit) & (is.na(entry[here]) | hit != entry[here])
        entry[here[seen]] <- hit[seen]
        count[here[seen]] <- count[here[seen]] + 1L
      }
    }
  }
  # A bare name: the private definition of the innermost container around
  # the reference that has one, else the public one.
  bare <- setdiff(seq_along(names), path)
  if (length(bare)) {
    # Models without private definitions (most) skip the containers.
    if (length(private)) {
      private_key <- paste(catalog$scope[private], catalog$name[private], sep = "\r")
      for (here in split(bare, scopes[bare])) {
        for (container in scope_chain(scopes[here[1L]])) {
          open <- here[is.na(entry[here])]
          entry[open] <- private[match(paste(container, names[open], sep = "\r"), private_key)]
        }
      }
    }
    open <- bare[is.na(entry[bare])]
    entry[open] <- public[match(names[open], catalog$name[public])]
    count[bare] <- as.integer(!is.na(entry[bare]))
  }
  list(entry = entry, count = count)
}

# A container's path and those of the containers around it: "t.c" gives
# "t.c", "t"; model data ("") none.
scope_chain <- function(scope) {
  if (!nzchar(scope)) return(character())
  parts <- strsplit(scope, ".", fixed = TRUE)[[1L]]
  rev(vapply(seq_along(parts), function(i) paste(parts[seq_len(i)], collapse = "."), ""))
}

# What an ambiguous reference to `name` says.
ambiguous_text <- function(name) {
  sprintf(paste("the path %s is ambiguous here: it leads to more than one definition, from",
                "the containers around the reference and from the model's top. Write the",
                "full path, starting with the fault tree's name."), name)
}
