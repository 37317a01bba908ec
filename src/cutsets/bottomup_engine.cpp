#include "cutsets/bottomup_engine.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "core/bits.hpp"
#include "core/interrupt.hpp"
#include "sets/minimal_sets.hpp"
#include "sets/subset_index.hpp"

namespace bmcore {
namespace bottomup {
namespace {

std::int32_t set_size(const std::uint64_t* set, std::int32_t words) {
  std::int32_t n = 0;
  for (std::int32_t w = 0; w < words; ++w) n += popcount(set[w]);
  return n;
}

// The sets `keep` of `from`, in that order, as a new family.
Family kept_family(const BitSets& from, const std::vector<std::int32_t>& keep,
                   std::int32_t n_events) {
  Family out(n_events);
  out.bits.reserve(keep.size() * static_cast<std::size_t>(out.words));
  for (std::int32_t s : keep) out.append(from.row(static_cast<std::size_t>(s)));
  return out;
}

std::vector<std::int32_t> all_sets(const BitSets& sets) {
  std::vector<std::int32_t> picks(sets.count());
  std::iota(picks.begin(), picks.end(), 0);
  return picks;
}

bool same_key(const std::uint64_t* x, const std::uint64_t* y,
              const std::vector<std::uint64_t>& key_mask) {
  for (std::size_t w = 0; w < key_mask.size(); ++w) {
    if ((x[w] & key_mask[w]) != (y[w] & key_mask[w])) return false;
  }
  return true;
}

}  // namespace

Family Engine::any(const std::vector<const Family*>& kids) {
  Family acc(n_events);
  bool overlap = false;
  for (const Family* kid : kids) {
    // The empty set absorbs every other set, whatever the supports say.
    if (!overlap && (intersects(acc.support, kid->support) || kid->holds_only_empty())) {
      overlap = true;
    }
    if (max_sets < static_cast<std::uint64_t>(kid->count()) + acc.count()) throw TooManySets{};
    acc.append_all(*kid);
  }
  // Families over disjoint events cannot absorb each other.
  if (!overlap) return acc;
  return kept_family(acc, minimal_sets(acc), n_events);
}

Family Engine::both(Family a, Family b) {
  Family acc(n_events);
  if (!intersects(a.support, b.support)) {
    // Unions of sets over disjoint events from two minimal families are minimal.
    cross(a, all_sets(a), b, acc);
    return acc;
  }

  // A set of one operand that contains a set y of the other is itself the
  // union x | y, and absorbs every other product with x: it goes straight to
  // the result and takes no part in the products.
  Family a_rest = a;
  Family absorbed_a(n_events);
  split(a_rest, b, absorbed_a);
  split(b, a, acc);
  a = std::move(a_rest);
  acc.append_all(absorbed_a);

  std::vector<std::uint64_t> key_mask(a.support.size());
  for (std::size_t w = 0; w < key_mask.size(); ++w) key_mask[w] = a.support[w] & b.support[w];
  std::vector<std::int32_t> order_a, order_b;
  const std::uint64_t groups_a = groups(a, key_mask, order_a);
  const std::uint64_t groups_b = groups(b, key_mask, order_b);
  // Group the operand whose groups are larger on average, so that the partner
  // is reduced and minimised for as many sets at once as possible.
  if (groups_b * a.count() < groups_a * b.count()) {
    std::swap(a, b);
    std::swap(order_a, order_b);
  }

  const std::int32_t words = a.words;
  std::vector<std::uint64_t> key(static_cast<std::size_t>(words));
  std::vector<std::int32_t> group;
  BitSets reduced{words, {}};
  for (std::size_t first = 0; first < order_a.size();) {
    const std::uint64_t* lead = a.row(static_cast<std::size_t>(order_a[first]));
    std::size_t last = first;
    group.clear();
    while (last < order_a.size() &&
           same_key(a.row(static_cast<std::size_t>(order_a[last])), lead, key_mask)) {
      group.push_back(order_a[last++]);
    }
    bool key_empty = true;
    for (std::int32_t w = 0; w < words; ++w) {
      key[w] = lead[w] & key_mask[w];
      if (key[w] != 0) key_empty = false;
    }

    // Every set of the group contains the key, so x | y = x | (y & ~key), and
    // the size of y & ~key is exactly what the union adds to x.
    reduced.bits = b.bits;
    if (!key_empty) {
      for (std::size_t i = 0; i < reduced.bits.size(); ++i) {
        reduced.bits[i] &= ~key[i % static_cast<std::size_t>(words)];
      }
      // A reduced y that contains another reduced y can only give supersets.
      const std::vector<std::int32_t> keep = minimal_sets(reduced);
      BitSets kept{words, {}};
      kept.bits.reserve(keep.size() * static_cast<std::size_t>(words));
      for (std::int32_t s : keep) {
        const std::uint64_t* row = reduced.row(static_cast<std::size_t>(s));
        kept.bits.insert(kept.bits.end(), row, row + words);
      }
      reduced = std::move(kept);
    }
    cross(a, group, reduced, acc);
    poll_interrupt();
    first = last;
  }
  return kept_family(acc, minimal_sets(acc), n_events);
}

void Engine::cross(const Family& left, const std::vector<std::int32_t>& picks,
                   const BitSets& right, Family& out) {
  const std::int32_t words = out.words;
  const std::size_t n_right = right.count();
  std::vector<std::int32_t> size(n_right);
  for (std::size_t j = 0; j < n_right; ++j) size[j] = set_size(right.row(j), words);
  std::vector<std::int32_t> pos(n_right);
  std::iota(pos.begin(), pos.end(), 0);

  const bool order_limit = max_order >= 1;
  if (order_limit) {
    std::stable_sort(pos.begin(), pos.end(),
                     [&](std::int32_t x, std::int32_t y) { return size[x] < size[y]; });
  } else {
    const std::uint64_t total =
        static_cast<std::uint64_t>(picks.size()) * n_right + out.count();
    if (max_sets < total) throw TooManySets{};
    // Grow geometrically: both() calls cross once per group on the same out,
    // and reserving the exact size each time would copy out once per group.
    const std::size_t needed = total * static_cast<std::size_t>(words);
    if (out.bits.capacity() < needed) {
      out.bits.reserve(std::max(needed, 2 * out.bits.capacity()));
    }
  }

  for (std::int32_t i : picks) {
    const std::uint64_t* x = left.row(static_cast<std::size_t>(i));
    const std::int32_t room = order_limit ? max_order - set_size(x, words) : 0;
    for (std::int32_t j : pos) {
      // pos is ascending in size: no later set fits either.
      if (order_limit && size[j] > room) break;
      ++steps;
      poll_at(steps, kPollEvery1048576);
      const std::uint64_t* y = right.row(static_cast<std::size_t>(j));
      const std::size_t at = out.bits.size();
      out.bits.resize(at + static_cast<std::size_t>(words));
      std::uint64_t* u = out.bits.data() + at;
      for (std::int32_t w = 0; w < words; ++w) {
        u[w] = x[w] | y[w];
        out.support[w] |= u[w];
      }
    }
    if (order_limit && max_sets < out.count()) throw TooManySets{};
  }
}

void Engine::split(Family& p, const Family& q, Family& absorbed) const {
  // Built over the events of p: a set of q with an event that no set of p
  // holds is not stored, and could not be a subset of a set of p anyway.
  SubsetIndex index(event_counts(p), q.count());
  for (std::size_t s = 0; s < q.count(); ++s) index.add(q.row(s), q.words);
  Family keep(n_events);
  for (std::size_t s = 0; s < p.count(); ++s) {
    poll_at(s + 1, kPollEvery4096);  // after every 4096th query
    const std::uint64_t* set = p.row(s);
    if (index.has_subset_of(set, p.words)) {
      absorbed.append(set);
    } else {
      keep.append(set);
    }
  }
  p = std::move(keep);
}

std::uint64_t Engine::groups(const BitSets& sets, const std::vector<std::uint64_t>& key_mask,
                             std::vector<std::int32_t>& by_key) const {
  const std::int32_t words = sets.words;
  by_key.resize(sets.count());
  std::iota(by_key.begin(), by_key.end(), 0);
  std::stable_sort(by_key.begin(), by_key.end(), [&](std::int32_t x, std::int32_t y) {
    const std::uint64_t* sx = sets.row(static_cast<std::size_t>(x));
    const std::uint64_t* sy = sets.row(static_cast<std::size_t>(y));
    for (std::int32_t w = 0; w < words; ++w) {
      const std::uint64_t kx = key_mask[w] & sx[w];
      const std::uint64_t ky = key_mask[w] & sy[w];
      if (kx != ky) return kx < ky;
    }
    return false;
  });
  if (by_key.empty()) return 0;
  std::uint64_t n = 1;
  for (std::size_t i = 1; i < by_key.size(); ++i) {
    if (!same_key(sets.row(static_cast<std::size_t>(by_key[i - 1])),
                  sets.row(static_cast<std::size_t>(by_key[i])), key_mask)) {
      ++n;
    }
  }
  return n;
}

}  // namespace bottomup
}  // namespace bmcore
