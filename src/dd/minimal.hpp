// Minimal solutions of an ordinary diagram, as a zero-suppressed diagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dd/table.hpp"

namespace bmcore {
namespace ddsets {

// Turns functions held in `bdd` into the families of their minimal
// solutions, built in `zdd`: the minimal sets of levels whose truth, every
// other level false, makes the function true. For a node (L, a, b) they are
// those of a, and L with each of b's that holds none of a's, whether or not
// the function is monotone. Both tables must outlive this object, `bdd` must
// not change while it is in use, and `zdd` must be in zero-suppressed mode.
class Minimal {
 public:
  Minimal(const bmdd::Table& bdd, bmdd::Table& zdd);

  // The id, in zdd, of the minimal solutions (as sets of levels) of the
  // diagram f of bdd. Throws bmdd::TooManyNodes when zdd is full and what the
  // interrupt hook throws.
  int minimal(int f);

  // The sets of minimal(f) with at most max_size elements, built without
  // the longer ones: a set's minimality depends only on smaller sets, so the
  // 1-side of a node needs the minimal solutions of at most max_size - 1
  // elements, its 0-side those of at most max_size. Remembers one result per
  // node and bound. Precondition: 0 <= max_size, (max_size + 1) times the
  // node count of bdd fits in memory. Throws as minimal() does.
  int minimal_up_to(int f, int max_size);

  // For two families f and g of zdd: the sets of f that contain no set of g.
  // Throws as minimal() does; polls the hook every 65536 memo misses.
  int without(int f, int g);

  const bmdd::Table& bdd;
  bmdd::Table& zdd;
  std::vector<int> memo;  // per node of bdd: its minimal(), -1 while unknown

  // One remembered without() call: operands and result, all -1 when empty.
  struct WithoutEntry {
    int f = -1;
    int g = -1;
    int r = -1;
  };
  // The memo of without(): open addressing that keeps every entry and doubles
  // while at most half full, up to max_slots (which follows zdd's node
  // limit); only a full-size memo overwrites. An overwriting memo smaller than
  // the number of operand pairs repeats whole sub-computations, at a cost
  // exponential in the number of levels (as for a vote gate of k inputs out
  // of 2k).
  std::vector<WithoutEntry> cache;
  std::size_t cache_used = 0;
  std::size_t max_slots;
  std::uint64_t op_count = 0;  // without() evaluations that missed the memo

 private:
  struct MinimalFrame {
    int f;
    int stage;
    int m0;
    int room = 0;  // minimal_up_to: the largest set size still wanted
  };
  struct WithoutFrame {
    int f, g;
    int relation;  // how the top levels of f and g compare
    int stage;
    int w0;
  };

  bool without_shortcut(int f, int g, int& result);
  void remember(int f, int g, int r);
  void grow_cache();
  // Sizes of the smallest and largest set of every family of zdd, kept up to
  // date for nodes made since the last call.
  void update_sizes();
  void push_without(int f, int g);
  static std::uint64_t memo_hash(int f, int g);

  // Explicit stacks: the depth of both recursions follows the number of
  // levels, which the input decides.
  std::vector<MinimalFrame> minimal_stack_;
  std::vector<WithoutFrame> without_stack_;
  std::vector<int> bounded_memo_;  // minimal_up_to: node f, bound k at f * (bound + 1) + k
  std::vector<int> min_size_;
  std::vector<int> max_size_;
};

}  // namespace ddsets
}  // namespace bmcore
