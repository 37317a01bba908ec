// Rendering of listed sets as text: event names joined by "*".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
