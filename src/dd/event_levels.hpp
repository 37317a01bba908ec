// The variable order of the diagram cut-set engine.
#pragma once

#include <vector>

#include "core/gate_table.hpp"

namespace bmcore {
namespace ddsets {

// Numbers the events that the top gate (the last entry of table.order)
// reaches, in a depth-first walk from the top that visits lighter subtrees
// first and numbers a gate's own events before descending; an event keeps the
// level of its first numbering. The weight of a gate is the number of event
// leaves below it, shared gates counted once per use.
// Fills level_of_event with one level per event (-1 for events the top gate
// does not reach) and returns event_of_level, the events in level order.
// Precondition: the table is sound (gate_table_problem is empty).
std::vector<int> event_levels(const GateTable& table, std::vector<int>& level_of_event);

}  // namespace ddsets
}  // namespace bmcore
