#include "sets/bit_sets.hpp"

#include "core/bits.hpp"

std::int32_t words_for_events(std::int64_t n_events) {
  if (n_events <= 0) return 1;
  return static_cast<std::int32_t>((n_events + 63) / 64);
}

std::vector<std::uint64_t> event_counts(const BitSets& sets) {
  const std::size_t words = static_cast<std::size_t>(sets.words);
  std::vector<std::uint64_t> counts(words * 64, 0);
  const std::size_t n_words = sets.bits.size();
  for (std::size_t i = 0; i < n_words; ++i) {
    std::uint64_t* base = counts.data() + (i % words) * 64;
    bmcore::for_each_bit(sets.bits[i], [base](int b) { ++base[b]; });
  }
  return counts;
}
