#include "dd/family_listing.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/interrupt.hpp"
#include "sets/run_order.hpp"

namespace bmcore {
namespace ddsets {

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

namespace {

// Puts the `n` runs of `size` keys at `keys` into lexicographic order, in
// place, through a work area for one size.
void sort_size(std::int32_t* keys, std::size_t n, std::size_t size, const RunPacking& packing,
               std::vector<RunItem>& items, std::vector<std::int32_t>& sorted) {
  items.resize(n);
  for (std::size_t j = 0; j < n; ++j) items[j] = {packing.chunk(keys + j * size, size, 0), j};
  sort_runs(items.data(), n, size, packing, [keys, size](std::uint64_t j) { return keys + j * size; });
  if (packing.chunks(size) == 1) {
    // One chunk holds the whole run, and the sort left it in place: unpack.
    for (std::size_t j = 0; j < n; ++j) {
      int shift = 64;
      std::int32_t* run = keys + j * size;
      for (std::size_t i = 0; i < size; ++i) {
        shift -= packing.bits;
        run[i] = static_cast<std::int32_t>(
            static_cast<std::int64_t>((items[j].chunk >> shift) & ((std::uint64_t{1} << packing.bits) - 1)) +
            packing.min_key);
      }
    }
    return;
  }
  sorted.resize(n * size);
  for (std::size_t j = 0; j < n; ++j) {
    std::copy_n(keys + items[j].run * size, size, sorted.data() + j * size);
  }
  std::copy(sorted.begin(), sorted.end(), keys);
}

}  // namespace

// The sets are written straight into their places: the counts give how many
// sets of each size there are, so each size gets its own stretch of `ranks`
// and the walk appends every set to the stretch of its size. Sorting each
// stretch in place then leaves the listing in output order.
Listing list_sets(const bmdd::Table& zdd, int root, const SizeCounts& counts,
                  long long max_size, int n_events, const std::vector<int>& event_of_level) {
  const double* by_size = counts.of(root);
  const std::size_t n_sizes = static_cast<std::size_t>(counts.length[root]);
  std::vector<std::size_t> capacity(n_sizes, 0);    // sets of each size
  std::vector<std::size_t> first_key(n_sizes + 1, 0);  // where each size's stretch starts
  std::size_t n_sets = 0;
  for (std::size_t k = 0; k < n_sizes; ++k) {
    // Anything the memory could never hold is refused before it is converted.
    if (!(by_size[k] < 1e18)) throw std::bad_alloc();
    capacity[k] = static_cast<std::size_t>(by_size[k]);
    n_sets += capacity[k];
    const double keys = static_cast<double>(first_key[k]) + by_size[k] * static_cast<double>(k);
    if (!(keys < 1e18)) throw std::bad_alloc();
    first_key[k + 1] = first_key[k] + capacity[k] * k;
  }

  Listing listing;
  std::vector<std::int32_t>& ranks = listing.ranks;
  ranks.resize(first_key[n_sizes]);
  std::vector<std::size_t> filled(n_sizes, 0);
  if (n_sizes > 0 && counts.min_size[root] <= max_size) {
    struct Frame {
      int node;
      int path_length;
      int level;
    };
    std::vector<Frame> stack{{root, 0, -1}};
    std::vector<int> path;
    std::uint64_t emitted = 0;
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
      const std::size_t size = path.size();
      if (node == 1) {
        // Counts are exact, so no size overflows its stretch; the guard
        // keeps a miscount from writing outside it.
        if (size < n_sizes && filled[size] < capacity[size]) {
          std::int32_t* run = ranks.data() + first_key[size] + filled[size] * size;
          for (std::size_t i = 0; i < size; ++i) run[i] = event_of_level[path[i]];
          std::sort(run, run + size);
          ++filled[size];
        }
        ++emitted;
        poll_at(emitted, kPollEvery65536);
        continue;
      }
      const long long room = max_size - static_cast<long long>(size);
      const int a = zdd.lo[node];
      const int b = zdd.hi[node];
      if (counts.min_size[a] <= room) stack.push_back({a, static_cast<int>(size), -1});
      if (counts.min_size[b] < room) stack.push_back({b, static_cast<int>(size), zdd.level[node]});
    }
  }

  // A miscount would leave a stretch short: close the gaps.
  std::size_t to = 0;
  for (std::size_t k = 0; k < n_sizes; ++k) {
    const std::size_t from = first_key[k];
    const std::size_t used = filled[k] * k;
    if (to != from) std::copy(ranks.begin() + from, ranks.begin() + from + used, ranks.begin() + to);
    first_key[k] = to;
    to += used;
  }
  ranks.resize(to);

  const RunPacking packing = RunPacking::for_keys(0, std::max(n_events - 1, 0));
  std::vector<RunItem> items;
  std::vector<std::int32_t> sorted;
  std::size_t listed = 0;
  for (std::size_t k = 0; k < n_sizes; ++k) listed += filled[k];
  listing.starts.resize(listed + 1);
  listing.output_order.resize(listed);
  std::size_t i = 0;
  for (std::size_t k = 0; k < n_sizes; ++k) {
    if (filled[k] >= 2 && k >= 1) sort_size(ranks.data() + first_key[k], filled[k], k, packing, items, sorted);
    for (std::size_t j = 0; j < filled[k]; ++j, ++i) {
      listing.starts[i] = first_key[k] + j * k;
      listing.output_order[i] = i;
      poll_at(i, kPollEvery65536);
    }
  }
  listing.starts[listed] = ranks.size();
  poll_interrupt();
  return listing;
}

}  // namespace ddsets
}  // namespace bmcore
