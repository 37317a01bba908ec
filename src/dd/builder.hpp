// Bottom-up construction of the diagrams of an acyclic graph of items (the
// gates of a fault tree, the nodes of a formula) in one node table.
//
// The caller builds the items in an order where every item follows the items
// it reads, and tells the builder what it built and what it read. The builder
// holds each item's diagram while some reader is still to come, releases it
// after the last, and compacts the table by the caller's rule, renumbering
// the diagrams it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "dd/table.hpp"

namespace bmdd {

class Builder {
 public:
  // When to compact the table after an item has been built; L is the
  // table's node limit and n its node count.
  enum class Rule {
    // Whenever 2n >= L.
    kHalfFull,
    // Once n reaches a threshold T, first L / 2: then collect if 2n >= L,
    // and in either case set T to n + (L - n) / 2, n counted afterwards.
    // So after each attempt the next waits until half the room left is used.
    kThreshold,
  };

  // A builder for items 0 .. n_items - 1 over `table`, which must outlive it.
  Builder(Table& table, std::size_t n_items, Rule rule);

  // `count` more reads of `item` are to come.
  void add_uses(int item, std::int64_t count = 1) { uses_[static_cast<std::size_t>(item)] += count; }

  // The diagram held for `item`: -1 before it is built and after its last
  // read. (An item that nothing reads keeps what it was given but is not
  // renumbered by a collection.)
  int diagram(int item) const { return diagram_[static_cast<std::size_t>(item)]; }

  // Records `diagram` as the built diagram of `item`.
  void finish(int item, int diagram);

  // One read of `item` is done; the diagram is released after the last.
  void consume(int item);

  // Applies the rule after an item has been built: may collect the table
  // with the held diagrams as roots, renumbering them. Throws what the
  // table's collection throws (the interrupt hook).
  void settle();

 private:
  void collect();

  Table& table_;
  Rule rule_;
  unsigned long long threshold_;
  std::vector<int> diagram_;
  std::vector<std::int64_t> uses_;
  // Built items in the order they were built, pruned of released ones when
  // the table is collected; an item built twice stands twice.
  std::vector<int> built_;
  std::vector<int> roots_;
};

// The diagram of the disjunction of n operands, folded left to right with
// ite(acc, 1, x) from 0; child(i) gives operand i's diagram when asked.
template <typename Child>
int fold_or(Table& table, int n, Child&& child) {
  int acc = 0;
  for (int i = 0; i < n; ++i) acc = table.ite(acc, 1, child(i));
  return acc;
}

// The diagram of the conjunction of n operands, folded left to right with
// ite(acc, x, 0) from 1.
template <typename Child>
int fold_and(Table& table, int n, Child&& child) {
  int acc = 1;
  for (int i = 0; i < n; ++i) acc = table.ite(acc, child(i), 0);
  return acc;
}

}  // namespace bmdd
