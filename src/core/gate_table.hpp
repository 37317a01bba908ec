// A fault tree of AND and OR gates in column form, as R hands it to the
// cut-set engines.
#pragma once

#include <cstdint>

namespace bmcore {

// Read-only view of the gate-table columns; it copies nothing and is valid
// while the vectors it points into live (one routine call).
//
// Gate g is row g of the per-gate columns; event e is position e of the event
// names. The children of gate g are the child entries k with
// child_begin[g] <= k < child_end[g]: entry k names gate child[k] when
// child_is_gate[k] is nonzero, event child[k] otherwise. type[g] == 1 makes an
// OR gate; every other value makes an AND gate. `order` lists the gates to
// evaluate, each after its gate children; its last entry is the top gate.
// Every index is 0-based.
//
// The engines rely on the table being sound without checking it; callers
// establish that with gate_table_problem (cutsets/gate_table_check.hpp).
struct GateTable {
  const std::int32_t* type;
  std::int32_t n_gates;
  const std::int32_t* child;
  const std::int32_t* child_is_gate;
  const std::int32_t* child_begin;
  const std::int32_t* child_end;
  const std::int32_t* order;
  std::int32_t n_order;
  std::int32_t n_events;
};

constexpr std::int32_t kOrGate = 1;

}  // namespace bmcore
