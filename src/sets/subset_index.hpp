// Answers "is some stored set a subset of this set?" without scanning them all.
//
// Events are renumbered by rarity (positions: ascending occurrence count, ties
// by event number). A stored set of two or more elements is filed under the
// pair of its two rarest events; one-element sets and the empty set live in
// flags. A query probes only the pairs that it contains itself, so answers are
// exact.
#pragma once

#include <cstdint>
#include <vector>

class SubsetIndex {
 public:
  // `occurrences` holds, for every event (from 0), how many sets of the family
  // contain it (as event_counts returns it); events counted 0 get no position.
  // `size_hint` is the number of sets callers expect to add; it sizes the
  // bucket array (a power of two, at least 16, at most about n_positions^2).
  SubsetIndex(const std::vector<std::uint64_t>& occurrences, std::uint64_t size_hint);

  // Stores the set given by the `n_words` words at `set` (event numbering of
  // `occurrences`). A set holding an event without position is not stored.
  // Duplicates are stored again. Precondition: `set` holds no event at or
  // beyond occurrences.size().
  void add(const std::uint64_t* set, std::int32_t n_words);

  // True when some set added so far is a subset of `set` (equal counts).
  // Same precondition as add. Changes only the work areas.
  bool has_subset_of(const std::uint64_t* set, std::int32_t n_words);

  // The state is open for inspection; callers must not change it.
  std::vector<std::int32_t> position;  // per event: its position, or -1
  std::int32_t words;                  // words per remapped set
  std::int64_t n_positions;            // events with a position
  std::uint64_t mask;                  // bucket count - 1
  bool has_empty;                      // the empty set was added
  std::vector<std::uint64_t> stored;   // remapped sets of 2+ elements, `words` each
  std::vector<std::uint64_t> singles;  // bit p: {p} was added
  std::vector<std::uint64_t> leads;    // bit p: p is the lowest position of a stored set
  std::vector<std::uint64_t> scratch;  // work area: the remapped set at hand
  std::vector<std::int32_t> buckets;   // newest stored id per bucket, or -1
  std::vector<std::int32_t> next;      // per stored id: next older id in its bucket, or -1
  std::vector<std::int32_t> members;   // work area: positions of the query, ascending

 private:
  // Fills `scratch` with the positions of `set`; returns false as soon as an
  // event without position is met when `stop_at_unknown`, else skips it.
  bool remap(const std::uint64_t* set, std::int32_t n_words, bool stop_at_unknown);
  std::uint64_t pair_key(std::int64_t a, std::int64_t b) const {
    return static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(n_positions) +
           static_cast<std::uint64_t>(b);
  }
  std::uint64_t bucket_of(std::uint64_t key) const { return (key ^ (key >> 17)) & mask; }
};
