#include "dd/table.hpp"

#include <algorithm>
#include <cstddef>

#include "core/hash.hpp"
#include "core/interrupt.hpp"
#include "core/prefetch.hpp"

namespace bmdd {

namespace {

constexpr std::size_t kInitialSlots = 4096;
// Ids are 32-bit signed: whatever limit the caller sets, no id may pass this.
constexpr std::size_t kMaxIds = 2147483647;
constexpr std::uint64_t kMix = 0xc4ceb9fe1a85ec53ULL;

// Node keys and ite operands, three 32-bit words, mixed into 64 bits whose
// low bits (the slot) depend on every input bit: the product's high half,
// which every bit reaches, is folded onto the low half.
std::uint64_t hash3(int a, int b, int c) {
  const std::uint64_t ab = std::uint64_t{static_cast<std::uint32_t>(a)} << 32 |
                           static_cast<std::uint32_t>(b);
  const std::uint64_t x = (ab * bmcore::kGolden ^ static_cast<std::uint32_t>(c)) * kMix;
  return x ^ (x >> 32);
}

}  // namespace

Table::Table(unsigned long long max_nodes, bool zero_suppressed)
    : zero_suppressed(zero_suppressed),
      max_nodes(max_nodes),
      level{kTerminalLevel, kTerminalLevel},
      lo{0, 1},
      hi{0, 1},
      unique(kInitialSlots, -1),
      cache(kInitialSlots) {}

int Table::mk(int lvl, int l, int h) {
  if (zero_suppressed ? h == 0 : l == h) return l;
  ++op_count;
  bmcore::poll_at(op_count, bmcore::kPollEvery65536);

  const std::size_t mask = unique.size() - 1;
  std::size_t slot = hash3(lvl, l, h) & mask;
  for (int n; (n = unique[slot]) >= 0; slot = (slot + 1) & mask) {
    if (level[n] == lvl && lo[n] == l && hi[n] == h) return n;
  }

  const std::size_t count = level.size();
  if (count >= max_nodes || count >= kMaxIds) throw TooManyNodes();
  const int id = static_cast<int>(count);
  level.push_back(lvl);
  lo.push_back(l);
  hi.push_back(h);
  unique[slot] = id;

  const std::size_t new_count = count + 1;
  if (unique.size() < 2 * new_count) grow_unique();
  // The memo doubles: its entries move to their slots in the larger one
  // rather than being dropped, which would redo their work.
  cache.follow_keeping(new_count, [this](const IteEntry& e) {
    if (e.f >= 0) cache.at(hash3(e.f, e.g, e.h)) = e;
  });
  return id;
}

void Table::insert_unique(int id) {
  const std::size_t mask = unique.size() - 1;
  std::size_t slot = hash3(level[id], lo[id], hi[id]) & mask;
  while (unique[slot] >= 0) slot = (slot + 1) & mask;
  unique[slot] = id;
}

void Table::grow_unique() {
  unique.assign(unique.size() * 2, -1);
  const int count = size();
  for (int id = 2; id < count; ++id) {
    bmcore::poll_at(static_cast<std::uint64_t>(id), bmcore::kPollEvery1048576);
    insert_unique(id);
  }
}

bool Table::ite_settled(int& f, int& g, int& h, int& result) {
  if (f == 1) {
    result = g;
    return true;
  }
  if (f == 0) {
    result = h;
    return true;
  }
  if (f == g) {
    if (f == h) {
      result = h;
      return true;
    }
    g = 1;
  } else if (f == h) {
    h = 0;
  }
  if (g == h) {
    result = h;
    return true;
  }
  if (g == 1 && h == 0) {
    result = f;
    return true;
  }
  return false;
}

bool Table::ite_shortcut(int& f, int& g, int& h, int& result) const {
  if (ite_settled(f, g, h, result)) return true;
  const IteEntry& known = cache.at(hash3(f, g, h));
  if (known.f == f && known.g == g && known.h == h) {
    result = known.r;
    return true;
  }
  return false;
}

int Table::ite(int f, int g, int h) {
  int result;
  if (ite_shortcut(f, g, h, result)) return result;

  // Each frame descends to its 0-cofactors (stage 0), then its 1-cofactors
  // (stage 1), then builds its node (stage 2). A child's answer arrives in
  // `result` with `returned` set.
  ite_stack_.clear();
  ite_stack_.push_back({f, g, h, 0, 0, 0});
  bool returned = false;
  for (;;) {
    IteFrame& top = ite_stack_.back();
    if (returned) {
      if (top.stage == 1) {
        top.r0 = result;
      } else {
        const int r = mk(top.v, top.r0, result);
        // mk may have grown the memo: the slot is taken at its size now.
        cache.at(hash3(top.f, top.g, top.h)) = {top.f, top.g, top.h, r};
        ite_stack_.pop_back();
        if (ite_stack_.empty()) return r;
        result = r;
        continue;
      }
    }
    if (top.stage == 0) {
      top.v = std::min({level[top.f], level[top.g], level[top.h]});
      // The memo slot of the 1-cofactors is read only after the 0-side's
      // descent: fetch it now, so that its miss overlaps the 0-side's.
      const int v = top.v;
      auto one = [&](int x) { return level[x] == v ? hi[x] : x; };
      int f1 = one(top.f);
      int g1 = one(top.g);
      int h1 = one(top.h);
      int settled;
      if (!ite_settled(f1, g1, h1, settled)) bmcore::prefetch(&cache.at(hash3(f1, g1, h1)));
    }
    const bool one_side = top.stage == 1;
    const int v = top.v;
    auto cofactor = [&](int x) {
      return level[x] == v ? (one_side ? hi[x] : lo[x]) : x;
    };
    int a = cofactor(top.f);
    int b = cofactor(top.g);
    int c = cofactor(top.h);
    ++top.stage;
    returned = ite_shortcut(a, b, c, result);
    if (!returned) ite_stack_.push_back({a, b, c, 0, 0, 0});
  }
}

void Table::mark(const std::vector<int>& roots, std::vector<char>& marks) const {
  marks.assign(level.size(), 0);
  std::vector<int> stack(roots.begin(), roots.end());
  std::uint64_t steps = 0;
  while (!stack.empty()) {
    bmcore::poll_at(++steps, bmcore::kPollEvery1048576);
    const int n = stack.back();
    if (n >= 2 && !marks[n]) {
      marks[n] = 1;
      stack.back() = lo[n];
      stack.push_back(hi[n]);
    } else {
      stack.pop_back();
    }
  }
}

std::uint64_t Table::collect(std::vector<int>& roots) {
  std::vector<char> marks;
  mark(roots, marks);

  const int old_count = size();
  std::vector<int> new_id(old_count, -1);
  new_id[0] = 0;
  new_id[1] = 1;
  int k = 2;
  for (int j = 2; j < old_count; ++j) {
    bmcore::poll_at(static_cast<std::uint64_t>(j), bmcore::kPollEvery1048576);
    if (!marks[j]) continue;
    new_id[j] = k;
    level[k] = level[j];
    lo[k] = new_id[lo[j]];
    hi[k] = new_id[hi[j]];
    ++k;
  }
  level.resize(k);
  lo.resize(k);
  hi.resize(k);
  for (int& root : roots) root = new_id[root];

  std::fill(unique.begin(), unique.end(), -1);
  for (int id = 2; id < k; ++id) {
    bmcore::poll_at(static_cast<std::uint64_t>(id), bmcore::kPollEvery1048576);
    insert_unique(id);
  }
  // Remembered results whose operands and result all survive stay, renumbered.
  std::vector<IteEntry> kept;
  for (std::size_t i = 0; i < cache.size(); ++i) {
    bmcore::poll_at(static_cast<std::uint64_t>(i), bmcore::kPollEvery1048576);
    IteEntry& e = cache.at(i);
    if (e.f < 0) continue;
    const int f = new_id[e.f];
    const int g = new_id[e.g];
    const int h = new_id[e.h];
    const int r = new_id[e.r];
    e = IteEntry{};
    if (f >= 0 && g >= 0 && h >= 0 && r >= 0) kept.push_back({f, g, h, r});
  }
  for (const IteEntry& e : kept) cache.at(hash3(e.f, e.g, e.h)) = e;
  if (k < old_count) ++renumberings;
  return static_cast<std::uint64_t>(old_count - k);
}

}  // namespace bmdd
