/*
 * Orders the events for a decision diagram in two passes. The first adds up a weight per gate
 * along table.order. The second walks down from the top gate with an explicit stack, sorting each
 * gate's children by those weights and handing out levels as events are met.
 */
#include "dd/event_levels.hpp"

#include <algorithm>
#include <utility>

namespace bmcore {
namespace ddsets {

std::vector<int> event_levels(const GateTable& table, std::vector<int>& level_of_event) {
  std::vector<double> weight(static_cast<std::size_t>(table.n_gates), 0.0);
  for (int pos = 0; pos < table.n_order; ++pos) {
    const int g = table.order[pos];
    double w = 0;
    for (int k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      // Reads the child's finished weight, so table.order must hold child gates before their
      // parents; a later one would still read 0.
      w += table.child_is_gate[k] != 0 ? weight[table.child[k]] : 1.0;
    }
    weight[g] = w;
  }

  level_of_event.assign(static_cast<std::size_t>(std::max(table.n_events, 0)), -1);
  std::vector<int> event_of_level;
  std::vector<char> visited(static_cast<std::size_t>(table.n_gates), 0);
  std::vector<int> stack;
  std::vector<std::pair<double, int>> entries;  // (key, child entry)
  const int top = table.order[table.n_order - 1];
  visited[top] = 1;
  stack.push_back(top);
  while (!stack.empty()) {
    const int g = stack.back();
    stack.pop_back();
    entries.clear();
    for (int k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      entries.emplace_back(table.child_is_gate[k] != 0 ? weight[table.child[k]] : 1.0, k);
    }
    // Stable, so children of equal weight keep their order in the table and the numbering is
    // reproducible.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
                       return a.first < b.first;
                     });
    for (const auto& entry : entries) {
      const int k = entry.second;
      if (table.child_is_gate[k] != 0) continue;
      const int e = table.child[k];
      if (level_of_event[e] >= 0) continue;
      level_of_event[e] = static_cast<int>(event_of_level.size());
      event_of_level.push_back(e);
    }
    // Pushed heaviest first, so that the lightest child gate is popped next.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      const int k = it->second;
      if (table.child_is_gate[k] == 0) continue;
      const int c = table.child[k];
      if (visited[c]) continue;
      // Marked when pushed, not when popped, so a gate shared by several parents enters the stack
      // once.
      visited[c] = 1;
      stack.push_back(c);
    }
  }
  return event_of_level;
}

}  // namespace ddsets
}  // namespace bmcore
