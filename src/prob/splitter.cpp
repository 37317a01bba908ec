#include "prob/splitter.hpp"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/bits.hpp"
#include "core/interrupt.hpp"

namespace bmcore {
namespace prob {

namespace {

// What a frame of the explicit stack waits for.
enum Stage { kStart, kNot, kGather, kHigh, kLow, kDone };

int lowest_event(const std::uint64_t* set, int words) {
  for (int w = 0; w < words; ++w) {
    if (set[w] != 0) return w * 64 + __builtin_ctzll(set[w]);
  }
  return -1;
}

}  // namespace

Splitter::Splitter(Formula& formula, const std::vector<int>& ids, Steps& steps, int& splits,
                   double max_splits)
    : formula(&formula), ids(&ids), steps(&steps), splits(&splits), max_splits(max_splits),
      start_bytes_(formula.bytes() + steps.bytes()),
      max_growth_(kSplitBytesBase + kSplitBytes * std::max(max_splits, 0.0)) {}

int Splitter::known(int n) const {
  const Formula& f = *formula;
  const Op op = f.op_of(n);
  if (op == Op::Const) return steps->inputs + n;
  if (op == Op::Event) return (*ids)[f.arg0(n)];
  if (static_cast<std::size_t>(n) < done.size()) return done[n];
  return -1;
}

void Splitter::finish(int node, int value) {
  if (static_cast<std::size_t>(node) >= done.size()) {
    done.resize(static_cast<std::size_t>(formula->size()), -1);
  }
  done[node] = value;
}

// Counts the split and returns the true branch, which is solved first.
int Splitter::split(Frame& frame) {
  if (*splits == INT_MAX) throw TooManySplits();
  ++*splits;
  if (static_cast<double>(*splits) > max_splits) throw TooManySplits();
  const std::size_t held = formula->bytes() + steps->bytes();
  if (held > start_bytes_ && static_cast<double>(held - start_bytes_) > max_growth_) {
    throw TooManySplits();
  }
  poll_at(static_cast<std::uint64_t>(*splits), kPollEvery1024);
  frame.event = pivot(frame.node);
  frame.stage = kHigh;
  return formula->assign(frame.node, frame.event, 1);
}

// The next group to solve, or -1 with the gate's step added when all are.
int Splitter::next_group(Frame& frame) {
  Formula& f = *formula;
  const Op op = f.op_of(frame.node);
  if (frame.next < frame.groups.size()) {
    const std::vector<int>& group = frame.groups[frame.next];
    return group.size() == 1 ? group[0] : f.make(op, group, 0);
  }
  std::vector<int> operands;
  if (op == Op::Vote) operands.push_back(f.param[frame.node]);
  operands.insert(operands.end(), frame.values.begin(), frame.values.end());
  frame.result = steps->add(op, operands);
  frame.stage = kDone;
  return -1;
}

int Splitter::advance(Frame& frame, int value) {
  Formula& f = *formula;
  const int n = frame.node;
  switch (frame.stage) {
    case kStart: {
      const Op op = f.op_of(n);
      if (op == Op::Not) {
        frame.stage = kNot;
        return f.arg0(n);
      }
      frame.groups = separate(n);
      const bool independent =
          op == Op::Vote ? frame.groups.size() == static_cast<std::size_t>(f.count[n])
                         : frame.groups.size() >= 2;
      if (!independent) return split(frame);
      frame.stage = kGather;
      return next_group(frame);
    }
    case kNot:
      frame.result = steps->add(Op::Not, {value});
      frame.stage = kDone;
      return -1;
    case kGather:
      frame.values.push_back(value);
      ++frame.next;
      return next_group(frame);
    case kHigh:
      frame.hi = value;
      frame.stage = kLow;
      return f.assign(n, frame.event, 0);
    default:  // kLow
      frame.result = value == frame.hi
                         ? value
                         : steps->add(Op::Ite, {(*ids)[frame.event], frame.hi, value});
      frame.stage = kDone;
      return -1;
  }
}

int Splitter::solve(int root) {
  const int answer = known(root);
  if (answer >= 0) return answer;
  stack_.clear();
  stack_.push_back(Frame{root});
  int value = -1;  // value of the node just finished, handed to its parent
  for (;;) {
    const std::size_t top = stack_.size() - 1;
    int want = advance(stack_[top], value);
    for (int solved; want >= 0 && (solved = known(want)) >= 0;) {
      want = advance(stack_[top], solved);
    }
    if (want >= 0) {
      stack_.push_back(Frame{want});
      value = -1;
      continue;
    }
    const int node = stack_[top].node;
    value = stack_[top].result;
    stack_.pop_back();
    finish(node, value);
    if (stack_.empty()) return value;
  }
}

// Operand i starts group i, which takes in every earlier group that shares
// an event with the operand; the groups left stand in the order of their
// operands. Each group is a list of operand positions with O(1) appends, and
// each event has a chain of the groups whose events include it (a group
// that has been taken in stands for the group that took it, as in
// union-find). So the partition costs one pass over each operand's events,
// not one comparison per pair of groups.
std::vector<std::vector<int>> Splitter::separate(int n) const {
  const Formula& f = *formula;
  const int words = f.words;
  const Op op = f.op_of(n);
  const int count = f.count[n];
  const std::int32_t* operands = f.args.data() + f.first[n];

  std::vector<int> into(static_cast<std::size_t>(count));      // group taking in each group
  std::vector<int> head(static_cast<std::size_t>(count));      // first operand of each group
  std::vector<int> tail(static_cast<std::size_t>(count));      // last operand of each group
  std::vector<int> next(static_cast<std::size_t>(count), -1);  // operand after each operand
  std::vector<int> seen(static_cast<std::size_t>(count), -1);  // operand that last met a group
  // The chains: owners_[e] is the first entry of event e's chain, -1 when
  // none; an entry is (group, next entry).
  owners_.resize(static_cast<std::size_t>(words) * 64, -1);
  std::vector<std::pair<int, int>> entries;
  std::vector<int> events;
  std::vector<int> met;
  // Events whose chain this call started; their entries are dropped on every
  // way out, an interrupt included, so the next call starts clean.
  struct Chains {
    std::vector<int>& first;
    std::vector<int> touched;
    ~Chains() {
      for (int e : touched) first[static_cast<std::size_t>(e)] = -1;
    }
  } chains{owners_, {}};

  auto find = [&into](int g) {
    int root = g;
    while (into[root] != root) root = into[root];
    while (into[g] != root) {
      const int up = into[g];
      into[g] = root;
      g = up;
    }
    return root;
  };

  for (int i = 0; i < count; ++i) {
    // Only gates of thousands of operands reach a poll.
    poll_at(static_cast<std::uint64_t>(i) + 1, kPollEvery4096);
    const int x = operands[i];
    into[i] = i;
    head[i] = tail[i] = i;
    events.clear();
    if (f.op_of(x) == Op::Event) {
      events.push_back(f.arg0(x));
    } else {
      const std::uint64_t* own = f.support.data() + static_cast<std::size_t>(x) * words;
      for (int w = 0; w < words; ++w) {
        for_each_bit(own[w], [&](int b) { events.push_back(w * 64 + b); });
      }
    }
    // Under And/Or the normal form keeps an event operand out of every other
    // operand, so it is a group of its own without looking.
    const bool lone = (op == Op::And || op == Op::Or) && f.op_of(x) == Op::Event;
    if (!lone) {
      met.clear();
      for (int e : events) {
        for (int k = owners_[e]; k >= 0; k = entries[static_cast<std::size_t>(k)].second) {
          const int g = find(entries[static_cast<std::size_t>(k)].first);
          if (seen[g] != i) {
            seen[g] = i;
            met.push_back(g);
          }
        }
      }
      // The groups met are taken in after the operand, in their order.
      std::sort(met.begin(), met.end());
      for (int g : met) {
        into[g] = i;
        next[tail[i]] = head[g];
        tail[i] = tail[g];
      }
    }
    // Group i holds these events now; the groups it took in held them too,
    // so the chains of a group that looked need no older entry.
    for (int e : events) {
      if (owners_[e] < 0) chains.touched.push_back(e);
      entries.emplace_back(i, lone ? owners_[e] : -1);
      owners_[e] = static_cast<int>(entries.size()) - 1;
    }
  }

  std::vector<std::vector<int>> out;
  for (int g = 0; g < count; ++g) {
    if (into[g] != g) continue;
    std::vector<int> nodes;
    for (int k = head[g]; k >= 0; k = next[k]) nodes.push_back(operands[k]);
    out.push_back(std::move(nodes));
  }
  return out;
}

int Splitter::pivot(int n) const {
  const Formula& f = *formula;
  const int words = f.words;
  std::vector<std::uint64_t> seen(words, 0), twice(words, 0);
  for (int i = 0; i < f.count[n]; ++i) {
    const int x = f.args[f.first[n] + i];
    if (f.op_of(x) == Op::Event) {  // one bit: no need to pass every word
      const int e = f.arg0(x);
      const std::uint64_t bit = std::uint64_t{1} << (e % 64);
      twice[e / 64] |= seen[e / 64] & bit;
      seen[e / 64] |= bit;
      continue;
    }
    const std::uint64_t* own = f.support.data() + static_cast<std::size_t>(x) * words;
    for (int w = 0; w < words; ++w) {
      twice[w] |= seen[w] & own[w];
      seen[w] |= own[w];
    }
  }
  const int e = lowest_event(twice.data(), words);
  if (e >= 0) return e;
  return lowest_event(f.support.data() + static_cast<std::size_t>(n) * words, words);
}

}  // namespace prob
}  // namespace bmcore
