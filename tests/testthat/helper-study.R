# A small plant model with a beta-factor CCF group of two pumps, a motor in
# a private component and parameters; `values` replace the parameters'
# values and `distribution` the group's total failure probability (an MEF
# expression), so that a test can read the model again with a changed value.
plant_ccf_model <- function(values = list(), distribution = NULL) {
  v <- utils::modifyList(list(lambda_pump = 1e-5, lambda_motor = 1e-4, beta = 0.1), values)
  if (is.null(distribution)) {
    distribution <- '<exponential><parameter name="lambda_pump"/><system-mission-time/></exponential>'
  }
  file <- tempfile(fileext = ".xml")
  writeLines(c(
    '<opsa-mef><define-fault-tree name="plant">',
    '<define-gate name="top"><or><gate name="pumps"/><basic-event name="valve"/></or></define-gate>',
    '<define-gate name="pumps"><and><basic-event name="PumpOne"/><basic-event name="PumpTwo"/>',
    '<basic-event name="train.motor"/></and></define-gate>',
    '<define-component name="train" role="private">',
    '<define-basic-event name="motor"><exponential><parameter name="lambda_motor"/>',
    '<system-mission-time/></exponential></define-basic-event>',
    '</define-component>',
    '<define-CCF-group name="pumps_ccf" model="beta-factor">',
    '<members><basic-event name="PumpOne"/><basic-event name="PumpTwo"/></members>',
    sprintf('<distribution>%s</distribution>', distribution),
    '<factor><parameter name="beta"/></factor></define-CCF-group>',
    '</define-fault-tree><model-data>',
    sprintf('<define-parameter name="%s"><float value="%s"/></define-parameter>', names(v),
            format(unlist(v), digits = 17)),
    '<define-basic-event name="valve"><float value="1e-3"/></define-basic-event>',
    '</model-data></opsa-mef>'), file)
  read_mef(file, mission_time = 8760)
}

# P(top) of the plant model by enumeration of its five events' states: the
# top fails when the valve fails, or both pumps (each by its own event or
# the common one) and the motor fail.
plant_brute_probability <- function(p) {
  states <- all_states(names(p))
  one <- states[, "[PumpOne]"] | states[, "[PumpOne PumpTwo]"]
  two <- states[, "[PumpTwo]"] | states[, "[PumpOne PumpTwo]"]
  top <- states[, "valve"] | (one & two & states[, "plant.train.motor"])
  weight <- apply(states, 1, function(s) prod(ifelse(s, p, 1 - p)))
  sum(weight[top])
}
