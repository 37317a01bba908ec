#include "sets/paste.hpp"

#include <algorithm>

#include "core/interrupt.hpp"

void paste(const Listing& listing, const std::vector<std::int32_t>& rank,
           const std::vector<std::string>& texts, const EmitText& emit) {
  const std::size_t m = texts.size();
  // Name position per key; -1 for keys that no name has.
  std::vector<std::int64_t> name_of(m, -1);
  const std::size_t keyed = std::min(m, rank.size());
  for (std::size_t i = 0; i < keyed; ++i) {
    const std::int32_t k = rank[i];
    if (k >= 0 && static_cast<std::size_t>(k) < m) name_of[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(i);
  }
  const std::string unnamed;
  auto text_of = [&](std::int32_t key) -> const std::string& {
    if (key < 0 || static_cast<std::size_t>(key) >= m) return unnamed;
    const std::int64_t i = name_of[static_cast<std::size_t>(key)];
    return i < 0 ? unnamed : texts[static_cast<std::size_t>(i)];
  };

  std::string text;  // reused for every set
  const std::size_t n_out = listing.output_order.size();
  for (std::size_t p = 0; p < n_out; ++p) {
    const std::uint64_t t = listing.output_order[p];
    text.clear();
    for (std::uint64_t k = listing.starts[t]; k < listing.starts[t + 1]; ++k) {
      if (k != listing.starts[t]) text += '*';
      text += text_of(listing.ranks[k]);
    }
    emit(p, text);
    bmcore::poll_at(p, bmcore::kPollEvery65536);
  }
}
