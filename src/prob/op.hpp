// Operators of formula nodes and of evaluation steps.
#pragma once

#include <cstdint>

namespace bmcore {
namespace prob {

enum class Op : std::uint8_t {
  Const = 0,  // constant; its one slot holds the truth value
  Event = 1,  // basic event; its one slot holds the event index
  And = 2,
  Or = 3,
  Ite = 4,  // if-then-else: only an evaluation step, never a formula node
  Not = 5,
  Xor = 6,   // true when an odd number of operands is true
  Vote = 7,  // at least k operands true; k is the node's parameter
};

}  // namespace prob
}  // namespace bmcore
