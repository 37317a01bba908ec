// The direct-mapped memo shared by the node table, the minimal solutions and
// the formula store.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/direct_memo.hpp"
#include "dd/minimal.hpp"
#include "dd/table.hpp"
#include "prob/formula.hpp"

namespace {

struct Entry {
  int key = -1;
  int value = -1;
};

TEST(DirectMemo, SlotIsTheHashsLowBitsAndEntriesAreOverwritten) {
  bmcore::DirectMemo<Entry> memo(16);
  memo.at(3) = {7, 70};
  EXPECT_EQ(memo.at(3 + 16).key, 7);  // same low bits, same slot
  memo.at(19) = {8, 80};
  EXPECT_EQ(memo.at(3).key, 8);
  EXPECT_EQ(memo.at(4).key, -1);
}

TEST(DirectMemo, FollowsACountByDoublingAndEmptying) {
  bmcore::DirectMemo<Entry> memo(16);
  memo.at(5) = {1, 10};
  EXPECT_FALSE(memo.follow(16));  // not smaller than the count: kept as it is
  EXPECT_EQ(memo.at(5).key, 1);
  EXPECT_TRUE(memo.follow(17));
  EXPECT_EQ(memo.size(), 32u);
  EXPECT_EQ(memo.at(5).key, -1);  // emptied, not re-hashed
  EXPECT_TRUE(memo.follow(1000));  // one doubling per call
  EXPECT_EQ(memo.size(), 64u);
  memo.at(9) = {2, 20};
  memo.clear();
  EXPECT_EQ(memo.size(), 64u);
  EXPECT_EQ(memo.at(9).key, -1);
}

TEST(DirectMemo, FollowKeepingHandsEveryOldEntryBackAfterGrowing) {
  bmcore::DirectMemo<Entry> memo(16);
  memo.at(5) = {21, 210};  // key 21 belongs at slot 21 of 32
  memo.at(6) = {6, 60};
  int handed = 0;
  auto place = [&](const Entry& e) {
    ++handed;
    if (e.key >= 0) memo.at(static_cast<std::uint64_t>(e.key)) = e;
  };
  EXPECT_FALSE(memo.follow_keeping(16, place));
  EXPECT_EQ(handed, 0);
  EXPECT_TRUE(memo.follow_keeping(17, place));
  EXPECT_EQ(memo.size(), 32u);
  EXPECT_EQ(handed, 16);  // empty entries too
  EXPECT_EQ(memo.at(21).value, 210);
  EXPECT_EQ(memo.at(6).value, 60);
  EXPECT_EQ(memo.at(5).key, -1);
}

TEST(DirectMemo, StopsGrowingAt2To22Slots) {
  const std::size_t cap = std::size_t{1} << 22;
  bmcore::DirectMemo<Entry> memo(cap / 2);
  EXPECT_TRUE(memo.follow(cap * 4));
  EXPECT_EQ(memo.size(), cap);
  EXPECT_FALSE(memo.follow(cap * 4));
  EXPECT_EQ(memo.size(), cap);
}

// Each user keeps its own sizing rule: the ite memo and the without memo
// follow their table's node count (the without memo its own entries), the assign memo the formula's slot table.
TEST(DirectMemo, EachStoreKeepsItsSizingRule) {
  bmdd::Table t(1000000, false);
  for (int i = 0; i < 4094; ++i) t.mk(i, 0, 1);  // 4096 nodes
  EXPECT_EQ(t.cache.size(), 4096u);
  t.mk(5000, 0, 1);  // the 4097th node
  EXPECT_EQ(t.cache.size(), 8192u);

  // The without memo follows the entries it stores, not the node count.
  bmdd::Table bdd(1000000, false);
  bmdd::Table zdd(1000000, true);
  bmcore::ddsets::Minimal minimal(bdd, zdd);
  for (int i = 0; i < 5000; ++i) zdd.mk(i, 0, 1);
  EXPECT_EQ(minimal.cache.size(), 4096u);
  const int f = zdd.mk(-2, 2, 3);  // levels above those of the nodes below
  const int g = zdd.mk(-1, 0, 4);
  minimal.without(f, g);
  EXPECT_EQ(minimal.cache.size(), 4096u);
  EXPECT_GT(minimal.cache_used, 0u);

  bmcore::prob::Formula formula(10);
  EXPECT_EQ(formula.memo.size(), 1024u);
  while (formula.slots.size() < 4096) formula.intern(bmcore::prob::Op::Xor, {formula.size() - 1, 0}, 0);
  EXPECT_EQ(formula.memo.size(), 4096u);
}

}  // namespace
