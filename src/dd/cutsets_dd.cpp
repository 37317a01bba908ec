#include "dd/cutsets_dd.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "core/status.hpp"
#include "dd/builder.hpp"
#include "dd/event_levels.hpp"
#include "dd/family_listing.hpp"
#include "dd/join.hpp"
#include "dd/minimal.hpp"
#include "dd/table.hpp"

namespace bmcore {

namespace {

// The most entries the memo of the short minimal solutions may take (one
// per node of the ordinary diagram and set size): 256 MB.
constexpr double kMaxBoundedMemo = 67108864.0;

unsigned long long node_limit(double max_nodes) {
  if (max_nodes > 2147483647.0) return 2147483647ULL;
  if (max_nodes > 3.0) return static_cast<unsigned long long>(max_nodes);
  return 3ULL;  // also for NaN
}

// Which gates need their exact diagram. Only the top gate's minimal
// solutions are wanted, and a disjunction or a conjunction of operands over
// disjoint events has its minimal solutions from those of its operands; so an
// OR gate may be joined (bmdd::Join) unless a gate that reads it needs exact
// operands: a conjunction whose operands may share events, or a gate that
// needs its own diagram exact. Operands are taken as disjoint when the ranges
// of the levels of their events do not overlap.
std::vector<char> exact_gates(const GateTable& table, const std::vector<int>& level_of_event) {
  const std::size_t n = static_cast<std::size_t>(table.n_gates);
  std::vector<int> first(n, INT_MAX);  // the range of levels under each gate
  std::vector<int> last(n, -1);
  auto range_of = [&](int k) {
    const int c = table.child[k];
    if (table.child_is_gate[k] != 0) return std::make_pair(first[c], last[c]);
    const int v = level_of_event[c];
    return v >= 0 ? std::make_pair(v, v) : std::make_pair(0, INT_MAX);
  };
  std::vector<char> disjoint(n, 1);
  std::vector<std::pair<int, int>> ranges;
  for (int pos = 0; pos < table.n_order; ++pos) {
    const int g = table.order[pos];
    ranges.clear();
    for (int k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      const std::pair<int, int> r = range_of(k);
      if (r.first > r.second) continue;  // no event under it
      first[g] = std::min(first[g], r.first);
      last[g] = std::max(last[g], r.second);
      ranges.push_back(r);
    }
    if (table.type[g] == kOrGate) continue;
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      if (ranges[i].first <= ranges[i - 1].second) {
        disjoint[g] = 0;
        break;
      }
      ranges[i].second = std::max(ranges[i].second, ranges[i - 1].second);
    }
  }
  std::vector<char> exact(n, 0);
  for (int pos = table.n_order - 1; pos >= 0; --pos) {
    const int g = table.order[pos];
    if (!exact[g] && disjoint[g]) continue;
    for (int k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      if (table.child_is_gate[k] != 0) exact[table.child[k]] = 1;
    }
  }
  return exact;
}

// Builds the diagram of every gate of table.order and returns the top gate's,
// which has the minimal solutions of the top gate's function: OR gates are
// joined where exact_gates() allows. A gate's diagram is dropped once every
// parent has read it; the table is collected early while it is small and
// whenever it is at least half full.
int build_top(const GateTable& table, const std::vector<int>& level_of_event,
              bmdd::Table& bdd) {
  bmdd::Builder builder(bdd, static_cast<std::size_t>(table.n_gates),
                        bmdd::Builder::Rule::kHalfFull, bmdd::Builder::kCacheSized);
  for (int pos = 0; pos < table.n_order; ++pos) {
    const int g = table.order[pos];
    for (int k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      if (table.child_is_gate[k] != 0) builder.add_uses(table.child[k]);
    }
  }
  const std::vector<char> exact = exact_gates(table, level_of_event);
  bmdd::Join join(bdd);

  const int top = table.order[table.n_order - 1];
  for (int pos = 0; pos < table.n_order; ++pos) {
    const int g = table.order[pos];
    const int begin = table.child_begin[g];
    // An event's diagram is made where it is read; the table finds it again.
    auto child = [&](int i) {
      const int k = begin + i;
      const int c = table.child[k];
      return table.child_is_gate[k] != 0 ? builder.diagram(c) : bdd.mk(level_of_event[c], 0, 1);
    };
    const int n = table.child_end[g] - begin;
    const int diagram = builder.make([&] {
      if (table.type[g] != kOrGate) return bmdd::fold_and(bdd, n, child);
      if (exact[g]) return bmdd::fold_or(bdd, n, child);
      int joined = 0;
      for (int i = 0; i < n; ++i) joined = join.join(joined, child(i));
      return joined;
    });
    if (g == top) return diagram;

    builder.finish(g, diagram);
    for (int k = begin; k < table.child_end[g]; ++k) {
      if (table.child_is_gate[k] != 0) builder.consume(table.child[k]);
    }
    builder.settle();
  }
  return 0;  // not reached: the top gate is the last entry of order
}

}  // namespace

CutsetResult cutsets_dd(const GateTable& table, int max_order, double max_sets,
                        double max_nodes, bool counts_only) {
  CutsetResult result;
  result.gate = -1;
  try {
    std::vector<int> level_of_event;
    const std::vector<int> event_of_level = ddsets::event_levels(table, level_of_event);

    const unsigned long long limit = node_limit(max_nodes);
    bmdd::Table bdd(limit, false);
    const int top = build_top(table, level_of_event, bdd);

    // No set holds more than n_events events, nor more than the table has
    // nodes, so a larger order limit changes nothing. Clamped, the room left
    // on a path stays below kNoSet, the smallest size of the empty family
    // (node 0), which must never fit in it.
    const long long n_events = std::min<long long>(std::max(table.n_events, 0), ddsets::kNoSet - 1);
    const long long max_size = max_order > 0 ? std::min<long long>(max_order, n_events) : n_events;

    std::optional<bmdd::Table> zdd;
    int root = -1;
    if (max_size < n_events &&
        static_cast<double>(max_size + 1) * static_cast<double>(bdd.level.size()) <=
            kMaxBoundedMemo) {
      // Only the short minimal solutions, when an order limit leaves out
      // long ones. Their diagram may need more nodes than the whole family's
      // (the cut by size breaks sharing): at the node limit the whole family
      // is made instead, so the limit stops no tree that it let through.
      try {
        zdd.emplace(limit, true);
        ddsets::Minimal minimal(bdd, *zdd);
        root = minimal.minimal_up_to(top, static_cast<int>(max_size));
      } catch (const bmdd::TooManyNodes&) {
        root = -1;
      }
    }
    if (root < 0) {
      zdd.emplace(limit, true);
      ddsets::Minimal minimal(bdd, *zdd);
      root = minimal.minimal(top);
    }

    const ddsets::SizeCounts counts = ddsets::count_sizes(*zdd, root, max_size);
    const double* by_size = counts.of(root);
    const int n_sizes = counts.length[root];

    if (counts_only) {
      for (int k = 0; k < n_sizes; ++k) {
        if (by_size[k] > 0) {
          result.order.push_back(k);
          result.n.push_back(by_size[k]);
        }
      }
      return result;
    }

    double total = 0;
    for (int k = 0; k < n_sizes; ++k) total += by_size[k];
    if (total > max_sets) {
      result.status = kStatusTooManySets;
      result.total = total;
      return result;
    }

    // The listing numbers its sets in 32 bits, as kept_order does.
    if (!(total <= static_cast<double>(INT32_MAX))) throw std::bad_alloc();
    result.listing =
        ddsets::list_sets(*zdd, root, counts, max_size, table.n_events, event_of_level);
    return result;
  } catch (const bmdd::TooManyNodes&) {
    CutsetResult limited;
    limited.gate = -1;
    limited.status = kStatusTooManyNodes;
    return limited;
  }
}

}  // namespace bmcore
