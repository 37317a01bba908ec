// Bottom-up construction of the diagrams of an acyclic graph of items (the
// gates of a fault tree, the nodes of a formula) in one node table.
//
// The caller builds the items in an order where every item follows the items
// it reads, and tells the builder what it built and what it read. The builder
// holds each item's diagram while some reader is still to come, releases it
// after the last, and compacts the table by the caller's rule, renumbering
// the diagrams it holds.
//
// Diagrams are canonical: however often the table is compacted, each item's
// diagram is the same function made of the same nodes; only ids and time
// change. Nor does collecting early make a build fail that the rule alone
// lets finish: every node made while an item is built lies in the diagram of
// one of the if-then-else results computed for it, which a table not
// collected meanwhile keeps. So if building an item meets the node limit on
// a table that held nothing but the held diagrams, a table that held more at
// that point meets it too. make() therefore collects and builds the item
// once more when the table held anything else; only a build that started
// from the held diagrams alone fails for good.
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

  // Early collection, before the rule asks for it: while the held diagrams
  // are few, the table is collected whenever it has grown to twice the size
  // the last collection left, and at least to `floor` nodes, so that it
  // stays small enough for the caches; once a collection leaves more than
  // `cap` nodes only the rule collects (until one leaves fewer again).
  // A floor of 0 turns it off.
  struct Early {
    unsigned long long floor;
    unsigned long long cap;
  };
  static constexpr Early kNoEarly{0, 0};
  // What the engines use: 2^17 nodes with their hash slots and memo take
  // about 5 MB, which stays in the caches.
  static constexpr Early kCacheSized{32768, 131072};

  // A builder for items 0 .. n_items - 1 over `table`, which must outlive it.
  Builder(Table& table, std::size_t n_items, Rule rule, Early early = kNoEarly);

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

  // Returns what `make` returns; `make` builds one item's diagram from held
  // diagrams (read through diagram() when it runs) and returns it. When the
  // table reaches its node limit meanwhile and held more than the held
  // diagrams when `make` began, collects them and runs `make` once more;
  // otherwise TooManyNodes passes.
  template <typename Make>
  int make(Make&& make) {
    const int before = table_.size();
    try {
      return make();
    } catch (const TooManyNodes&) {
      collect();
      if (table_.size() >= before) throw;
    }
    return make();
  }

  // Applies the rule (and early collection) after an item has been built:
  // may collect the table with the held diagrams as roots, renumbering them.
  // Throws what the table's collection throws (the interrupt hook).
  void settle();

 private:
  void collect();

  Table& table_;
  Rule rule_;
  unsigned long long threshold_;
  Early early_;
  // The node count at which early collection is next due; none when 0.
  unsigned long long early_at_;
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
