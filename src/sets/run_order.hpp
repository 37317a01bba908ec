// Lexicographic order of runs of integer keys, by packed keys.
//
// Runs of one length compare key by key. Packed into 64-bit chunks, several
// keys at a time and the first key in the highest bits, runs compare as
// plain unsigned numbers: sorting (chunk, run) pairs touches two words per
// run instead of chasing every run's keys, and only runs whose first chunks
// are equal need their next chunk, and so on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// How keys are packed: each key minus `min_key` in `bits` bits, `per_chunk`
// keys to a 64-bit chunk, the first one highest.
struct RunPacking {
  std::int64_t min_key;
  int bits;
  int per_chunk;

  // Packing for keys from min_key to max_key (min_key <= max_key).
  static RunPacking for_keys(std::int64_t min_key, std::int64_t max_key);

  // Chunk `level` of a run of `length` keys (keys level·per_chunk onwards;
  // missing keys count as 0). Keys must lie within the packing's range.
  std::uint64_t chunk(const std::int32_t* run, std::size_t length, std::size_t level) const {
    std::uint64_t c = 0;
    const std::size_t from = level * static_cast<std::size_t>(per_chunk);
    const std::size_t to = std::min(length, from + static_cast<std::size_t>(per_chunk));
    int shift = 64;
    for (std::size_t j = from; j < to; ++j) {
      shift -= bits;
      c |= static_cast<std::uint64_t>(run[j] - min_key) << shift;
    }
    return c;
  }

  // Number of chunks a run of `length` keys takes (0 for the empty run).
  std::size_t chunks(std::size_t length) const {
    return (length + static_cast<std::size_t>(per_chunk) - 1) / static_cast<std::size_t>(per_chunk);
  }
};

// A run to order: its first chunk, then its number.
struct RunItem {
  std::uint64_t chunk;
  std::uint64_t run;
};

// Sorts `items`, runs of one `length` whose `chunk` holds chunk 0, so that
// their runs come in ascending lexicographic order; run_of(run) gives a
// pointer to the run's keys. Equal runs end up side by side, in any order.
// The chunks of `items` are overwritten.
template <typename RunOf>
void sort_runs(RunItem* items, std::size_t n, std::size_t length, const RunPacking& packing,
               RunOf&& run_of) {
  struct Range {
    std::size_t begin, end, level;
  };
  auto by_chunk = [](const RunItem& a, const RunItem& b) { return a.chunk < b.chunk; };
  const std::size_t levels = packing.chunks(length);
  std::vector<Range> todo{{0, n, 0}};
  while (!todo.empty()) {
    const Range r = todo.back();
    todo.pop_back();
    if (r.level > 0) {
      for (std::size_t i = r.begin; i < r.end; ++i) {
        items[i].chunk = packing.chunk(run_of(items[i].run), length, r.level);
      }
    }
    std::sort(items + r.begin, items + r.end, by_chunk);
    if (r.level + 1 >= levels) continue;
    // Runs that agree on this chunk are told apart by the next.
    for (std::size_t i = r.begin; i < r.end;) {
      std::size_t j = i + 1;
      while (j < r.end && items[j].chunk == items[i].chunk) ++j;
      if (j - i > 1) todo.push_back({i, j, r.level + 1});
      i = j;
    }
  }
}
