/*
 * Keeps a family's rows and the union of their events in step, so overlap tests read only the
 * support words.
 */
#include "cutsets/bottomup_family.hpp"

namespace bmcore {
namespace bottomup {

Family::Family(std::int32_t n_events) : BitSets{words_for_events(n_events), {}} {
  support.assign(static_cast<std::size_t>(words), 0);
}

void Family::append(const std::uint64_t* set) {
  // The insert may reallocate bits, so set must not point into this family.
  bits.insert(bits.end(), set, set + words);
  for (std::int32_t w = 0; w < words; ++w) support[w] |= set[w];
}

void Family::append_all(const Family& other) {
  bits.insert(bits.end(), other.bits.begin(), other.bits.end());
  for (std::int32_t w = 0; w < words; ++w) support[w] |= other.support[w];
}

bool Family::holds_only_empty() const {
  // A family with no set also has zero support, but it is the constant false.
  if (bits.empty()) return false;
  for (std::uint64_t word : support) {
    if (word != 0) return false;
  }
  return true;
}

bool intersects(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  for (std::size_t w = 0; w < a.size(); ++w) {
    if ((a[w] & b[w]) != 0) return true;
  }
  return false;
}

}  // namespace bottomup
}  // namespace bmcore
