/*
 * Checks the expansion of AND/OR trees into cut sets, both the sets and the order in which they
 * come out. A tree is built gate by gate into flat columns, viewed through raw pointers, tested
 * for problems and then expanded. Malformed trees stop at the problem test, which reports by text:
 * an empty string means the tree can be expanded.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cutsets/mocus.hpp"

namespace {

using Sets = std::vector<std::vector<int>>;

// A tree written as columns, kept alive for the MocusTree view.
struct Tree {
  std::vector<int> id, type, child, begin, end;

  // The children of a gate take the half-open range from begin to end in the shared child column,
  // so a gate without children has begin equal to end.
  void gate(int gate_id, int gate_type, std::vector<int> children) {
    id.push_back(gate_id);
    type.push_back(gate_type);
    begin.push_back(static_cast<int>(child.size()));
    child.insert(child.end(), children.begin(), children.end());
    end.push_back(static_cast<int>(child.size()));
  }
  // The view points into the vectors: adding a gate afterwards may reallocate them and leave it
  // dangling.
  bmcore::MocusTree view() const {
    return {id.data(), type.data(), child.data(), begin.data(), end.data(),
            static_cast<int>(id.size()), static_cast<int>(child.size())};
  }
};

constexpr int kAnd = 0;
constexpr int kOr = 1;

Sets expand(const Tree& t, int top) {
  EXPECT_EQ(bmcore::mocus_problem(t.view(), top), "");
  return bmcore::mocus(t.view(), top, nullptr);
}

TEST(Mocus, SmallTreesInFinishingOrder) {
  Tree and_gate;
  and_gate.gate(100, kAnd, {1, 2});
  EXPECT_EQ(expand(and_gate, 100), (Sets{{1, 2}}));

  Tree or_gate;
  or_gate.gate(100, kOr, {1, 2});
  EXPECT_EQ(expand(or_gate, 100), (Sets{{1}, {2}}));

  // [3] is finished while the AND gate still waits in the queue.
  Tree mixed;
  mixed.gate(100, kOr, {101, 3});
  mixed.gate(101, kAnd, {1, 2});
  EXPECT_EQ(expand(mixed, 100), (Sets{{3}, {1, 2}}));

  // Not minimised: [1, 3] and [2, 1] stay.
  Tree product;
  product.gate(100, kAnd, {101, 102});
  product.gate(101, kOr, {1, 2});
  product.gate(102, kOr, {1, 3});
  // The pairing 1 with 1 collapses to {1}, while {2, 1} keeps its order of expansion and is not
  // sorted.
  EXPECT_EQ(expand(product, 100), (Sets{{1}, {1, 3}, {2, 1}, {2, 3}}));

  Tree repeated;
  repeated.gate(100, kAnd, {1, 1});
  EXPECT_EQ(expand(repeated, 100), (Sets{{1}}));
}

TEST(Mocus, EmptyGatesAndEventTop) {
  Tree empty_and;
  empty_and.gate(100, kAnd, {});
  // An AND of nothing holds without any event, hence one empty set; an OR of nothing gives no set.
  EXPECT_EQ(expand(empty_and, 100), (Sets{{}}));

  Tree empty_or;
  empty_or.gate(100, kOr, {});
  EXPECT_EQ(expand(empty_or, 100), Sets{});

  Tree any;
  any.gate(100, kOr, {1});
  // No gate has the identifier 7, so it counts as an event.
  EXPECT_EQ(expand(any, 7), (Sets{{7}}));
}

TEST(Mocus, RepeatedIdentifierUsesLastPosition) {
  Tree t;
  t.gate(100, kAnd, {1, 2});
  t.gate(100, kOr, {3, 4});
  EXPECT_EQ(expand(t, 100), (Sets{{3}, {4}}));
}

TEST(Mocus, ProblemsAreFoundBeforeExpanding) {
  Tree self;
  self.gate(100, kOr, {1, 100});
  EXPECT_NE(bmcore::mocus_problem(self.view(), 100).find("gate 100 is its own input"),
            std::string::npos);

  Tree loop;
  loop.gate(100, kAnd, {101});
  loop.gate(101, kOr, {2, 102});
  loop.gate(102, kAnd, {100});
  EXPECT_NE(bmcore::mocus_problem(loop.view(), 100).find("cycle"), std::string::npos);

  // A gate shared by two parents is no cycle.
  Tree shared;
  shared.gate(100, kAnd, {101, 101});
  shared.gate(101, kOr, {1, 2});
  EXPECT_EQ(bmcore::mocus_problem(shared.view(), 100), "");

  Tree outside;
  outside.gate(100, kOr, {1, 2});
  outside.end[0] = 5;
  EXPECT_NE(bmcore::mocus_problem(outside.view(), 100).find("outside child_id"),
            std::string::npos);
  // Put back the valid end, so that the negative begin is the only fault left.
  outside.end[0] = 2;
  outside.begin[0] = -1;
  EXPECT_NE(bmcore::mocus_problem(outside.view(), 100), "");
}

}  // namespace
