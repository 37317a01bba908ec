#include "cutsets/cutsets_bottomup.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "core/status.hpp"
#include "cutsets/bottomup_engine.hpp"

namespace bmcore {

namespace {
constexpr double kMostSets = 2147483647.0;
}  // namespace

std::uint64_t effective_max_sets(double max_sets) {
  if (!(max_sets > 0)) return 0;  // also NaN
  return static_cast<std::uint64_t>(std::min(max_sets, kMostSets));
}

CutsetResult cutsets_bottomup(const GateTable& table, int max_order, double max_sets) {
  using bottomup::Family;
  CutsetResult result;
  const std::uint64_t limit = effective_max_sets(max_sets);

  // uses[c]: evaluations still to come in order that read gate c's family.
  // 64 bits: a gate listed many times in order could push a count past 2^31.
  std::vector<std::int64_t> uses(static_cast<std::size_t>(table.n_gates), 0);
  for (std::int32_t pos = 0; pos < table.n_order; ++pos) {
    const std::int32_t g = table.order[pos];
    for (std::int32_t k = table.child_begin[g]; k < table.child_end[g]; ++k) {
      if (table.child_is_gate[k] != 0) ++uses[table.child[k]];
    }
  }

  // Only gates evaluated and still needed hold a family, so memory follows
  // the live frontier of the order, not the size of the tree.
  std::vector<std::optional<Family>> families(static_cast<std::size_t>(table.n_gates));
  bottomup::Engine engine{table.n_events, max_order, limit, 0};
  std::vector<Family> leaves;
  std::vector<const Family*> kids;
  std::int32_t g = -1;
  try {
    for (std::int32_t pos = 0; pos < table.n_order; ++pos) {
      g = table.order[pos];
      const std::int32_t begin = table.child_begin[g];
      const std::int32_t end = table.child_end[g];
      leaves.clear();
      // Reserved up front so that pointers into leaves stay valid.
      leaves.reserve(static_cast<std::size_t>(end - begin));
      kids.clear();
      for (std::int32_t k = begin; k < end; ++k) {
        const std::int32_t c = table.child[k];
        if (table.child_is_gate[k] != 0) {
          kids.push_back(&*families[c]);
        } else {
          leaves.emplace_back(table.n_events);
          Family& leaf = leaves.back();
          leaf.bits.assign(static_cast<std::size_t>(leaf.words), 0);
          leaf.bits[c / 64] = std::uint64_t{1} << (c % 64);
          leaf.support = leaf.bits;
          kids.push_back(&leaf);
        }
      }

      Family out(table.n_events);
      if (table.type[g] == kOrGate) {
        out = engine.any(kids);
      } else if (kids.empty()) {
        // The constant true: one cut set holding no event.
        out.bits.assign(static_cast<std::size_t>(out.words), 0);
      } else {
        std::stable_sort(kids.begin(), kids.end(), [](const Family* x, const Family* y) {
          return x->count() < y->count();
        });
        out = *kids[0];
        for (std::size_t i = 1; i < kids.size(); ++i) out = engine.both(std::move(out), *kids[i]);
      }
      families[g] = std::move(out);

      for (std::int32_t k = begin; k < end; ++k) {
        if (table.child_is_gate[k] != 0 && --uses[table.child[k]] == 0) {
          families[table.child[k]].reset();
        }
      }
    }
  } catch (const bottomup::TooManySets&) {
    result.status = kStatusTooManySets;
    result.gate = g;
    result.limit = static_cast<double>(limit);
    return result;
  }

  const Family& top = *families[table.order[table.n_order - 1]];
  std::vector<std::int32_t> kept(top.count());
  std::iota(kept.begin(), kept.end(), 0);
  std::vector<std::int32_t> rank(static_cast<std::size_t>(std::max(table.n_events, 0)));
  std::iota(rank.begin(), rank.end(), 0);
  result.listing = kept_order(top, kept, rank);
  return result;
}

}  // namespace bmcore
