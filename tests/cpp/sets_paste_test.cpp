#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sets_fixtures.hpp"
#include "sets/listing.hpp"
#include "sets/paste.hpp"

namespace {

using Ints = std::vector<std::int32_t>;
using Strings = std::vector<std::string>;

// Renders through kept_order and paste, collecting the texts by position.
Strings render(const std::vector<std::vector<int>>& sets, const Ints& rank, const Strings& texts) {
  const BitSets f = family(static_cast<std::int64_t>(rank.size()), sets);
  Ints kept;
  for (std::size_t s = 0; s < sets.size(); ++s) kept.push_back(static_cast<std::int32_t>(s));
  Strings out(sets.size(), "<unset>");
  paste(kept_order(f, kept, rank), rank, texts,
        [&out](std::uint64_t p, const std::string& text) { out.at(p) = text; });
  return out;
}

TEST(Paste, NamesJoinedInKeyOrder) {
  struct Case {
    const char* what;
    std::vector<std::vector<int>> sets;
    Ints rank;
    Strings texts;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"identity", {{0, 2}, {1}}, {0, 1, 2}, {"A", "B", "C"}, {"B", "A*C"}},
      {"rank reverses the events", {{0, 1}}, {2, 0, 1}, {"A", "B", "C"}, {"B*A"}},
      {"empty name", {{0, 1, 2}}, {0, 1, 2}, {"A", "", "C"}, {"A**C"}},
      {"empty set", {{}, {1}}, {0, 1}, {"A", "B"}, {"", "B"}},
      {"no sets", {}, {0, 1}, {"A", "B"}, {}},
      {"multibyte names", {{0, 1}}, {0, 1}, {"\xC3\xA9t\xC3\xA9", "\xE2\x88\x85"},
       {"\xC3\xA9t\xC3\xA9*\xE2\x88\x85"}},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.sets, c.rank, c.texts), c.expected) << c.what;
}

// Keys that name no text must neither read out of bounds nor borrow a name.
TEST(Paste, KeysWithoutANameShowEmpty) {
  Listing l;
  l.ranks = {-1, 0, 5, 1, 2};
  l.starts = {0, 3, 5};
  l.output_order = {1, 0};
  Strings out(2);
  auto keep = [&out](std::uint64_t p, const std::string& text) { out.at(p) = text; };

  paste(l, Ints{1, 2, 0}, {"A", "B", "C"}, keep);
  EXPECT_EQ(out, (Strings{"A*B", "*C*"}));
  // Shared keys: the later name wins; key 0 belongs to nobody.
  paste(l, Ints{1, 1, 2}, {"A", "B", "C"}, keep);
  EXPECT_EQ(out, (Strings{"B*C", "**"}));
  // A rank shorter than the names leaves the rest without keys.
  paste(l, Ints{2}, {"A", "B", "C"}, keep);
  EXPECT_EQ(out, (Strings{"*A", "**"}));
}

}  // namespace
