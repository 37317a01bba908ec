// Rendering of listed sets as text: event names joined by "*".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/interrupt.hpp"
#include "sets/listing.hpp"

// Receives (output position, text) for every listed set.
using EmitText = std::function<void(std::uint64_t, const std::string&)>;

// Writes every listed set of `listing`, in output order, as the texts of its
// keys joined by "*" (an empty set gives ""), and hands text p to emit(p, text).
// Key k is shown as texts[i] for the name position i with rank[i] == k; when
// several names share a key the last one wins, and a key that no name has
// (outside 0 .. texts.size() - 1, or not hit by `rank`) is shown as "".
// Names beyond the end of `rank` have no key.
// Polls the interrupt hook after every 65536th set; throws whatever the hook
// or `emit` throws.
void paste(const Listing& listing, const std::vector<std::int32_t>& rank,
           const std::vector<std::string>& texts, const EmitText& emit);

// As paste, text p handed to emit(p, bytes, length) as a view into one buffer
// that the next set overwrites. The call is made directly (no std::function),
// which matters when millions of sets are written.
template <typename Emit>
void paste_each(const Listing& listing, const std::vector<std::int32_t>& rank,
                const std::vector<std::string>& texts, Emit&& emit) {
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

  std::vector<char> text(64);  // reused for every set, grown as needed
  const std::size_t n_out = listing.output_order.size();
  for (std::size_t p = 0; p < n_out; ++p) {
    const std::uint64_t t = listing.output_order[p];
    const std::int32_t* first = listing.ranks.data() + listing.starts[t];
    const std::int32_t* last = listing.ranks.data() + listing.starts[t + 1];
    std::size_t length = first == last ? 0 : static_cast<std::size_t>(last - first) - 1;
    for (const std::int32_t* k = first; k != last; ++k) length += end_of(*k) - begin_of(*k);
    if (length > text.size()) text.resize(std::max(length, 2 * text.size()));
    char* out = text.data();
    for (const std::int32_t* k = first; k != last; ++k) {
      if (k != first) *out++ = '*';
      const std::size_t b = begin_of(*k);
      const std::size_t n = end_of(*k) - b;
      std::memcpy(out, pool.data() + b, n);
      out += n;
    }
    emit(p, static_cast<const char*>(text.data()), length);
    bmcore::poll_at(p, bmcore::kPollEvery65536);
  }
}
