#include "prob/table_solver.hpp"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/bits.hpp"
#include "dd/builder.hpp"

namespace bmcore {
namespace prob {

TableSolver::TableSolver(Formula& formula, const std::vector<int>& ids, Steps& steps, int& nodes,
                         unsigned long long max_nodes)
    : formula(&formula), ids(&ids), steps(&steps), nodes(&nodes), max_nodes(max_nodes) {}

int TableSolver::weight_of(int n) {
  if (weight[n] < 0) {
    const std::uint64_t* set =
        formula->support.data() + static_cast<std::size_t>(n) * formula->words;
    int total = 0;
    for (int w = 0; w < formula->words; ++w) total += popcount(set[w]);
    weight[n] = total;
  }
  return weight[n];
}

void TableSolver::order(int root) {
  const Formula& f = *formula;
  level.assign(ids->size(), -1);
  vars.clear();
  weight.assign(static_cast<std::size_t>(f.size()), -1);
  std::vector<char> marked(static_cast<std::size_t>(f.size()), 0);
  std::vector<int> stack = {root};
  std::vector<int> operands;
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (marked[n]) continue;
    marked[n] = 1;
    const Op op = f.op_of(n);
    if (op == Op::Const) continue;
    if (op == Op::Event) {
      const int e = f.arg0(n);
      if (level[e] < 0) {
        level[e] = static_cast<int>(vars.size());
        vars.push_back(e);
      }
      continue;
    }
    operands = f.kids(n);
    std::stable_sort(operands.begin(), operands.end(),
                     [this](int a, int b) { return weight_of(a) < weight_of(b); });
    for (auto k = operands.rbegin(); k != operands.rend(); ++k) {
      if (!marked[*k]) stack.push_back(*k);
    }
  }
}

std::vector<int> TableSolver::count_uses(int root) const {
  const Formula& f = *formula;
  std::vector<int> uses(static_cast<std::size_t>(f.size()), 0);
  std::vector<char> entered(static_cast<std::size_t>(f.size()), 0);
  std::vector<int> stack = {root};
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    if (entered[n]) continue;
    entered[n] = 1;
    const Op op = f.op_of(n);
    if (op == Op::Const || op == Op::Event) continue;
    for (int i = 0; i < f.count[n]; ++i) {
      const int k = f.args[f.first[n] + i];
      ++uses[k];
      if (!entered[k]) stack.push_back(k);
    }
  }
  ++uses[root];
  return uses;
}

namespace {

// The operands' diagrams, deepest first (highest level at the root). Folding them in that order puts each operand
// above the diagram made so far, so a gate over n events makes a few nodes
// per operand, where the gate's own order would copy what was made at every
// step (quadratic in n). And, or and vote are symmetric: the order changes
// the work, not the diagram.
template <typename Child>
std::vector<int> deepest_first(const bmdd::Table& table, int n, Child&& child) {
  std::vector<int> operands(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) operands[static_cast<std::size_t>(i)] = child(i);
  std::stable_sort(operands.begin(), operands.end(), [&table](int a, int b) {
    return table.level[static_cast<std::size_t>(a)] > table.level[static_cast<std::size_t>(b)];
  });
  return operands;
}

}  // namespace

// The diagram of a gate whose operands all have diagrams.
int TableSolver::combine(bmdd::Table& table, int gate, const bmdd::Builder& built) {
  const Formula& f = *formula;
  const std::size_t begin = f.first[gate];
  const int n = f.count[gate];
  auto d = [&](int i) { return built.diagram(f.args[begin + static_cast<std::size_t>(i)]); };
  switch (f.op_of(gate)) {
    case Op::Not:
      return table.ite(d(0), 0, 1);
    case Op::And: {
      const std::vector<int> operands = deepest_first(table, n, d);
      return bmdd::fold_and(table, n, [&operands](int i) { return operands[i]; });
    }
    case Op::Xor: {
      if (n == 0) return 0;
      int h = d(0);
      for (int i = 1; i < n; ++i) h = table.ite(h, table.ite(d(i), 0, 1), d(i));
      return h;
    }
    case Op::Vote: {
      if (n == 1) return d(0);
      const int k = f.param[gate];
      if (k < 1) return 1;
      if (n < k) return 0;
      const std::vector<int> operands = deepest_first(table, n, d);
      // at_least[j]: at least j of the operands seen so far are true.
      std::vector<int> at_least(static_cast<std::size_t>(k) + 1, 0);
      at_least[0] = 1;
      for (int i = 0; i < n; ++i) {
        const int x = operands[static_cast<std::size_t>(i)];
        for (int j = k; j >= 1; --j) at_least[j] = table.ite(x, at_least[j - 1], at_least[j]);
      }
      return at_least[k];
    }
    default: {  // Or
      const std::vector<int> operands = deepest_first(table, n, d);
      return bmdd::fold_or(table, n, [&operands](int i) { return operands[i]; });
    }
  }
}

int TableSolver::build(bmdd::Table& table, int root) {
  const Formula& f = *formula;
  bmdd::Builder built(table, static_cast<std::size_t>(f.size()), bmdd::Builder::Rule::kThreshold,
                      early);
  const std::vector<int> uses = count_uses(root);
  for (std::size_t n = 0; n < uses.size(); ++n) built.add_uses(static_cast<int>(n), uses[n]);
  // A depth-first walk that builds every operand before its gate, the last
  // operand first; a node held already is not built again.
  std::vector<std::pair<int, bool>> stack = {{root, false}};
  while (!stack.empty()) {
    const int n = stack.back().first;
    const bool expanded = stack.back().second;
    stack.pop_back();
    if (built.diagram(n) >= 0) continue;
    const Op op = f.op_of(n);
    if (op == Op::Const) {
      built.finish(n, n);
      continue;
    }
    if (op == Op::Event) {
      const int event_level = level[f.arg0(n)];
      built.finish(n, built.make([&] { return table.mk(event_level, 0, 1); }));
      continue;
    }
    const std::size_t begin = f.first[n];
    if (!expanded) {
      stack.emplace_back(n, true);
      for (int i = 0; i < f.count[n]; ++i) {
        const int k = f.args[begin + i];
        if (built.diagram(k) < 0) stack.emplace_back(k, false);
      }
      continue;
    }
    built.finish(n, built.make([&] { return combine(table, n, built); }));
    for (int i = 0; i < f.count[n]; ++i) built.consume(f.args[begin + i]);
    if (!stack.empty()) built.settle();  // after the root nothing is left to build
  }
  return built.diagram(root);
}

int TableSolver::solve(int root) {
  order(root);
  bmdd::Table table(max_nodes, false);
  const int r = build(table, root);
  std::vector<char> marks;
  table.mark({r}, marks);
  std::vector<int> value(static_cast<std::size_t>(table.size()), -1);
  value[0] = steps->zero();
  value[1] = steps->one();
  long long live = 0;
  for (int i = 2; i < table.size(); ++i) {
    if (!marks[i]) continue;
    ++live;
    const int e = vars[table.level[i]];
    value[i] = steps->add(Op::Ite, {(*ids)[e], value[table.hi[i]], value[table.lo[i]]});
  }
  *nodes = static_cast<int>(std::min<long long>(static_cast<long long>(*nodes) + live, INT_MAX));
  return value[r];
}

}  // namespace prob
}  // namespace bmcore
