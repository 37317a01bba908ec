// A Boolean structure function as a hash-consed graph of nodes.
//
// Every node goes through one table, so equal nodes (same operator, parameter
// and operand list) are the same id and structural equality is integer
// equality. Ids are handed out in creation order, operands before the gate:
// node 0 is false, node 1 is true. The normalising constructors keep nodes in
// a simplified form (constants folded, duplicates and complementary pairs
// removed, nested operators of one kind flattened, literals propagated into
// sibling operands, absorption), which the engines rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <vector>

#include "core/direct_memo.hpp"
#include "prob/op.hpp"

namespace bmcore {
namespace prob {

// Thrown by assign when restrictions nest too deeply (see Formula::assign).
class TooDeep : public std::runtime_error {
 public:
  TooDeep() : std::runtime_error("formula nested too deeply to be simplified") {}
};

class Formula {
 public:
  // Support sets have `words` 64-bit words: events 0 … 64·words − 1.
  std::int32_t words;
  std::vector<std::uint8_t> op;      // operator (Op) of each node
  std::vector<std::uint64_t> first;  // index in `args` of the first operand slot
  std::vector<std::int32_t> count;   // number of operand slots
  std::vector<std::int32_t> param;   // threshold k of a Vote, 0 otherwise
  // Operand slots of all nodes, concatenated. A Const slot holds its truth
  // value and an Event slot its event index; all other slots are node ids.
  std::vector<std::int32_t> args;
  std::vector<std::int32_t> slots;        // hash-consing table, -1 when empty
  std::vector<std::uint64_t> support;     // `words` words per node: events below it
  std::vector<std::uint64_t> hash;        // hash of each node

  // One remembered restriction: key (node << 32 | event · 2 | value) and
  // result; key 0 marks an empty slot (no node below 2 is ever restricted).
  struct AssignEntry {
    std::uint64_t key = 0;
    std::int32_t value = 0;
  };
  // The memo of assign; its size follows the slot table up to 2^22 slots.
  DirectMemo<AssignEntry> memo;

  // A formula over `n_events` events (n_events >= 0) holding only node 0
  // (false) and node 1 (true).
  explicit Formula(int n_events);
  ~Formula();

  // The node with exactly this operator, operand list and parameter, created
  // if absent; no simplification, no sorting. Preconditions: operand node ids
  // exist; an Event's index is below 64·words (else throws std::out_of_range).
  int intern(Op o, const std::vector<int>& operands, int p);

  // The normalised node of `o` (And, Or, Not, Xor or Vote) over normalised
  // operands; `p` is the threshold of a Vote and ignored otherwise. The result
  // may be a constant, an operand, or a node of another operator. Not takes
  // exactly one operand. Preconditions: operands are existing node ids.
  int make(Op o, const std::vector<int>& operands, int p);

  // The And/Or branch of make; any other `o` is treated like Or for its
  // constants. Works in its own copy of the operands.
  int make_and_or(Op o, const std::vector<int>& operands);

  // The Xor branch of make.
  int make_xor(const std::vector<int>& operands);

  // Node `n` with event `e` fixed to `value` (node 0 or node 1). Memoised.
  // The descent below `n` is iterative, but rebuilding a node can propagate a
  // literal that needs another restriction, which nests; throws TooDeep when
  // more than 2000 restrictions are nested (the formula is left consistent).
  int assign(int n, int e, int value);

  // A copy of the operand slots of node `n`.
  std::vector<int> kids(int n) const;

  // Removes from `list` every operand of operator `d` that contains all the
  // operands of another, smaller operand of operator `d` in the list; the
  // others keep their order. Quadratic: meant for short lists.
  void absorb(std::vector<int>& list, Op d) const;

  // Number of nodes.
  int size() const { return static_cast<int>(op.size()); }
  // Bytes held by the node store and the memo of restrictions.
  std::size_t bytes() const {
    return op.capacity() + first.capacity() * 8 + count.capacity() * 4 + param.capacity() * 4 +
           args.capacity() * 4 + slots.capacity() * 4 + support.capacity() * 8 +
           hash.capacity() * 8 + memo.size() * sizeof(AssignEntry);
  }
  Op op_of(int n) const { return static_cast<Op>(op[n]); }
  // First operand slot of node `n` (its only one for Const, Event and Not).
  int arg0(int n) const { return args[first[n]]; }
  // True when event `e` occurs below node `n`.
  bool depends_on(int n, int e) const {
    return (support[static_cast<std::size_t>(n) * words + e / 64] >> (e % 64)) & 1U;
  }

 private:
  void grow();

  int nested_ = 0;  // restrictions in progress

  // Work areas, so that building a node allocates nothing once they have
  // grown. make_and_or and assign nest (a restriction rebuilds nodes, which
  // may restrict again), one level per restriction in progress: each level
  // has its own, and a deque keeps them in place while deeper ones are added.
  struct AssignFrame {
    int node;
    int next;             // next operand slot to restrict
    std::size_t results;  // where this frame's restricted operands start in `done`
  };
  struct Work {
    // make_and_or's
    std::vector<int> operands;
    std::vector<int> list;
    std::vector<std::uint64_t> positive;
    std::vector<std::uint64_t> negative;
    // assign's, in use while it calls make at the same level
    std::vector<AssignFrame> stack;
    std::vector<int> done;
    std::vector<int> rebuilt;
  };
  Work& work(int level);
  std::deque<Work> work_;
  std::vector<int> xor_list_;  // make_xor never nests
  std::vector<int> xor_odd_;
};

}  // namespace prob
}  // namespace bmcore
