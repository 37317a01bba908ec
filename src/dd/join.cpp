#include "dd/join.hpp"

#include <utility>

#include "core/hash.hpp"

namespace bmdd {

namespace {

constexpr std::size_t kInitialSlots = 4096;

std::uint64_t join_hash(int a, int b) {
  return bmcore::fmix((std::uint64_t{static_cast<std::uint32_t>(a)} << 32) |
                      std::uint64_t{static_cast<std::uint32_t>(b)});
}

}  // namespace

Join::Join(Table& table)
    : table_(table), memo_(kInitialSlots), renumberings_(table.renumberings) {}

bool Join::shortcut(int& a, int& b, int& result) const {
  if (a > b) std::swap(a, b);
  if (a == b || a == 0) {
    result = b;
    return true;
  }
  if (a == 1) {  // the empty set is the one minimal solution
    result = 1;
    return true;
  }
  const Entry& e = memo_.at(join_hash(a, b));
  if (e.a == a && e.b == b) {
    result = e.r;
    return true;
  }
  return false;
}

void Join::remember(int a, int b, int r) {
  Entry& e = memo_.at(join_hash(a, b));
  e.a = a;
  e.b = b;
  e.r = r;
}

int Join::join(int a, int b) {
  if (renumberings_ != table_.renumberings) {
    memo_.clear();
    renumberings_ = table_.renumberings;
  }
  while (memo_.follow(static_cast<std::size_t>(table_.size()))) {
  }
  int result;
  if (shortcut(a, b, result)) return result;

  // Each frame asks for its 0-branch (stage 0), then its 1-branch (stage 1),
  // then makes its node; an answer arrives in `result` for the frame on top.
  stack_.clear();
  auto push = [this](int x, int y) {
    const int vx = table_.level[x];
    const int vy = table_.level[y];
    Frame f{x, y, 0, x, y, -1, -1, 0, 0};
    if (vx < vy) {  // y does not test vx: it joins the 0-branch only
      f.v = vx;
      f.lo_a = table_.lo[x];
      f.hi_a = table_.hi[x];
      f.hi_b = 0;
    } else if (vy < vx) {
      f.v = vy;
      f.lo_b = table_.lo[y];
      f.hi_a = 0;
      f.hi_b = table_.hi[y];
    } else {
      f.v = vx;
      f.lo_a = table_.lo[x];
      f.lo_b = table_.lo[y];
      f.hi_a = table_.hi[x];
      f.hi_b = table_.hi[y];
    }
    stack_.push_back(f);
  };
  push(a, b);
  for (;;) {
    Frame& top = stack_.back();
    int x;
    int y;
    if (top.stage == 0) {
      x = top.lo_a;
      y = top.lo_b;
    } else if (top.stage == 1) {
      top.r0 = result;
      x = top.hi_a;
      y = top.hi_b;
    } else {
      const int r = table_.mk(top.v, top.r0, result);
      remember(top.a, top.b, r);
      stack_.pop_back();
      if (stack_.empty()) return r;
      result = r;
      continue;
    }
    ++top.stage;
    if (!shortcut(x, y, result)) push(x, y);
  }
}

}  // namespace bmdd
