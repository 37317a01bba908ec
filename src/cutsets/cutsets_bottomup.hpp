// Minimal cut sets of a fault tree, built bottom-up gate by gate.
#pragma once

#include <cstdint>

#include "core/cutset_result.hpp"
#include "core/gate_table.hpp"

namespace bmcore {

// The set limit in force for a requested `max_sets`: min(max_sets, 2^31 - 1)
// truncated toward zero, so 2.9 gives 2 and an infinite value 2147483647.
// NaN and negative values, which callers reject, give 0.
std::uint64_t effective_max_sets(double max_sets);

// Evaluates the gates of `table` in its order and returns, with status 0, the
// listing of the top gate's minimal cut sets of at most `max_order` events
// (0 or less: no limit), keyed by event number, in output order. An OR gate
// without children is the constant false (no cut set), an AND gate without
// children the constant true (the empty cut set).
// When a family would exceed the effective set limit, returns status 1 with
// the gate row being evaluated in `gate`, the effective limit in `limit` and
// an empty listing.
// Precondition: gate_table_problem(table, ...) is empty.
// Polls the interrupt hook and throws whatever it throws.
CutsetResult cutsets_bottomup(const GateTable& table, int max_order, double max_sets);

}  // namespace bmcore
