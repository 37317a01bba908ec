// Node table of reduced ordered decision diagrams.
//
// One table holds the nodes of many diagrams over integer levels (a smaller
// level lies nearer the root), keeps every node unique through a hash table
// and memoises if-then-else. Node 0 is the false terminal and node 1 the true
// terminal; every other node gets the next id when it is created, so children
// always have smaller ids than their parents.
//
// In the ordinary mode a node (L, a, b) is the function "b if variable L else
// a", and a node with equal children is never stored. In the zero-suppressed
// mode it is the family a ∪ { S ∪ {L} : S ∈ b }, terminal 0 is the empty
// family and terminal 1 the family of the empty set, and a node whose 1-child
// is 0 is never stored.
#pragma once

#include <cstdint>
#include <vector>

#include "core/direct_memo.hpp"

namespace bmdd {

// Thrown by Table::mk when a new node is needed and the table is full.
struct TooManyNodes {};

class Table {
 public:
  // Level of both terminals: below every variable.
  static constexpr int kTerminalLevel = 2147483647;

  // An empty table (just the two terminals) that may hold up to `max_nodes`
  // nodes, terminals included. `zero_suppressed` picks the reduction rule.
  Table(unsigned long long max_nodes, bool zero_suppressed);

  // The node (level, lo, hi) after the reduction rule: an existing node when
  // there is one, otherwise a new one. lo and hi must be ids of this table.
  // Throws TooManyNodes when a new node is needed and the table already holds
  // max_nodes nodes (the table is unchanged then); may throw whatever the
  // interrupt hook throws.
  int mk(int level, int lo, int hi);

  // If-then-else on ordinary diagrams: (f and g) or (not f and h).
  // f or g is ite(f, 1, g), f and g is ite(f, g, 0), not f is ite(f, 0, 1).
  // Only for tables in ordinary mode; operands must be ids of this table.
  // Throws what mk throws; the table stays consistent after TooManyNodes.
  int ite(int f, int g, int h);

  // Sets `marks` to one byte per node: 1 for every non-terminal node that
  // some root reaches, 0 otherwise. Roots must be ids of this table.
  // Does not change the table; may throw whatever the interrupt hook throws.
  void mark(const std::vector<int>& roots, std::vector<char>& marks) const;

  // Removes every node that no root reaches and renumbers the survivors
  // compactly, keeping their relative order; rewrites `roots` with the new
  // ids and returns the number of nodes removed. Ids held elsewhere are
  // meaningless afterwards unless nothing was removed (`renumberings` tells
  // holders of ids). After an interrupt thrown from here the table must only
  // be destroyed.
  std::uint64_t collect(std::vector<int>& roots);

  // Number of nodes, terminals included.
  int size() const { return static_cast<int>(level.size()); }

  bool zero_suppressed;
  unsigned long long max_nodes;
  // mk calls that got past the reduction rule; drives the interrupt polls.
  std::uint64_t op_count = 0;
  // Collections that removed nodes, and so changed ids.
  std::uint64_t renumberings = 0;
  std::vector<int> level;
  std::vector<int> lo;
  std::vector<int> hi;
  // Open-addressing slots holding node ids, -1 when empty; at most half full.
  std::vector<int> unique;

  // One remembered ite call: operands and result, all -1 when empty.
  struct IteEntry {
    int f = -1;
    int g = -1;
    int h = -1;
    int r = -1;
  };
  // The memo of ite; its size follows the node count up to 2^22 slots.
  bmcore::DirectMemo<IteEntry> cache;

 private:
  struct IteFrame {
    int f, g, h;
    int v;
    int r0;
    int stage;
  };

  // Settles ite(f, g, h) from its operands alone when they allow it:
  // returns true with the answer in `result`. Otherwise returns false with
  // the operands normalised (f for g gives 1, f for h gives 0).
  static bool ite_settled(int& f, int& g, int& h, int& result);
  // The same, or from the memo when it knows the normalised call.
  bool ite_shortcut(int& f, int& g, int& h, int& result) const;
  void insert_unique(int id);
  void grow_unique();

  // The explicit stack of ite: the depth follows the number of levels, which
  // the input decides, so it must not live on the call stack.
  std::vector<IteFrame> ite_stack_;
};

}  // namespace bmdd
