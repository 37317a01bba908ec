/*
 * Sizes bit-set rows and tallies, bit by bit, how many sets hold each event; the shorter
 * event_counts forwards to the one that takes a word count.
 */
#include "sets/bit_sets.hpp"

#include "core/bits.hpp"

std::int32_t words_for_events(std::int64_t n_events) {
  if (n_events <= 0) return 1;
  // Rounds up: 64 events give 127 / 64 = 1 word, 65 give 128 / 64 = 2.
  return static_cast<std::int32_t>((n_events + 63) / 64);
}

std::vector<std::uint64_t> event_counts(const BitSets& sets) {
  return event_counts(sets, static_cast<std::size_t>(sets.words));
}

std::vector<std::uint64_t> event_counts(const BitSets& sets, std::size_t n_words) {
  std::vector<std::uint64_t> counts(n_words * 64, 0);
  const std::size_t n = sets.count();
  for (std::size_t s = 0; s < n; ++s) {
    const std::uint64_t* row = sets.row(s);
    for (std::size_t w = 0; w < n_words; ++w) {
      std::uint64_t* base = counts.data() + w * 64;
      bmcore::for_each_bit(row[w], [base](int b) { ++base[b]; });
    }
  }
  return counts;
}
