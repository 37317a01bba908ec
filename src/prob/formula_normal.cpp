// The normalising constructors of Formula and the restriction `assign`.
#include <algorithm>

#include "core/hash.hpp"
#include "prob/formula.hpp"

namespace bmcore {
namespace prob {

namespace {

// Absorption compares every pair of operands; past this many operands its
// quadratic cost outweighs the simplification it finds.
constexpr std::size_t kMaxAbsorbed = 64;

// Each nested restriction holds a few native frames (make, make_and_or,
// assign); this many stay well within the stack R leaves to native code.
constexpr int kMaxNested = 2000;

struct Nesting {
  explicit Nesting(int& depth) : depth(depth) {
    if (++depth > kMaxNested) {
      --depth;
      throw TooDeep();
    }
  }
  ~Nesting() { --depth; }
  int& depth;
};

}  // namespace

int Formula::make(Op o, const std::vector<int>& operands, int p) {
  switch (o) {
    case Op::Not: {
      const int x = operands.at(0);
      if (x < 2) return 1 - x;
      if (op_of(x) == Op::Not) return arg0(x);
      return intern(Op::Not, {x}, 0);
    }
    case Op::Xor:
      return make_xor(operands);
    case Op::Vote: {
      int k = p;
      if (operands.empty()) return k <= 0 ? 1 : 0;
      std::vector<int> kept;
      kept.reserve(operands.size());
      for (int x : operands) {
        if (x == 1) {
          --k;
        } else if (x != 0) {
          kept.push_back(x);
        }
      }
      if (k <= 0) return 1;
      const auto c = static_cast<std::int64_t>(kept.size());
      if (c < k) return 0;
      if (k == 1) return make_and_or(Op::Or, std::move(kept));
      if (c == k) return make_and_or(Op::And, std::move(kept));
      std::sort(kept.begin(), kept.end());
      return intern(Op::Vote, kept, k);
    }
    default:
      return make_and_or(o, operands);
  }
}

Formula::Work& Formula::work(int level) {
  while (work_.size() <= static_cast<std::size_t>(level)) work_.emplace_back();
  return work_[static_cast<std::size_t>(level)];
}

int Formula::make_and_or(Op o, const std::vector<int>& given) {
  const bool is_and = o == Op::And;
  const int neutral = is_and ? 1 : 0;
  const int absorbing = 1 - neutral;
  const std::uint8_t code = static_cast<std::uint8_t>(o);
  const auto ev = static_cast<std::uint8_t>(Op::Event);
  const auto neg = static_cast<std::uint8_t>(Op::Not);

  Work& area = work(nested_);
  std::vector<int>& operands = area.operands;
  std::vector<int>& list = area.list;
  std::vector<std::uint64_t>& pos_set = area.positive;
  std::vector<std::uint64_t>& neg_set = area.negative;
  operands.assign(given.begin(), given.end());
  pos_set.resize(static_cast<std::size_t>(words));
  neg_set.resize(static_cast<std::size_t>(words));
  for (;;) {
    list.clear();
    for (int x : operands) {
      if (x == neutral) continue;
      if (x == absorbing) return absorbing;
      if (op[x] == code) {
        const auto begin = args.begin() + static_cast<std::ptrdiff_t>(first[x]);
        list.insert(list.end(), begin, begin + count[x]);
      } else {
        list.push_back(x);
      }
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.empty()) return neutral;

    std::fill(pos_set.begin(), pos_set.end(), 0);
    std::fill(neg_set.begin(), neg_set.end(), 0);
    bool any_pos = false, any_neg = false;
    for (int x : list) {
      if (op[x] == neg) {
        const int y = arg0(x);
        if (std::binary_search(list.begin(), list.end(), y)) return absorbing;
        if (op[y] == ev) {
          neg_set[arg0(y) / 64] |= std::uint64_t{1} << (arg0(y) % 64);
          any_neg = true;
        }
      } else if (op[x] == ev) {
        pos_set[arg0(x) / 64] |= std::uint64_t{1} << (arg0(x) % 64);
        any_pos = true;
      }
    }
    if (!any_pos && !any_neg) break;

    // A literal among the operands fixes its event in every sibling: under an
    // And, e (or not e) must hold wherever the other operands are evaluated.
    bool changed = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
      int x = list[i];
      if (op[x] == ev || (op[x] == neg && op[arg0(x)] == ev)) continue;
      for (int w = 0; w < words; ++w) {
        for (;;) {
          const std::uint64_t shared = support[static_cast<std::size_t>(x) * words + w] & pos_set[w];
          if (shared == 0) break;
          x = assign(x, w * 64 + __builtin_ctzll(shared), neutral);
          list[i] = x;
          changed = true;
        }
        if (!any_neg) continue;
        for (;;) {
          const std::uint64_t shared = support[static_cast<std::size_t>(x) * words + w] & neg_set[w];
          if (shared == 0) break;
          x = assign(x, w * 64 + __builtin_ctzll(shared), absorbing);
          list[i] = x;
          changed = true;
        }
      }
    }
    if (!changed) break;
    operands.swap(list);
  }

  if (list.size() >= 2 && list.size() <= kMaxAbsorbed) {
    absorb(list, is_and ? Op::Or : Op::And);
    if (list.empty()) return neutral;
  }
  if (list.size() == 1) return list[0];
  return intern(o, list, 0);
}

void Formula::absorb(std::vector<int>& list, Op d) const {
  const auto code = static_cast<std::uint8_t>(d);
  // Whether every operand of y occurs among those of x; both lists sorted.
  auto contains = [this](int x, int y) {
    const std::int32_t* a = args.data() + first[x];
    const std::int32_t* a_end = a + count[x];
    const std::int32_t* b = args.data() + first[y];
    const std::int32_t* b_end = b + count[y];
    while (b != b_end) {
      while (a != a_end && *a < *b) ++a;
      if (a == a_end || *a != *b) return false;
      ++a;
      ++b;
    }
    return true;
  };
  auto support_within = [this](int y, int x) {
    const std::uint64_t* sy = support.data() + static_cast<std::size_t>(y) * words;
    const std::uint64_t* sx = support.data() + static_cast<std::size_t>(x) * words;
    for (int w = 0; w < words; ++w) {
      if ((sy[w] & ~sx[w]) != 0) return false;
    }
    return true;
  };

  // Every element is judged against the whole list as given (an element that
  // is dropped still absorbs others), then the kept ones close up in order.
  auto dropped = [&](std::size_t i) {
    const int x = list[i];
    if (op[x] != code) return false;
    for (std::size_t j = 0; j < list.size(); ++j) {
      const int y = list[j];
      if (j != i && op[y] == code && count[y] < count[x] && support_within(y, x) && contains(x, y)) {
        return true;
      }
    }
    return false;
  };
  if (list.size() <= 64) {
    std::uint64_t drop = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (dropped(i)) drop |= std::uint64_t{1} << i;
    }
    std::size_t to = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!((drop >> i) & 1U)) list[to++] = list[i];
    }
    list.resize(to);
    return;
  }
  std::vector<char> drop(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) drop[i] = dropped(i);
  std::size_t to = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!drop[i]) list[to++] = list[i];
  }
  list.resize(to);
}

int Formula::make_xor(const std::vector<int>& operands) {
  bool parity = false;
  std::vector<int>& list = xor_list_;
  list.clear();
  for (int x : operands) {
    if (op_of(x) == Op::Not) {
      x = arg0(x);
      parity = !parity;
    }
    if (op_of(x) == Op::Const) {
      if (x == 1) parity = !parity;
    } else if (op_of(x) == Op::Xor) {
      const auto begin = args.begin() + static_cast<std::ptrdiff_t>(first[x]);
      list.insert(list.end(), begin, begin + count[x]);
    } else {
      list.push_back(x);
    }
  }
  std::sort(list.begin(), list.end());
  // x xor x is false: equal neighbours cancel, leaving the odd-count ids.
  std::vector<int>& odd = xor_odd_;
  odd.clear();
  for (int x : list) {
    if (!odd.empty() && odd.back() == x) {
      odd.pop_back();
    } else {
      odd.push_back(x);
    }
  }
  if (odd.empty()) return parity ? 1 : 0;
  const int r = odd.size() == 1 ? odd[0] : intern(Op::Xor, odd, 0);
  return parity ? make(Op::Not, {r}, 0) : r;
}

// Restriction of the sub-graph below n, operands before their gate and in
// operand order, exactly as a recursive descent would do it (node ids depend
// on that order). The descent is kept on an explicit stack so that a formula
// of any depth is restricted without deep native recursion.
int Formula::assign(int n, int e, int value) {
  if (e < 0 || e >= 64 * words || !depends_on(n, e)) return n;
  if (op_of(n) == Op::Event) return value;

  auto key_of = [e, value](int node) {
    return (static_cast<std::uint64_t>(node) << 32) | (static_cast<std::uint64_t>(e) * 2) |
           static_cast<std::uint64_t>(value);
  };
  // Answers without descending, or returns -1 when node must be rebuilt.
  auto quick = [&](int node) {
    if (!depends_on(node, e)) return node;
    if (op_of(node) == Op::Event) return value;
    const std::uint64_t key = key_of(node);
    const AssignEntry& known = memo.at(fmix(key));
    if (known.key == key) return static_cast<int>(known.value);
    return -1;
  };

  const Nesting nesting(nested_);
  Work& area = work(nested_);
  std::vector<AssignFrame>& stack = area.stack;
  std::vector<int>& done = area.done;  // restricted operands of the open frames, in frame order
  std::vector<int>& operands = area.rebuilt;
  stack.clear();
  done.clear();

  const int top = quick(n);
  if (top >= 0) return top;
  stack.push_back({n, 0, 0});
  int result = -1;
  while (!stack.empty()) {
    AssignFrame& f = stack.back();
    if (f.next < count[f.node]) {
      const int a = args[first[f.node] + f.next];
      ++f.next;
      const int r = quick(a);
      if (r >= 0) {
        done.push_back(r);
      } else {
        stack.push_back({a, 0, done.size()});
      }
      continue;
    }
    const int node = f.node;
    operands.assign(done.begin() + static_cast<std::ptrdiff_t>(f.results), done.end());
    done.resize(f.results);
    stack.pop_back();
    // make may call assign again (literal propagation) and so resize the memo:
    // the slot is computed only afterwards.
    const int r = make(op_of(node), operands, param[node]);
    const std::uint64_t key = key_of(node);
    memo.at(fmix(key)) = {key, r};
    if (stack.empty()) {
      result = r;
    } else {
      done.push_back(r);
    }
  }
  return result;
}

}  // namespace prob
}  // namespace bmcore
