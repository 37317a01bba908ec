// Combining families of minimal cut sets gate by gate.
#pragma once

#include <cstdint>
#include <vector>

#include "cutsets/bottomup_family.hpp"
#include "sets/bit_sets.hpp"

namespace bmcore {
namespace bottomup {

// Thrown when a family under construction would hold more than max_sets sets.
struct TooManySets {};

// The limits and the work counter of one run over one fault tree. Every
// family it creates is over n_events events. Families passed in must have
// that width; "minimal" below means no set contains another and no set
// repeats.
struct Engine {
  std::int32_t n_events;
  std::int32_t max_order;  // largest number of events in a union; 0 or less: no limit
  std::uint64_t max_sets;  // largest number of sets a family under construction may hold
  std::uint64_t steps;     // unions formed by cross during the whole run

  // OR gate: returns the minimal sets of the union of the kids' families
  // (the family with no set when there are no kids). Minimises only when
  // the kids share an event or one of them is the constant true; otherwise
  // the result is the kids' sets in kid order. Preconditions: kids minimal,
  // pointers valid. Throws TooManySets when the sets gathered so far plus a
  // kid's would exceed max_sets, before that kid's sets are added.
  Family any(const std::vector<const Family*>& kids);

  // AND of two operands: returns the minimal sets of { x | y : x in a, y in b }
  // that have at most max_order events. Consumes both operands. Preconditions:
  // a and b minimal, none of their sets above max_order events (a set that
  // absorbs a partner set is passed on as it is). Throws TooManySets (from cross); polls the interrupt hook
  // once per group of a's sets and throws whatever it throws.
  Family both(Family a, Family b);

  // Appends to `out` the union of every set of `left` numbered in `picks`
  // (in picks order) with every set of `right`, skipping unions of more than
  // max_order events, without removing duplicates or supersets. With an order
  // limit the sets of right are visited by ascending size, so oversized
  // unions are never formed. Adds one to `steps` per union and polls the
  // interrupt hook whenever steps reaches a multiple of 2^20.
  // Throws TooManySets when `out` would exceed max_sets: without an order
  // limit before forming any union, otherwise after each set of picks.
  void cross(const Family& left, const std::vector<std::int32_t>& picks, const BitSets& right,
             Family& out);

  // Moves every set of `p` that contains some set of `q` (equality included)
  // to the end of `absorbed`, in p's order; p keeps the others, in order.
  // Polls the interrupt hook after every 4096th set of p it examines.
  void split(Family& p, const Family& q, Family& absorbed) const;

  // Fills `by_key` with the set numbers of `sets`, sorted stably by the sets'
  // words masked with `key_mask` (word by word, as unsigned numbers), and
  // returns the number of distinct masked values (0 for no set).
  // Precondition: key_mask has sets.words words.
  std::uint64_t groups(const BitSets& sets, const std::vector<std::uint64_t>& key_mask,
                       std::vector<std::int32_t>& by_key) const;
};

}  // namespace bottomup
}  // namespace bmcore
