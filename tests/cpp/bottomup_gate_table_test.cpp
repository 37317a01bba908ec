/*
 * Checks that a gate table is validated before use, and that the first problem found is reported
 * in exact words. Each table starts as the sound two-gate tree from small_tree, is altered in its
 * columns, and goes through Columns::problem, where an empty string means no problem. A last test
 * pins the texts of the status codes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "cutsets/gate_table_check.hpp"

namespace {

// The columns of a gate table, kept alive for the view.
struct Columns {
  // The children of gate g are entries begin[g] up to but excluding end[g] of child; is_gate tells
  // whether such an entry is a gate row or an event number.
  std::vector<int> type, child, is_gate, begin, end, order;
  int n_events = 0;

  // The view points into these vectors, so it is valid only while this object lives and its
  // columns are not resized.
  bmcore::GateTable view() const {
    return {type.data(),  static_cast<int>(type.size()),
            child.data(), is_gate.data(),
            begin.data(), end.data(),
            order.data(), static_cast<int>(order.size()),
            n_events};
  }
  std::string problem() const {
    // The view carries lengths for type and order only. The other four are passed beside it, so a
    // column of the wrong length can be noticed before it is indexed.
    return bmcore::gate_table_problem(
        view(), {static_cast<std::int64_t>(child.size()),
                 static_cast<std::int64_t>(is_gate.size()),
                 static_cast<std::int64_t>(begin.size()), static_cast<std::int64_t>(end.size())});
  }
};

// Gate 0 = OR(e0, e1); gate 1 = AND(gate 0, e2), the top.
Columns small_tree() {
  Columns c;
  c.type = {1, 2};
  c.child = {0, 1, 0, 2};
  // Only entry 2 is a gate, so its child value 0 means gate row 0, while the 0 in entry 0 means
  // event 0.
  c.is_gate = {0, 0, 1, 0};
  c.begin = {0, 2};
  c.end = {2, 4};
  c.order = {0, 1};
  c.n_events = 3;
  return c;
}

TEST(GateTableCheck, SoundTablesPass) {
  EXPECT_EQ(small_tree().problem(), "");
  // Gates outside order are never read, whatever their columns hold; a gate
  // may be listed twice, and an empty child range is legal.
  Columns c = small_tree();
  c.type.push_back(1);
  c.begin.push_back(-7);
  c.end.push_back(99);
  c.order = {0, 0, 1};
  EXPECT_EQ(c.problem(), "");
  // Begin and end both equal the length of child, the furthest position at which an empty range is
  // still accepted.
  c.begin[0] = c.end[0] = 4;
  EXPECT_EQ(c.problem(), "");
}

TEST(GateTableCheck, FirstProblemIsNamed) {
  struct Case {
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*spoil)(Columns&);
    const char* expected;
  };
  // The cases cover column lengths, the order list, child ranges, child references and the
  // sequence of gates. A cycle needs no rule of its own: whichever of its gates is listed first
  // precedes one of its children, and a gate that is its own child fails the same way.
  const Case cases[] = {
      {[](Columns& c) { c.end.pop_back(); },
       "child_begin and child_end must have one entry per gate row (type has 2 entries, "
       "child_begin 2, child_end 1)"},
      {[](Columns& c) { c.is_gate.push_back(0); },
       "child_is_gate must have one entry per child entry (child has 4 entries, "
       "child_is_gate 5)"},
      {[](Columns& c) { c.order.clear(); }, "order is empty; its last entry must be the top gate"},
      {[](Columns& c) { c.order[1] = 2; },
       "order position 1 holds 2, which is not a gate row (there are 2 gate rows, numbered "
       "from 0)"},
      {[](Columns& c) { c.order[0] = INT_MIN; },
       "order position 0 holds -2147483648, which is not a gate row (there are 2 gate rows, "
       "numbered from 0)"},
      {[](Columns& c) { c.end[1] = 5; },
       "the child entries of gate row 1 (child_begin 2, child_end 5) are not a range within "
       "child, which has 4 entries"},
      {[](Columns& c) { c.begin[0] = -1; },
       "the child entries of gate row 0 (child_begin -1, child_end 2) are not a range within "
       "child, which has 4 entries"},
      {[](Columns& c) { c.begin[1] = 3, c.end[1] = 2; },
       "the child entries of gate row 1 (child_begin 3, child_end 2) are not a range within "
       "child, which has 4 entries"},
      {[](Columns& c) { c.is_gate[3] = INT_MIN; },
       "child_is_gate is NA at child entry 3 (a child of gate row 1)"},
      {[](Columns& c) { c.child[2] = 2; },
       "child entry 2 of gate row 1 names gate row 2, which does not exist (there are 2 gate "
       "rows)"},
      {[](Columns& c) { c.child[3] = 3; },
       "child entry 3 of gate row 1 names event 3, which does not exist (there are 3 events)"},
      {[](Columns& c) { c.child[0] = -1; },
       "child entry 0 of gate row 0 names event -1, which does not exist (there are 3 events)"},
      {[](Columns& c) { c.order = {1, 0}; },
       "gate row 1 comes in order (position 0) before its child gate row 0; every gate must "
       "follow its gate children, so the gates may not form a cycle"},
      // A cycle: gate 0 also takes gate 1 as a child.
      {[](Columns& c) { c.child[1] = 1, c.is_gate[1] = 1; },
       "gate row 0 comes in order (position 0) before its child gate row 1; every gate must "
       "follow its gate children, so the gates may not form a cycle"},
      // A gate that is its own child.
      {[](Columns& c) { c.child[0] = 0, c.is_gate[0] = 1; },
       "gate row 0 comes in order (position 0) before its child gate row 0; every gate must "
       "follow its gate children, so the gates may not form a cycle"},
  };
  for (const Case& k : cases) {
    // Every case spoils a fresh tree, so damage from one cannot mask or cause the message of the
    // next.
    Columns c = small_tree();
    k.spoil(c);
    EXPECT_EQ(c.problem(), k.expected);
  }
}

TEST(Status, TextsOfTheCodes) {
  // STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
  EXPECT_STREQ(bmcore::status_text(0), "ok");
  EXPECT_STREQ(bmcore::status_text(1), "too many sets");
  EXPECT_STREQ(bmcore::status_text(2), "too many nodes");
  EXPECT_STREQ(bmcore::status_text(3), "too many splits");
  EXPECT_STREQ(bmcore::status_text(4), "not a formula");
  // A negative code gets the same text as code 4 instead of failing.
  EXPECT_STREQ(bmcore::status_text(-1), "not a formula");
}

}  // namespace
