#include "prob/splitter.hpp"

#include <climits>

#include "core/interrupt.hpp"

namespace bmcore {
namespace prob {

namespace {

// What a frame of the explicit stack waits for.
enum Stage { kStart, kNot, kGather, kHigh, kLow, kDone };

bool shares_event(const std::uint64_t* a, const std::uint64_t* b, int words) {
  for (int w = 0; w < words; ++w) {
    if ((a[w] & b[w]) != 0) return true;
  }
  return false;
}

int lowest_event(const std::uint64_t* set, int words) {
  for (int w = 0; w < words; ++w) {
    if (set[w] != 0) return w * 64 + __builtin_ctzll(set[w]);
  }
  return -1;
}

}  // namespace

Splitter::Splitter(Formula& formula, const std::vector<int>& ids, Steps& steps, int& splits,
                   double max_splits)
    : formula(&formula), ids(&ids), steps(&steps), splits(&splits), max_splits(max_splits) {}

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

std::vector<std::vector<int>> Splitter::separate(int n) const {
  const Formula& f = *formula;
  const int words = f.words;
  const Op op = f.op_of(n);
  struct Group {
    std::vector<int> nodes;
    std::vector<std::uint64_t> events;
  };
  std::vector<Group> groups;
  const std::uint64_t* sets = f.support.data();
  for (int i = 0; i < f.count[n]; ++i) {
    const int x = f.args[f.first[n] + i];
    const std::uint64_t* own = sets + static_cast<std::size_t>(x) * words;
    Group group{{x}, std::vector<std::uint64_t>(own, own + words)};
    // Under And/Or the normal form keeps an event operand out of every other
    // operand, so it is a group of its own without looking.
    const bool lone = (op == Op::And || op == Op::Or) && f.op_of(x) == Op::Event;
    if (!lone) {
      std::vector<Group> rest;
      for (Group& other : groups) {
        if (shares_event(other.events.data(), own, words)) {
          group.nodes.insert(group.nodes.end(), other.nodes.begin(), other.nodes.end());
          for (int w = 0; w < words; ++w) group.events[w] |= other.events[w];
        } else {
          rest.push_back(std::move(other));
        }
      }
      groups.swap(rest);
    }
    groups.push_back(std::move(group));
  }
  std::vector<std::vector<int>> out;
  out.reserve(groups.size());
  for (Group& g : groups) out.push_back(std::move(g.nodes));
  return out;
}

int Splitter::pivot(int n) const {
  const Formula& f = *formula;
  const int words = f.words;
  std::vector<std::uint64_t> seen(words, 0), twice(words, 0);
  for (int i = 0; i < f.count[n]; ++i) {
    const int x = f.args[f.first[n] + i];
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
