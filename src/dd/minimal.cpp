#include "dd/minimal.hpp"

#include "core/hash.hpp"
#include "core/interrupt.hpp"

namespace bmcore {
namespace ddsets {

namespace {

constexpr std::size_t kInitialSlots = 4096;

enum Relation { kFirstHigher, kSecondHigher, kSameLevel };

}  // namespace

Minimal::Minimal(const bmdd::Table& bdd, bmdd::Table& zdd)
    : bdd(bdd),
      zdd(zdd),
      memo(bdd.level.size(), -1),
      cache(kInitialSlots) {}

int Minimal::minimal(int f) {
  if (f < 2) return f;
  if (memo[f] >= 0) return memo[f];

  // Each frame asks for the 0-child's solutions (stage 0), then the
  // 1-child's (stage 1), then builds its node (stage 2); an answer arrives in
  // `result` for the frame on top.
  minimal_stack_.clear();
  minimal_stack_.push_back({f, 0, 0});
  int result = 0;
  for (;;) {
    MinimalFrame& top = minimal_stack_.back();
    int next;
    if (top.stage == 0) {
      next = bdd.lo[top.f];
    } else if (top.stage == 1) {
      top.m0 = result;
      next = bdd.hi[top.f];
    } else {
      // A set of the 1-side that holds a set of the 0-side is not minimal.
      const int w = without(result, top.m0);
      const int r = zdd.mk(bdd.level[top.f], top.m0, w);
      memo[top.f] = r;
      minimal_stack_.pop_back();
      if (minimal_stack_.empty()) return r;
      result = r;
      continue;
    }
    ++top.stage;
    if (next < 2) {
      result = next;
    } else if (memo[next] >= 0) {
      result = memo[next];
    } else {
      minimal_stack_.push_back({next, 0, 0});
    }
  }
}

std::uint64_t Minimal::memo_hash(int f, int g) {
  const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(f)} << 32) |
                            std::uint64_t{static_cast<std::uint32_t>(g)};
  return fmix(key);
}

bool Minimal::without_shortcut(int f, int g, int& result) const {
  if (f == 0 || g == 1) {
    result = 0;
    return true;
  }
  if (g == 0) {
    result = f;
    return true;
  }
  if (f == 1) {
    // {∅} keeps its set unless g holds the empty set, found at the end of
    // the 0-path.
    int x = g;
    while (x >= 2) x = zdd.lo[x];
    result = x == 1 ? 0 : 1;
    return true;
  }
  if (f == g) {
    result = 0;
    return true;
  }
  const WithoutEntry& known = cache.at(memo_hash(f, g));
  if (known.f == f && known.g == g) {
    result = known.r;
    return true;
  }
  return false;
}

void Minimal::push_without(int f, int g) {
  ++op_count;
  poll_at(op_count, kPollEvery65536);
  const int lf = zdd.level[f];
  const int lg = zdd.level[g];
  const int relation = lf < lg ? kFirstHigher : lg < lf ? kSecondHigher : kSameLevel;
  without_stack_.push_back({f, g, relation, 0, 0});
}

int Minimal::without(int f, int g) {
  int result;
  if (without_shortcut(f, g, result)) return result;

  // Each frame issues its sub-calls one stage at a time; the answer of the
  // last one arrives in `result` for the frame on top.
  without_stack_.clear();
  push_without(f, g);
  for (;;) {
    WithoutFrame& top = without_stack_.back();
    const int tf = top.f;
    const int tg = top.g;
    int next_f = -1;
    int next_g = -1;
    bool done = false;
    switch (top.relation) {
      case kFirstHigher:  // g cannot hold tf's level: split f only
        if (top.stage == 0) {
          next_f = zdd.lo[tf], next_g = tg;
        } else if (top.stage == 1) {
          top.w0 = result;
          next_f = zdd.hi[tf], next_g = tg;
        } else {
          result = zdd.mk(zdd.level[tf], top.w0, result);
          done = true;
        }
        break;
      case kSecondHigher:  // no set of f holds g's top level
        if (top.stage == 0) {
          next_f = tf, next_g = zdd.lo[tg];
        } else {
          done = true;
        }
        break;
      default:
        if (top.stage == 0) {
          next_f = zdd.lo[tf], next_g = zdd.lo[tg];
        } else if (top.stage == 1) {
          top.w0 = result;
          next_f = zdd.hi[tf], next_g = zdd.hi[tg];
        } else if (top.stage == 2) {
          next_f = result, next_g = zdd.lo[tg];
        } else {
          result = zdd.mk(zdd.level[tf], top.w0, result);
          done = true;
        }
        break;
    }
    if (done) {
      cache.follow(zdd.level.size());
      cache.at(memo_hash(tf, tg)) = {tf, tg, result};
      without_stack_.pop_back();
      if (without_stack_.empty()) return result;
      continue;
    }
    ++top.stage;
    if (!without_shortcut(next_f, next_g, result)) push_without(next_f, next_g);
  }
}

}  // namespace ddsets
}  // namespace bmcore
