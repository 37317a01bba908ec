/*
 * Walks a formula graph depth first on an explicit stack and derives modules and mergeable events
 * from what it recorded. The walk fills the shared dates, parent lists and post-order, so it must
 * run before the queries. Module detection then folds the dates from the leaves upwards before
 * testing each gate.
 */
#include "prob/walk.hpp"

#include <algorithm>
#include <utility>

namespace bmcore {
namespace prob {

Walk::~Walk() = default;

// Constants are leaves too: they never stand below a gate, but a walk from a
// constant root must not read its truth value as an operand.
bool Walk::is_leaf(int n) const {
  const Op o = formula->op_of(n);
  return o == Op::Event || o == Op::Const;
}

// Dates a visit of n; false when n had been reached before.
bool Walk::arrive(int n) {
  // Indexing creates the entry on first contact. The clock is advanced before use, so real dates
  // start at 1 and an enter of 0 means not reached yet.
  Info& i = info[n];
  i.last = ++clock;
  if (i.enter != 0) {
    shared = true;
    return false;
  }
  i.enter = clock;
  return true;
}

void Walk::visit(int root) {
  // (node, next operand slot): the frames of a recursive descent.
  std::vector<std::pair<int, int>> stack;
  if (!arrive(root)) return;
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    const int n = stack.back().first;
    const int slot = stack.back().second;
    if (!is_leaf(n) && slot < formula->count[n]) {
      ++stack.back().second;
      const int k = formula->args[formula->first[n] + slot];
      // Recorded before the arrival test, so repeated visits count too: And(a, a) lists that gate
      // twice among the parents of a.
      info[k].parents.push_back(n);
      if (arrive(k)) stack.emplace_back(k, 0);
      continue;
    }
    stack.pop_back();
    info[n].exit = ++clock;
    order.push_back(n);
  }
}

void Walk::mark_below() {
  // Post-order puts operands before their gates, so the ranges read below are already final.
  for (int n : order) {
    Info& i = info[n];
    // Start from an empty range: clock + 1 is later than every date and 0 is earlier, so a leaf
    // adds only its own dates to its parents.
    i.min_below = clock + 1;
    i.max_below = 0;
    if (is_leaf(n)) continue;
    const std::int32_t* k = formula->args.data() + formula->first[n];
    for (int s = 0; s < formula->count[n]; ++s) {
      const Info& below = info.at(k[s]);
      i.min_below = std::min({i.min_below, below.min_below, below.enter});
      i.max_below = std::max({i.max_below, below.last, below.max_below});
    }
  }
}

bool Walk::is_module(int n, int root) const {
  if (n == root || is_leaf(n)) return false;
  const Info& i = info.at(n);
  // For And(G, a) with G = Or(a, b), G is entered at 2 and left at 7, but a is met again at 8, so
  // max_below is 8 and G is no module.
  return i.enter < i.min_below && i.max_below < i.exit;
}

std::vector<int> Walk::modules(int root) {
  mark_below();
  std::vector<int> found;
  for (int n : order) {
    if (is_module(n, root)) found.push_back(n);
  }
  return found;
}

int Walk::events() const {
  return static_cast<int>(std::count_if(order.begin(), order.end(), [this](int n) {
    return formula->op_of(n) == Op::Event;
  }));
}

std::vector<std::vector<int>> Walk::together() const {
  std::vector<std::pair<std::vector<std::int32_t>, int>> keyed;
  for (int e : order) {
    if (formula->op_of(e) != Op::Event) continue;
    std::vector<std::int32_t> parents = info.at(e).parents;
    if (parents.empty()) continue;
    // Parents come in visit order; sorting lets equal collections compare equal.
    std::sort(parents.begin(), parents.end());
    const Op g = formula->op_of(parents[0]);
    if (g != Op::And && g != Op::Or) continue;
    const bool same = std::all_of(parents.begin(), parents.end(),
                                  [this, g](int p) { return formula->op_of(p) == g; });
    if (same) keyed.emplace_back(std::move(parents), e);
  }
  // Puts equal parent lists next to each other, with ascending event ids within each run.
  std::sort(keyed.begin(), keyed.end());

  std::vector<std::vector<int>> groups;
  for (std::size_t run = 0; run < keyed.size();) {
    std::size_t end = run + 1;
    while (end < keyed.size() && keyed[end].first == keyed[run].first) ++end;
    if (end - run >= 2) {
      std::vector<int> group;
      for (std::size_t i = run; i < end; ++i) group.push_back(keyed[i].second);
      groups.push_back(std::move(group));
    }
    run = end;
  }
  return groups;
}

}  // namespace prob
}  // namespace bmcore
