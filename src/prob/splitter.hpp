// Compiles a formula into evaluation steps by separating independent operand
// groups and, where operands share events, by Shannon splits on a pivot event.
#pragma once

#include <cstdint>
#include <vector>

#include "prob/formula.hpp"
#include "prob/steps.hpp"

namespace bmcore {
namespace prob {

// Thrown when a computation needs more splits than its limit allows.
struct TooManySplits {};

// The memory the split limit grants each split: the nodes its restrictions
// add to the formula and the steps it adds. A split over a formula of many
// events costs more (every node carries a support set of one bit per
// event), so the limit is also one of memory: past max_splits times this,
// plus kSplitBytesBase for any computation, a split throws TooManySplits
// although the count has not reached max_splits.
constexpr double kSplitBytes = 1000.0;
constexpr double kSplitBytesBase = 8.0 * 1024 * 1024;

class Splitter {
 public:
  // A splitter over `formula`, whose event i has value id ids[i], adding its
  // steps to `steps` and counting splits in `splits` (shared by every engine
  // of one computation) against `max_splits`. All four must outlive it.
  Splitter(Formula& formula, const std::vector<int>& ids, Steps& steps, int& splits,
           double max_splits);

  // Adds the steps that compute node n and returns the value id of its
  // probability. Nodes already solved by this splitter cost nothing.
  // Throws TooManySplits when the split counter goes past the limit (the
  // counter keeps the count that went past it), or when the formula and
  // steps have grown past the memory the limit grants (kSplitBytes per split
  // of max_splits, plus kSplitBytesBase; the counter then stays at or below
  // max_splits); polls the interrupt hook
  // every 1024 splits and lets what it throws pass. Uses an explicit stack,
  // so deep formulas do not deepen the call stack.
  int solve(int n);

  // The operands of gate n partitioned into groups that share no event,
  // each in the order the partition builds it.
  std::vector<std::vector<int>> separate(int n) const;

  // The lowest event that occurs in at least two operands of gate n; when no
  // event does, the lowest event below n (a split on it is still exact).
  // Precondition: n depends on some event.
  int pivot(int n) const;

  Formula* formula;
  const std::vector<int>* ids;
  Steps* steps;
  int* splits;
  double max_splits;
  std::vector<int> done;  // value id of each solved node, -1 when none

 private:
  // One gate in progress on the explicit stack.
  struct Frame {
    explicit Frame(int n) : node(n) {}
    int node;
    int stage = 0;                         // what the frame waits for
    int result = -1;                       // value id, once finished
    int event = -1;                        // pivot of a split
    int hi = -1;                           // value of the true branch of a split
    std::size_t next = 0;                  // next group to solve
    std::vector<std::vector<int>> groups;  // independent operand groups
    std::vector<int> values;               // values of the groups solved so far
  };

  // The value id of n when it needs no work (constant, event, solved), else -1.
  int known(int n) const;
  // Moves a frame on, given the value of the node it last asked for (ignored
  // at the start); returns the next node it needs, or -1 once it has a result.
  int advance(Frame& frame, int value);
  int split(Frame& frame);
  int next_group(Frame& frame);
  void finish(int node, int value);

  std::vector<Frame> stack_;
  // Bytes of the formula and steps when the splitter was made, and the most
  // they may grow by.
  std::size_t start_bytes_ = 0;
  double max_growth_ = 0;
  // Work area of separate(): per event, the first entry of its chain of
  // groups, -1 between calls.
  mutable std::vector<int> owners_;
};

}  // namespace prob
}  // namespace bmcore
