/*
 * Reduces a formula until it is a tree or nothing more comes off, then lets an engine compile the
 * rest into the shared `steps`. Each pending sub-problem is a level on `levels_`, and `solve`
 * keeps advancing the top one. A level that needs another answer first records in `stage` where to
 * resume, pushes a level and returns false. A finished level hands its value id to the one below.
 */
#include "prob/solver.hpp"

#include <cmath>

#include "prob/splitter.hpp"
#include "prob/table_solver.hpp"
#include "prob/walk.hpp"

namespace bmcore {
namespace prob {

namespace {

enum Stage { kStart, kCopy, kModule, kReduced };

}  // namespace

Solver::Solver(int inputs, double max_splits, bool use_table, double max_nodes)
    : steps(inputs), max_splits(max_splits), use_table(use_table), max_nodes(max_nodes) {}

unsigned long long Solver::node_limit() const {
  constexpr double kLargest = 2147483647.0;
  // The bounds are tested before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined.
  if (std::isnan(max_nodes) || max_nodes >= kLargest) return 2147483647ULL;
  if (max_nodes < 2.0) return 2ULL;
  return static_cast<unsigned long long>(max_nodes);
}

int Solver::engine(Formula& g, const std::vector<int>& ids, int root) {
  // The counters outlive each run, so one split limit covers all runs: with limit 100 and 60
  // splits spent, the next run throws by its 41st.
  if (use_table) return TableSolver(g, ids, steps, nodes, node_limit()).solve(root);
  return Splitter(g, ids, steps, splits, max_splits).solve(root);
}

int Solver::solve(Formula& f, int root, const std::vector<int>& ids) {
  levels_.clear();
  // A level may point to the `g` and `new_ids` of the level below; a deque keeps such references
  // valid when it grows at the back, which a vector would not.
  levels_.emplace_back(f, root, ids);
  int value = -1;
  for (;;) {
    if (!advance(levels_.back(), value)) {
      value = -1;
      continue;
    }
    value = levels_.back().result;
    levels_.pop_back();
    if (levels_.empty()) return value;
  }
}

bool Solver::advance(Level& level, int value) {
  switch (level.stage) {
    case kStart:
      return start(level);
    case kModule:
      level.images.push_back(target_event(level, level.module, value));
      level.stage = kCopy;
      return copy(level);
    case kReduced:
      level.result = value;
      return true;
    default:
      return copy(level);
  }
}

// Walks the sub-problem, finds what comes off it and starts the copy into the
// reduced problem; a tree goes to the engine at once.
bool Solver::start(Level& level) {
  Formula& f = *level.f;
  const int root = level.root;
  const Op op = f.op_of(root);
  if (op == Op::Const) {
    // Constants take the two ids after the inputs: with 5 inputs, node 1 gives id 6, whose work
    // slot `run` fills with 1.0.
    level.result = steps.inputs + root;
    return true;
  }
  if (op == Op::Event) {
    level.result = (*level.ids)[f.arg0(root)];
    return true;
  }
  Walk walk(f);
  walk.visit(root);
  if (!walk.shared) {
    level.result = engine(f, *level.ids, root);
    return true;
  }
  const std::vector<int> modules = walk.modules(root);
  const int events = walk.events();
  if (!modules.empty()) {
    for (int m : modules) level.modules[m] = true;
    level.g.emplace(static_cast<int>(modules.size()) + events);
    level.reduced = true;
  } else {
    const std::vector<std::vector<int>> groups = walk.together();
    level.g.emplace(events - static_cast<int>(groups.size()));
    Formula& g = *level.g;
    std::vector<int> values;
    for (const std::vector<int>& group : groups) {
      values.clear();
      for (int e : group) values.push_back((*level.ids)[f.arg0(e)]);
      const int target = g.intern(Op::Event, {static_cast<int>(level.new_ids.size())}, 0);
      const Op parents = f.op_of(walk.info.at(group[0]).parents[0]);
      // Two events of 0.1 and 0.2 under an Or become one input of 0.9 * 0.2 + 0.1 = 0.28.
      level.new_ids.push_back(steps.add(parents, values));
      for (int e : group) level.replace[e] = target;
    }
    level.reduced = !groups.empty();
  }
  level.copying.emplace_back(root, 0);
  level.stage = kCopy;
  return copy(level);
}

int Solver::target_event(Level& level, int node, int value) {
  // The index is read before the push, so event i of `g` matches `new_ids[i]`.
  const int target = level.g->intern(Op::Event, {static_cast<int>(level.new_ids.size())}, 0);
  level.new_ids.push_back(value);
  level.replace[node] = target;
  return target;
}

// Copies the sub-problem into its reduced formula, depth first, operands in
// order; pushes a level when a module must be solved before it can stand
// for an event. Once the copy is done, the reduced problem is solved again
// when something came off, otherwise it goes to the engine.
bool Solver::copy(Level& level) {
  const Formula& f = *level.f;
  Formula& g = *level.g;
  while (!level.copying.empty()) {
    const int x = level.copying.back().first;
    const int next = level.copying.back().second;
    if (next == f.count[x]) {
      const std::size_t n = static_cast<std::size_t>(f.count[x]);
      // Finished operands lie on top of `images`: with 5 images and a gate of 3, the last 3 are
      // taken and the gate's own image leaves 3.
      const std::vector<int> operands(level.images.end() - static_cast<std::ptrdiff_t>(n),
                                      level.images.end());
      level.images.resize(level.images.size() - n);
      const int image = g.make(f.op_of(x), operands, f.param[x]);
      level.replace[x] = image;
      level.images.push_back(image);
      level.copying.pop_back();
      continue;
    }
    // Stepping on before the operand is handled lets the copy resume at the next one after a
    // nested gate or a module.
    ++level.copying.back().second;
    const int k = f.args[f.first[x] + next];
    const Op op = f.op_of(k);
    if (op == Op::Const) {
      level.images.push_back(k);
      continue;
    }
    const auto known = level.replace.find(k);
    if (known != level.replace.end()) {
      level.images.push_back(known->second);
    } else if (op == Op::Event) {
      level.images.push_back(target_event(level, k, (*level.ids)[f.arg0(k)]));
    } else if (level.modules.count(k) != 0) {
      level.module = k;
      level.stage = kModule;
      // The module is solved in the same formula with the same ids; its value comes back through
      // kModule in `advance`.
      levels_.emplace_back(*level.f, k, *level.ids);
      return false;
    } else {
      level.copying.emplace_back(k, 0);
    }
  }
  const int r = level.images.back();
  if (level.reduced) {
    level.stage = kReduced;
    levels_.emplace_back(*level.g, r, level.new_ids);
    return false;
  }
  level.result = engine(*level.g, level.new_ids, r);
  return true;
}

}  // namespace prob
}  // namespace bmcore
