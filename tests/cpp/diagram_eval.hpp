// Reading a diagram of the node table under one assignment, for the tests of
// the builder and its collections.
#pragma once

#include <vector>

#include "dd/table.hpp"

namespace testing_dd {

// Truth value of diagram d when exactly the variables of `levels` are true.
inline bool eval(const bmdd::Table& t, int d, const std::vector<int>& levels) {
  while (d >= 2) {
    bool on = false;
    for (int l : levels) on = on || l == t.level[d];
    d = on ? t.hi[d] : t.lo[d];
  }
  return d == 1;
}

}  // namespace testing_dd
