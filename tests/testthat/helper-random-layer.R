# Random MEF models of the whole format the streamed reader takes: fault
# trees with parameters, expressions and a CCF group, event trees with every
# instruction, rules, named branches, links, initiating events and their
# groups, and consequences; optionally with one fault planted in the text.

# The lines of a random model (a character vector under <opsa-mef>).
random_layer_model <- function(fault = FALSE) {
  pick <- function(x, n = 1) x[sample.int(length(x), n)]
  coin <- function(p = 0.5) stats::runif(1) < p
  space <- function() pick(c("", "", " ", "\n  "))
  named <- function(x) paste0(space(), x, space())
  events <- paste0("e", 1:5)
  gates <- paste0("G", 1:4)
  ref <- function(name, kind) sprintf('<%s name="%s"/>', kind, named(name))

  # Parameters and expressions.
  expression <- function(depth = 0) {
    if (depth > 1 || coin(0.4)) {
      return(pick(c(sprintf('<float value="%.3g"/>', stats::runif(1, 0.01, 0.2)),
                    '<parameter name="rate"/>', '<int value="0"/>')))
    }
    switch(pick(c("mul", "exponential", "min", "lognormal", "ite")),
      mul = sprintf("<mul>%s%s</mul>", expression(depth + 1), expression(depth + 1)),
      exponential = sprintf("<exponential>%s<system-mission-time/></exponential>",
                            '<parameter name="rate"/>'),
      min = sprintf("<min>%s<float value=\"0.3\"/></min>", expression(depth + 1)),
      lognormal = paste0("<lognormal-deviate><float value=\"0.01\"/><float value=\"3\"/>",
                         "<float value=\"0.95\"/></lognormal-deviate>"),
      ite = sprintf("<ite><bool value=\"%s\"/>%s%s</ite>", pick(c("true", "false")),
                    expression(depth + 1), expression(depth + 1)))
  }
  gate_lines <- vapply(seq_along(gates), function(i) {
    pool <- c(events, "p1", "p2", if (i < length(gates)) gates[(i + 1):length(gates)])
    inputs <- pick(pool, 2 + coin())
    refs <- vapply(inputs, function(x) {
      ref(x, if (startsWith(x, "G")) "gate" else pick(c("basic-event", "event")))
    }, "")
    if (coin(0.3)) refs[1L] <- sprintf("<and>%s%s</and>", refs[1L], ref("h", "house-event"))
    op <- pick(c("or", "and"))
    sprintf('<define-gate name="%s">%s<%s>%s</%s></define-gate>', gates[i],
            if (coin(0.2)) "<label>a gate</label>" else "", op, paste(refs, collapse = ""), op)
  }, "")
  fault_tree <- c(
    '<define-fault-tree name="FT">', gate_lines,
    sprintf('<define-basic-event name="%s">%s</define-basic-event>', events,
            vapply(events, function(e) expression(), "")),
    '<define-house-event name="h"><constant value="false"/></define-house-event>',
    '<define-parameter name="rate"><float value="1e-4"/></define-parameter>',
    '<define-CCF-group name="pumps" model="beta-factor">',
    '<members><basic-event name="p1"/><basic-event name="p2"/></members>',
    sprintf("<distribution>%s</distribution>", expression()),
    '<factor><float value="0.1"/></factor></define-CCF-group>',
    "</define-fault-tree>")

  # The event-tree layer.
  formula <- function() {
    g <- pick(gates)
    switch(pick(c("gate", "not", "nested", "event")),
      gate = ref(g, "gate"),
      not = sprintf("<not>%s</not>", ref(g, "gate")),
      nested = sprintf("<or>%s<and>%s%s</and></or>", ref(g, "gate"), ref("e1", "basic-event"),
                       ref("p1", "basic-event")),
      event = ref(pick(events), "event"))
  }
  test <- function(depth = 0) {
    if (depth > 0 || coin(0.6)) {
      return(pick(c(sprintf('<test-initiating-event name="%s"/>', pick(c("IE1", "IE2"))),
                    sprintf('<test-functional-event name="F%d" state="%s"/>', sample(3, 1),
                            pick(c("ok", "failed"))),
                    '<gt><parameter name="rate"/><float value="0"/></gt>')))
    }
    op <- pick(c("and", "or", "not"))
    n <- if (op == "not") 1 else 2
    sprintf("<%s>%s</%s>", op, paste(replicate(n, test(depth + 1)), collapse = ""), op)
  }
  instruction <- function(kind, depth = 0) {
    choice <- pick(c("formula", "formula", "house", "if", "block", "rule"))
    if (kind == "expression") choice <- pick(c("expression", "if", "block"))
    if (depth > 1 && choice %in% c("if", "block")) choice <- "house"
    switch(choice,
      formula = sprintf("<collect-formula>%s</collect-formula>", formula()),
      expression = sprintf("<collect-expression>%s</collect-expression>", expression()),
      house = sprintf('<set-house-event name="h"><constant value="%s"/></set-house-event>',
                      pick(c("true", "false"))),
      `if` = sprintf("<if>%s%s%s</if>", test(), instruction(kind, depth + 1),
                     if (coin()) instruction(kind, depth + 1) else ""),
      block = sprintf("<block>%s</block>", paste(replicate(sample(0:2, 1),
                                                           instruction(kind, depth + 1)),
                                                 collapse = "")),
      rule = if (kind == "formula") '<rule name="R"/>' else "")
  }
  instructions <- function(kind) {
    paste(replicate(sample(0:2, 1), instruction(kind)), collapse = "")
  }
  trees <- c("ET1", "ET2")
  tree_lines <- function(t, kind) {
    sequences <- paste0(t, "-S", 1:3)
    branch <- function(fe) {
      if (fe > 3 || coin(0.2)) {
        return(paste0(instructions(kind), if (coin(0.15)) '<branch name="B"/>' else
          sprintf('<sequence name="%s"/>', pick(sequences))))
      }
      if (coin(0.2)) return(branch(fe + 1))
      paste0(instructions(kind), sprintf('<fork functional-event="F%d">', fe),
             sprintf('<path state="ok">%s</path>', branch(fe + 1)),
             sprintf('<path state="failed">%s</path>', branch(fe + 1)), "</fork>")
    }
    link <- if (t == "ET1" && coin()) '<event-tree name="ET2"/>' else ""
    c(sprintf('<define-event-tree name="%s">', t),
      if (coin(0.3)) "<label>an event tree</label>",
      sprintf('<define-functional-event name="F%d"/>', 1:3),
      sprintf('<define-sequence name="%s">%s</define-sequence>', sequences,
              c(link, instructions(kind), "")),
      sprintf('<define-branch name="B">%s</define-branch>', paste0(instructions(kind),
                                                                  sprintf('<sequence name="%s"/>', sequences[1L]))),
      sprintf("<initial-state>%s</initial-state>", branch(1)), "</define-event-tree>")
  }
  kinds <- pick(c("formula", "expression"), 2)
  layer <- c(
    sprintf('<define-initiating-event name="IE1" event-tree="ET1">%s</define-initiating-event>',
            if (coin()) expression() else ""),
    '<define-initiating-event name="IE2"/>',
    '<define-initiating-event-group name="G" event-tree="ET2"><initiating-event name="IE2"/></define-initiating-event-group>',
    '<define-rule name="R">', instruction("formula"), "</define-rule>",
    tree_lines("ET1", kinds[1L]), tree_lines("ET2", kinds[2L]),
    '<define-consequence name="C1"><initiating-event name="IE1"/><sequence name="ET1-S1"/></define-consequence>',
    '<define-consequence name="C2"><label>end</label><attributes><attribute name="k" value="v"/></attributes>',
    '<initiating-event name="IE2"/><sequence name="ET2-S2"/></define-consequence>',
    '<define-consequence-group name="ALL"><consequence name="C1"/><consequence name="C2"/></define-consequence-group>')
  lines <- c(fault_tree, layer)
  if (fault) lines <- plant_fault(lines)
  lines
}

# `lines` with one fault planted: a name changed, an element removed or
# doubled, an element made another.
plant_fault <- function(lines) {
  text <- paste(lines, collapse = "\n")
  faults <- list(
    c('name="ET1-S2"', 'name="ET1-S1"'), c('name="IE2"', 'name="IE1"'),
    c("<path state=\"failed\">", "<path state=\"ok\">"), c("</if>", "<rule name=\"R\"/></if>"),
    c('<gate name="G1"/>', '<gate name="G9"/>'), c("<collect-formula>", "<collect-formula><label/>"),
    c('<sequence name="ET2-S1"/>', '<sequence name="NOPE"/>'), c("<block>", "<bloc>"),
    c('event-tree="ET1"', 'event-tree="ET3"'), c("<initial-state>", "<initial-state><fork/>"),
    c('<consequence name="C1"/>', '<consequence name="C1"/><consequence name="C1"/>'),
    c('name="C2"', 'name="C1"'), c('<define-functional-event name="F3"/>', ""),
    c("<define-rule name=\"R\">", "<define-rule name=\"R\"><rule name=\"R\"/>"),
    c('<float value="0.1"/>', '<float value="x"/>'), c("<not>", "<not><constant value=\"true\"/>"),
    c('state="ok"', 'state=""'), c("<mul>", "<case>"), c('name="rate"/>', 'name="rat"/>'),
    c("</define-initiating-event-group>",
      "<initiating-event name=\"IE9\"/></define-initiating-event-group>"))
  fault <- faults[[sample.int(length(faults), 1)]]
  strsplit(sub(fault[1L], fault[2L], text, fixed = TRUE), "\n", fixed = TRUE)[[1L]]
}

# The folder of the plant-scale models (../shared/plant); skips when absent.
plant_models_dir <- function() {
  dir <- file.path(dirname(aralia_dir()), "plant")
  if (!dir.exists(dir)) skip("the plant models are not available")
  normalizePath(dir)
}
