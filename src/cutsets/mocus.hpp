// Top-down expansion of a fault tree into cut sets (MOCUS).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/interrupt.hpp"

namespace bmcore {

// A fault tree named by identifiers. Gate position p has identifier
// gate_id[p]; any identifier that is not a gate is an event. The children of
// gate p are child_id[k] for child_begin[p] <= k < child_end[p]. gate_type[p]
// nonzero makes an OR gate, zero an AND gate. All per-gate arrays have n_gates
// entries; child_id has n_children.
struct MocusTree {
  const int* gate_id;
  const int* gate_type;
  const int* child_id;
  const int* child_begin;
  const int* child_end;
  int n_gates;
  int n_children;
};

// Checks what the expansion from `top_id` relies on: every gate reached has its
// child positions within child_id, and no gate reached is its own input.
// Returns an empty string when the tree is sound, otherwise a description of
// the first problem found. Linear in the size of the reachable tree.
std::string mocus_problem(const MocusTree& tree, int top_id);

// Expands the tree from `top_id` breadth first and returns every cut set in
// the order it is finished, unminimised (duplicates and supersets stay); each
// set lists its event identifiers once, in order of first occurrence.
// Precondition: mocus_problem(tree, top_id) is empty. `check` (may be null) is
// called every 65536 passes and may throw to abandon the expansion.
std::vector<std::vector<int>> mocus(const MocusTree& tree, int top_id, InterruptFn check);

}  // namespace bmcore
