/*
 * Adapts paste_each to a std::function, copying each text into one string reused for every set.
 */
#include "sets/paste.hpp"

void paste(const Listing& listing, const std::vector<std::int32_t>& rank,
           const std::vector<std::string>& texts, const EmitText& emit) {
  std::string text;
  paste_each(listing, rank, texts, [&emit, &text](std::uint64_t p, const char* bytes, std::size_t length) {
    text.assign(bytes, length);
    emit(p, text);
  });
}
