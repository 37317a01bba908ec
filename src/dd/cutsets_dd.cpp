#include "dd/cutsets_dd.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/interrupt.hpp"
#include "core/status.hpp"
#include "dd/builder.hpp"
#include "dd/event_levels.hpp"
#include "dd/minimal.hpp"
#include "dd/table.hpp"
#include "sets/bit_sets.hpp"
#include "sets/listing.hpp"

namespace bmcore {

namespace {

constexpr int kNoSet = 2147483647;

unsigned long long node_limit(double max_nodes) {
  if (max_nodes > 2147483647.0) return 2147483647ULL;
  if (max_nodes > 3.0) return static_cast<unsigned long long>(max_nodes);
  return 3ULL;  // also for NaN
}

// Builds the diagram of every gate of table.order and returns the top gate's.
// A gate's diagram is dropped once every parent has read it, and the table is
// collected whenever it is at least half full.
int build_top(const GateTable& table, const std::vector<int>& level_of_event,
              bmdd::Table& bdd) {
  bmdd::Builder builder(bdd, static_cast<std::size_t>(table.n_gates),
                        bmdd::Builder::Rule::kHalfFull);
  for (int pos = 0; pos < table.n_order; ++pos) {
    const int g = table.order[pos];
    for (int k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      if (table.child_is_gate[k] != 0) builder.add_uses(table.child[k]);
    }
  }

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
    const int diagram = table.type[g] == kOrGate ? bmdd::fold_or(bdd, n, child)
                                                 : bmdd::fold_and(bdd, n, child);
    if (g == top) return diagram;

    builder.finish(g, diagram);
    for (int k = begin; k < table.child_end[g]; ++k) {
      if (table.child_is_gate[k] != 0) builder.consume(table.child[k]);
    }
    builder.settle();
  }
  return 0;  // not reached: the top gate is the last entry of order
}

// Numbers of sets by size of every node that the root reaches, sizes above
// max_size left out, and the size of each node's smallest set.
struct SizeCounts {
  std::vector<std::size_t> first;  // per node: offset of its counts in `pool`
  std::vector<int> length;         // per node: number of counts (sizes 0 .. length-1)
  std::vector<double> pool;
  std::vector<int> min_size;  // kNoSet for a node without sets

  const double* of(int x) const { return pool.data() + first[x]; }
};

SizeCounts count_sizes(const bmdd::Table& zdd, int root, long long max_size) {
  const std::size_t n = zdd.level.size();
  SizeCounts c;
  c.first.assign(n, 0);
  c.length.assign(n, 0);
  c.min_size.assign(n, kNoSet);
  c.pool.push_back(1.0);  // terminal 1: the empty set
  c.length[1] = 1;
  c.min_size[1] = 0;

  std::vector<char> marks;
  zdd.mark({root}, marks);
  for (std::size_t x = 2; x < n; ++x) {  // children precede parents
    poll_at(x, kPollEvery65536);
    if (!marks[x]) continue;
    const int a = zdd.lo[x];
    const int b = zdd.hi[x];
    const long long la = c.length[a];
    const long long lb = c.length[b];
    const int len = static_cast<int>(std::min(std::max(la, lb + 1), max_size + 1));
    c.first[x] = c.pool.size();
    c.length[x] = len;
    for (int k = 0; k < len; ++k) {
      double v = k < la ? c.pool[c.first[a] + k] : 0.0;
      if (k >= 1 && k - 1 < lb) v += c.pool[c.first[b] + k - 1];
      c.pool.push_back(v);
    }
    c.min_size[x] =
        c.min_size[b] == kNoSet ? c.min_size[a] : std::min(c.min_size[b] + 1, c.min_size[a]);
  }
  return c;
}

// Writes every set of `root` with at most max_size elements into a family of
// `n_sets` sets, 1-sides first. Levels become events through event_of_level.
BitSets enumerate(const bmdd::Table& zdd, int root, const SizeCounts& counts,
                  long long max_size, std::size_t n_sets, int n_events,
                  const std::vector<int>& event_of_level) {
  BitSets family;
  family.words = words_for_events(n_events);
  const std::size_t words = static_cast<std::size_t>(family.words);
  if (n_sets > family.bits.max_size() / words) throw std::bad_alloc();
  family.bits.assign(n_sets * words, 0);
  if (counts.min_size[root] > max_size) return family;

  struct Frame {
    int node;
    int path_length;
    int level;
  };
  std::vector<Frame> stack{{root, 0, -1}};
  std::vector<int> path;
  std::size_t emitted = 0;
  std::uint64_t steps = 0;
  while (!stack.empty()) {
    // Every frame leads to a set within the bound, but a long way may pass
    // between two sets: poll by steps as well as by sets.
    poll_at(++steps, kPollEvery1048576);
    const Frame frame = stack.back();
    stack.pop_back();
    path.resize(static_cast<std::size_t>(frame.path_length));
    if (frame.level >= 0) path.push_back(frame.level);
    const int node = frame.node;
    const int length = static_cast<int>(path.size());
    if (node == 1) {
      // Counts are exact, so this never runs past n_sets; the guard keeps a
      // miscount from writing outside the family.
      if (emitted < n_sets) {
        std::uint64_t* row = family.row(emitted);
        for (int l : path) {
          const int e = event_of_level[l];
          row[e / 64] |= std::uint64_t{1} << (e % 64);
        }
      }
      ++emitted;
      poll_at(emitted, kPollEvery65536);
      continue;
    }
    const long long room = max_size - length;
    const int a = zdd.lo[node];
    const int b = zdd.hi[node];
    if (counts.min_size[a] <= room) stack.push_back({a, length, -1});
    if (counts.min_size[b] < room) stack.push_back({b, length, zdd.level[node]});
  }
  if (emitted < n_sets) family.bits.resize(emitted * words);
  return family;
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

    bmdd::Table zdd(limit, true);
    ddsets::Minimal minimal(bdd, zdd);
    const int root = minimal.minimal(top);

    // No set holds more than n_events events, nor more than the table has
    // nodes, so a larger order limit changes nothing. Clamped, the room left
    // on a path stays below kNoSet, the smallest size of the empty family
    // (node 0), which must never fit in it.
    const long long n_events = std::min<long long>(std::max(table.n_events, 0), kNoSet - 1);
    const long long max_size = max_order > 0 ? std::min<long long>(max_order, n_events) : n_events;
    const SizeCounts counts = count_sizes(zdd, root, max_size);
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

    // A total the memory could never hold is refused before it is converted.
    if (!(total < 9.2e18)) throw std::bad_alloc();
    const std::size_t n_sets = static_cast<std::size_t>(std::trunc(total));
    const BitSets family =
        enumerate(zdd, root, counts, max_size, n_sets, table.n_events, event_of_level);
    const std::size_t n_listed = family.count();
    if (n_listed > static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
    std::vector<std::int32_t> kept(n_listed);
    for (std::size_t i = 0; i < n_listed; ++i) kept[i] = static_cast<std::int32_t>(i);
    std::vector<std::int32_t> rank(static_cast<std::size_t>(std::max(table.n_events, 0)));
    for (std::size_t e = 0; e < rank.size(); ++e) rank[e] = static_cast<std::int32_t>(e);
    result.listing = kept_order(family, kept, rank);
    return result;
  } catch (const bmdd::TooManyNodes&) {
    CutsetResult limited;
    limited.gate = -1;
    limited.status = kStatusTooManyNodes;
    return limited;
  }
}

}  // namespace bmcore
