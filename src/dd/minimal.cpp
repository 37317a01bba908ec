#include "dd/minimal.hpp"

#include <algorithm>

#include "core/hash.hpp"
#include "core/interrupt.hpp"

namespace bmcore {
namespace ddsets {

namespace {

constexpr std::size_t kInitialSlots = 4096;
// The memo of without() may reach 2^22 slots whatever the node limit, and
// beyond that the power of two at or above the node limit, up to 2^24 slots
// (12 bytes each): at most 24 bytes per node the limit allows.
constexpr std::size_t kMinMaxSlots = std::size_t{1} << 22;
constexpr std::size_t kMaxMaxSlots = std::size_t{1} << 24;
constexpr int kEmptyFamily = 2147483647;  // min_size_ of terminal 0

std::size_t memo_limit(unsigned long long max_nodes) {
  std::size_t slots = kMinMaxSlots;
  while (slots < kMaxMaxSlots && slots < max_nodes) slots *= 2;
  return slots;
}

enum Relation { kFirstHigher, kSecondHigher, kSameLevel };

}  // namespace

Minimal::Minimal(const bmdd::Table& bdd, bmdd::Table& zdd)
    : bdd(bdd),
      zdd(zdd),
      memo(bdd.level.size(), -1),
      cache(kInitialSlots),
      max_slots(memo_limit(zdd.max_nodes)) {}

void Minimal::update_sizes() {
  const std::size_t n = zdd.level.size();
  if (min_size_.size() == n) return;
  if (min_size_.empty()) {
    min_size_ = {kEmptyFamily, 0};  // terminal 0: no set; terminal 1: {∅}
    max_size_ = {-1, 0};
  }
  for (std::size_t x = min_size_.size(); x < n; ++x) {  // children precede parents
    const int a = zdd.lo[x];
    const int b = zdd.hi[x];  // never 0 in a zero-suppressed table
    min_size_.push_back(std::min(min_size_[a], min_size_[b] + 1));
    max_size_.push_back(std::max(max_size_[a], max_size_[b] + 1));
  }
}

void Minimal::grow_cache() {
  std::vector<WithoutEntry> old(cache.size() * 2);
  old.swap(cache);
  const std::size_t mask = cache.size() - 1;
  for (const WithoutEntry& e : old) {
    if (e.f < 0) continue;
    std::size_t slot = memo_hash(e.f, e.g) & mask;
    while (cache[slot].f >= 0) slot = (slot + 1) & mask;
    cache[slot] = e;
  }
}

void Minimal::remember(int f, int g, int r) {
  std::size_t mask = cache.size() - 1;
  const std::uint64_t hash = memo_hash(f, g);
  if (2 * (cache_used + 1) > cache.size()) {
    if (cache.size() < max_slots) {
      grow_cache();
      mask = cache.size() - 1;
    } else {
      // Full size: the entry takes its home slot, dropping what was there;
      // no slot is emptied, so every probe sequence still ends.
      cache[hash & mask] = {f, g, r};
      return;
    }
  }
  std::size_t slot = hash & mask;
  while (cache[slot].f >= 0) {
    if (cache[slot].f == f && cache[slot].g == g) {
      cache[slot].r = r;
      return;
    }
    slot = (slot + 1) & mask;
  }
  cache[slot] = {f, g, r};
  ++cache_used;
}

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

int Minimal::minimal_up_to(int f, int max_size) {
  if (f < 2) return f;
  const std::size_t width = static_cast<std::size_t>(max_size) + 1;
  bounded_memo_.assign(bdd.level.size() * width, -1);
  auto memo_of = [this, width](int g, int room) -> int& {
    return bounded_memo_[static_cast<std::size_t>(g) * width + static_cast<std::size_t>(room)];
  };

  // As in minimal(), with the room left for a set carried in each frame: a
  // 1-child gets one less, and no room at all means no set.
  minimal_stack_.clear();
  minimal_stack_.push_back({f, 0, 0, max_size});
  int result = 0;
  for (;;) {
    MinimalFrame& top = minimal_stack_.back();
    int next;
    int room = top.room;
    if (top.stage == 0) {
      next = bdd.lo[top.f];
    } else if (top.stage == 1) {
      top.m0 = result;
      next = room > 0 ? bdd.hi[top.f] : 0;
      --room;
    } else {
      const int w = without(result, top.m0);
      const int r = zdd.mk(bdd.level[top.f], top.m0, w);
      memo_of(top.f, top.room) = r;
      minimal_stack_.pop_back();
      if (minimal_stack_.empty()) return r;
      result = r;
      continue;
    }
    ++top.stage;
    if (next < 2) {
      result = next;
    } else if (memo_of(next, room) >= 0) {
      result = memo_of(next, room);
    } else {
      minimal_stack_.push_back({next, 0, 0, room});
    }
  }
}

std::uint64_t Minimal::memo_hash(int f, int g) {
  const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(f)} << 32) |
                            std::uint64_t{static_cast<std::uint32_t>(g)};
  return fmix(key);
}

bool Minimal::without_shortcut(int f, int g, int& result) {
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
  // No set of f can hold a set of g larger than itself: then the descent
  // would only rebuild f from its own nodes.
  update_sizes();
  if (min_size_[g] > max_size_[f]) {
    result = f;
    return true;
  }
  const std::size_t mask = cache.size() - 1;
  for (std::size_t slot = memo_hash(f, g) & mask; cache[slot].f >= 0; slot = (slot + 1) & mask) {
    if (cache[slot].f == f && cache[slot].g == g) {
      result = cache[slot].r;
      return true;
    }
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
      remember(tf, tg, result);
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
