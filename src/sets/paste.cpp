#include "sets/paste.hpp"

#include <algorithm>
#include <cstring>

#include "core/interrupt.hpp"

void paste(const Listing& listing, const std::vector<std::int32_t>& rank,
           const std::vector<std::string>& texts, const EmitText& emit) {
  const std::size_t m = texts.size();
  // The text of each key, as a place in one pool of bytes; keys that no
  // name has show as "". Written once, read for every set.
  std::vector<std::int64_t> name_of(m, -1);
  const std::size_t keyed = std::min(m, rank.size());
  for (std::size_t i = 0; i < keyed; ++i) {
    const std::int32_t k = rank[i];
    if (k >= 0 && static_cast<std::size_t>(k) < m) name_of[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(i);
  }
  std::string pool;
  std::vector<std::size_t> at(m + 1, 0);  // key k: pool[at[k] .. at[k + 1])
  for (std::size_t k = 0; k < m; ++k) {
    if (name_of[k] >= 0) pool += texts[static_cast<std::size_t>(name_of[k])];
    at[k + 1] = pool.size();
  }
  auto begin_of = [&at, m](std::int32_t key) {
    return key < 0 || static_cast<std::size_t>(key) >= m ? 0 : at[static_cast<std::size_t>(key)];
  };
  auto end_of = [&at, m](std::int32_t key) {
    return key < 0 || static_cast<std::size_t>(key) >= m ? 0 : at[static_cast<std::size_t>(key) + 1];
  };

  std::string text;  // reused for every set
  const std::size_t n_out = listing.output_order.size();
  for (std::size_t p = 0; p < n_out; ++p) {
    const std::uint64_t t = listing.output_order[p];
    const std::int32_t* first = listing.ranks.data() + listing.starts[t];
    const std::int32_t* last = listing.ranks.data() + listing.starts[t + 1];
    std::size_t length = first == last ? 0 : static_cast<std::size_t>(last - first) - 1;
    for (const std::int32_t* k = first; k != last; ++k) length += end_of(*k) - begin_of(*k);
    text.resize(length);
    char* out = &text[0];
    for (const std::int32_t* k = first; k != last; ++k) {
      if (k != first) *out++ = '*';
      const std::size_t b = begin_of(*k);
      const std::size_t n = end_of(*k) - b;
      std::memcpy(out, pool.data() + b, n);
      out += n;
    }
    emit(p, text);
    bmcore::poll_at(p, bmcore::kPollEvery65536);
  }
}
