// Families of event sets stored as fixed-width bit sets.
//
// Every engine works on this one representation: set s of a family occupies
// `words` consecutive 64-bit words of `bits`, and event e (from 0) belongs to
// it when bit e % 64 of word e / 64 is 1. Sets need not be distinct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BitSets {
  // Words per set; at least 1, even for a family over no events.
  std::int32_t words;
  // The sets one after another; the size is a multiple of `words`. Bits of
  // positions at or beyond the family's event count are 0.
  std::vector<std::uint64_t> bits;

  // Number of sets in the family.
  std::size_t count() const { return bits.size() / static_cast<std::size_t>(words); }
  // First word of set s. Precondition: s < count().
  const std::uint64_t* row(std::size_t s) const {
    return bits.data() + s * static_cast<std::size_t>(words);
  }
  std::uint64_t* row(std::size_t s) { return bits.data() + s * static_cast<std::size_t>(words); }
};

// Words per set for a family over `n_events` events: (n_events + 63) / 64, and
// 1 when n_events is 0 or less.
std::int32_t words_for_events(std::int64_t n_events);

// Returns one counter per bit position (words * 64 entries): entry e is the
// number of sets of `sets` that contain event e.
std::vector<std::uint64_t> event_counts(const BitSets& sets);

// The same over the first `n_words` words of every set only (n_words * 64
// entries), for callers that know the words beyond hold no events.
// Precondition: n_words <= sets.words.
std::vector<std::uint64_t> event_counts(const BitSets& sets, std::size_t n_words);
