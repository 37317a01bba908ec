// Disjunction up to the same minimal solutions.
//
// The minimal solutions of an ordinary diagram (ddsets::Minimal) are the
// minimal sets of variables whose truth, with every other variable false,
// makes the function true; two functions with the same minimal solutions
// have the same monotone closure, and the closure of a disjunction is the
// disjunction of the closures. So where only the minimal solutions of an OR
// gate are wanted, its diagram need not be the exact disjunction: for a node
// (v, a0, a1) and a diagram b that does not test v,
//   ite(v, a1, a0 or b)
// has the minimal solutions of ite(v, a1, a0) or b, since a set holding v
// that contains a solution of b already contains one without v. Joining in
// this way never pushes b into the 1-branches of a, which is where exact
// disjunctions of nested branches grow.
//
// Conjunction keeps this property only between operands over disjoint
// variables (a minimal solution of the conjunction is then the union of one
// of each); the caller decides where joined diagrams may be used.
#pragma once

#include <cstdint>
#include <vector>

#include "core/direct_memo.hpp"
#include "dd/table.hpp"

namespace bmdd {

class Join {
 public:
  // Joins diagrams of `table` (ordinary mode), which must outlive this.
  explicit Join(Table& table);

  // A diagram with the minimal solutions of a or b (made of nodes of the
  // table). Throws what Table::mk throws. Remembered results are forgotten
  // when the table has been collected since the last call.
  int join(int a, int b);

 private:
  struct Entry {
    int a = -1;
    int b = -1;
    int r = -1;
  };
  struct Frame {
    int a, b;
    int v;
    int lo_a, lo_b, hi_a, hi_b;  // the operands of the two branches
    int r0;
    int stage;
  };

  // Settles join(a, b) without descending when the operands or the memo
  // allow it (a and b ordered, a < b).
  bool shortcut(int& a, int& b, int& result) const;
  void remember(int a, int b, int r);

  Table& table_;
  bmcore::DirectMemo<Entry> memo_;
  std::uint64_t renumberings_ = 0;  // the table's count when memo_ was filled
  std::vector<Frame> stack_;
};

}  // namespace bmdd
