// The one soundness check of a gate table, shared by the cut-set routines.
#pragma once

#include <cstdint>
#include <string>

#include "core/gate_table.hpp"

namespace bmcore {

// Lengths of the columns that the view itself does not carry: the view knows
// n_gates (length of type), n_order and n_events only.
struct GateTableLengths {
  std::int64_t child;
  std::int64_t child_is_gate;
  std::int64_t child_begin;
  std::int64_t child_end;
};

// Returns an empty string when the engines can run on `table` safely,
// otherwise a description of the first problem found (no routine name, no
// final full stop). Checked: child_begin and child_end have one entry per
// gate row and child_is_gate one per child entry; order is not empty and
// names gate rows; for every gate in order its child entries form a range
// within the child columns, name existing gates or events, are not NA in
// child_is_gate, and each gate child is evaluated at an earlier position of
// order (which also rules out cycles). Gates that order never lists are not
// looked at: the engines never read them. Linear in the number of child
// entries read by order; reads no column beyond the lengths given.
std::string gate_table_problem(const GateTable& table, const GateTableLengths& lengths);

}  // namespace bmcore
