/*
 * Rewrites sets of identifiers until no gate is left in them, working through a first-in,
 * first-out queue that starts with the top identifier alone. AND gates lengthen a set and OR gates
 * split it into several, and a set made only of events goes to the results. The expansion itself
 * tests neither child ranges nor cycles, so mocus_problem() has to accept the same tree and top
 * first. Both entry points resolve identifiers through the same map and thus agree on which gate
 * an identifier means.
 */
#include "cutsets/mocus.hpp"

#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace bmcore {
namespace {

// Identifier -> gate position; a repeated identifier maps to its last position.
std::unordered_map<int, int> gate_positions(const MocusTree& tree) {
  std::unordered_map<int, int> positions;
  positions.reserve(static_cast<std::size_t>(tree.n_gates) * 2);
  for (int p = 0; p < tree.n_gates; ++p) positions[tree.gate_id[p]] = p;
  return positions;
}

// An empty or reversed range is accepted whatever its bounds, because the loops over children run
// while k < child_end and read nothing.
bool children_in_range(const MocusTree& tree, int p) {
  const int begin = tree.child_begin[p];
  const int end = tree.child_end[p];
  if (begin >= end) return true;  // no children are read
  return begin >= 0 && end <= tree.n_children;
}

// Removes repeated identifiers, keeping the first occurrence of each.
std::vector<int> without_repeats(const std::vector<int>& set) {
  std::vector<int> out;
  out.reserve(set.size());
  std::unordered_set<int> seen;
  for (int id : set) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

}  // namespace

// A top identifier that is no gate has nothing to check; mocus() then returns one set holding just
// that identifier.
std::string mocus_problem(const MocusTree& tree, int top_id) {
  const auto positions = gate_positions(tree);
  auto top = positions.find(top_id);
  if (top == positions.end()) return "";

  // Iterative depth-first search: a gate met again while it is still on the
  // path is its own input. Depth follows the tree, so no recursion.
  enum : char { kUnseen, kOnPath, kDone };
  std::vector<char> state(tree.n_gates, kUnseen);
  struct Frame {
    int gate;
    int next;  // next child position to visit
  };
  std::vector<Frame> path;
  // Tests the child range before the gate goes on the path, so the loop below reads child_id only
  // at checked positions. A non-empty result ends that loop.
  auto enter = [&](int p) -> std::string {
    if (!children_in_range(tree, p)) {
      return "the children of gate " + std::to_string(tree.gate_id[p]) +
             " (child_begin " + std::to_string(tree.child_begin[p]) + ", child_end " +
             std::to_string(tree.child_end[p]) + ") lie outside child_id, which has " +
             std::to_string(tree.n_children) + " entries";
    }
    state[p] = kOnPath;
    path.push_back({p, tree.child_begin[p]});
    return "";
  };
  std::string problem = enter(top->second);
  while (problem.empty() && !path.empty()) {
    Frame& frame = path.back();
    if (frame.next >= tree.child_end[frame.gate]) {
      state[frame.gate] = kDone;
      path.pop_back();
      continue;
    }
    // The position moves on before enter() can push a frame. That push may reallocate path and
    // leave the reference frame dangling, so frame is not used after it.
    const int child = tree.child_id[frame.next++];
    auto found = positions.find(child);
    if (found == positions.end()) continue;
    const int p = found->second;
    if (state[p] == kOnPath) {
      return "gate " + std::to_string(child) + " is its own input (the gates form a cycle)";
    }
    // A finished gate is skipped, so a gate shared by many parents has its children walked once.
    if (state[p] == kUnseen) problem = enter(p);
  }
  return problem;
}

// For an AND gate G over c and an OR gate O with children a and b, the queue goes from {G} to {c,
// O}, then to {c, a} and {c, b}, which are both finished. Each pass replaces one set by its
// successors, and this ends because the gates form no cycle.
std::vector<std::vector<int>> mocus(const MocusTree& tree, int top_id, InterruptFn check) {
  const auto positions = gate_positions(tree);
  std::vector<std::vector<int>> results;
  std::deque<std::vector<int>> queue;
  queue.push_back({top_id});

  std::vector<std::size_t> and_at;  // positions in S of AND gates
  std::uint32_t passes = 0;
  while (!queue.empty()) {
    ++passes;
    // The constant serves as a bit mask on the pass count. The count is raised first, so the first
    // pass does not poll.
    if ((passes & kPollEvery65536) == 0 && check != nullptr) check();

    std::vector<int> set = std::move(queue.front());
    queue.pop_front();

    and_at.clear();
    // The set's size stands for no OR gate found yet, since it is not a valid position.
    std::size_t first_or = set.size();
    int first_or_gate = -1;
    for (std::size_t i = 0; i < set.size(); ++i) {
      auto found = positions.find(set[i]);
      if (found == positions.end()) continue;
      const int p = found->second;
      if (tree.gate_type[p] == 0) {
        and_at.push_back(i);
      } else if (first_or == set.size()) {
        first_or = i;
        first_or_gate = p;
      }
    }

    // AND gates go first because they leave one successor, while each OR gate multiplies the sets.
    // An AND gate without children just vanishes from the set, as a constant true should.
    if (!and_at.empty()) {
      // Expand every AND gate at once: keep the rest, then append the children.
      std::vector<int> next;
      next.reserve(set.size());
      std::size_t a = 0;
      for (std::size_t i = 0; i < set.size(); ++i) {
        if (a < and_at.size() && and_at[a] == i) {
          ++a;
        } else {
          next.push_back(set[i]);
        }
      }
      // Positions in and_at refer to the old set, which is left unchanged, so they stay valid
      // while next grows.
      for (std::size_t i : and_at) {
        const int p = positions.find(set[i])->second;
        for (int k = tree.child_begin[p]; k < tree.child_end[p]; ++k) {
          next.push_back(tree.child_id[k]);
        }
      }
      queue.push_back(std::move(next));
    } else if (first_or_gate >= 0) {
      // Expand the first OR gate: one successor per child.
      set.erase(set.begin() + static_cast<std::ptrdiff_t>(first_or));
      const int p = first_or_gate;
      for (int k = tree.child_begin[p]; k < tree.child_end[p]; ++k) {
        std::vector<int> next;
        next.reserve(set.size() + 1);
        next = set;
        next.push_back(tree.child_id[k]);
        queue.push_back(std::move(next));
      }
    } else {
      // Repeats are removed only now, so a gate standing twice in a set is expanded twice. {O, O}
      // with O over a and b finishes as {a}, {a, b}, {b, a} and {b}.
      results.push_back(without_repeats(set));
    }
  }
  return results;
}

}  // namespace bmcore
