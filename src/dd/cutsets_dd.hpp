// Minimal cut sets of a fault tree with decision diagrams.
#pragma once

#include "core/cutset_result.hpp"
#include "core/gate_table.hpp"

namespace bmcore {

// Builds the structure function of every gate of table.order as an ordinary
// diagram, turns the top gate's diagram into the zero-suppressed family of its
// minimal cut sets and counts them by order, up to D = max_order (all orders
// when max_order ≤ 0). Under an order limit only the sets of at most D events
// are made when their memo fits (one int per node of the ordinary diagram and
// size up to D, at most 2^26), the whole family when that diagram would pass
// the node limit.
//
// - counts_only: the result's `order` and `n` hold the orders with at least one
//   cut set and their counts (doubles, exact up to 2^53); status 0.
// - otherwise, when the number of cut sets up to order D exceeds max_sets, the
//   status is 1 with that number in `total`; else the sets are listed in
//   `listing` (by size, then by event numbers), status 0.
// - when either diagram needs more than the node limit (max_nodes truncated,
//   at least 3 and at most 2147483647; 3 when it is not a number), status 2.
//
// `gate` of the result is -1. Precondition: the table is sound
// (gate_table_problem is empty). Throws what the interrupt hook throws, and
// std::bad_alloc when memory runs out.
CutsetResult cutsets_dd(const GateTable& table, int max_order, double max_sets,
                        double max_nodes, bool counts_only);

}  // namespace bmcore
