#include "prob/steps.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/interrupt.hpp"

namespace bmcore {
namespace prob {

namespace {

// Total work area, in doubles: short programs get full blocks of rows, and
// programs of up to 16 million values still get more than one row per block.
constexpr long long kWorkDoubles = 16000000;
constexpr int kMaxBlock = 512;

// The values of one block of rows, one pointer per value id in use.
struct Block {
  const double* probs;
  int rows;
  int r0;
  int inputs;
  double* work;
  std::size_t block;
  const int* slot;  // work-area slot of each value id from `inputs` on

  const double* values(int id) const {
    if (id < inputs) {
      return probs + static_cast<std::size_t>(id) * static_cast<std::size_t>(rows) +
             static_cast<std::size_t>(r0);
    }
    return work + static_cast<std::size_t>(slot[id - inputs]) * block;
  }
};

void eval_and(const Block& b, const int* x, int n, int m, double* out) {
  std::fill(out, out + m, 1.0);
  for (int a = 0; a < n; ++a) {
    const double* p = b.values(x[a]);
    for (int i = 0; i < m; ++i) out[i] *= p[i];
  }
}

void eval_or(const Block& b, const int* x, int n, int m, double* out) {
  std::fill(out, out + m, 0.0);
  for (int a = 0; a < n; ++a) {
    const double* p = b.values(x[a]);
    for (int i = 0; i < m; ++i) out[i] = (1.0 - out[i]) * p[i] + out[i];
  }
}

void eval_xor(const Block& b, const int* x, int n, int m, double* out) {
  std::fill(out, out + m, 0.0);
  for (int a = 0; a < n; ++a) {
    const double* p = b.values(x[a]);
    for (int i = 0; i < m; ++i) out[i] = (1.0 - p[i]) * out[i] + (1.0 - out[i]) * p[i];
  }
}

void eval_ite(const Block& b, const int* x, int m, double* out) {
  const double* c = b.values(x[0]);
  const double* t = b.values(x[1]);
  const double* e = b.values(x[2]);
  for (int i = 0; i < m; ++i) out[i] = (1.0 - c[i]) * e[i] + c[i] * t[i];
}

// table[j*m + i]: probability that exactly j of the inputs seen so far are
// true in row i, for j < k; the result collects the rows' k-th true input.
void eval_vote(const Block& b, int k, const int* x, int n, int m, double* table, double* out) {
  std::fill(out, out + m, 0.0);
  if (k < 1) {
    std::fill(out, out + m, 1.0);
    return;
  }
  const std::size_t mm = static_cast<std::size_t>(m);
  std::fill(table, table + mm, 1.0);
  std::fill(table + mm, table + static_cast<std::size_t>(k) * mm, 0.0);
  for (int a = 0; a < n; ++a) {
    const double* p = b.values(x[a]);
    const double* top = table + static_cast<std::size_t>(k - 1) * mm;
    for (int i = 0; i < m; ++i) out[i] += top[i] * p[i];
    for (int j = k - 1; j >= 1; --j) {
      double* now = table + static_cast<std::size_t>(j) * mm;
      const double* below = now - mm;
      for (int i = 0; i < m; ++i) now[i] = (1.0 - p[i]) * now[i] + p[i] * below[i];
    }
    for (int i = 0; i < m; ++i) table[i] *= 1.0 - p[i];
  }
}

}  // namespace

int Steps::add(Op kind, const std::vector<int>& operands) {
  if (operands.size() == 1 && kind != Op::Not) return operands[0];
  op.push_back(static_cast<std::uint8_t>(kind));
  first.push_back(args.size());
  args.insert(args.end(), operands.begin(), operands.end());
  return next++;
}

int Steps::block_size(long long values) {
  const long long b = kWorkDoubles / std::max(values, 1LL);
  if (b > kMaxBlock - 1) return kMaxBlock;
  if (b <= 1) return 1;
  return static_cast<int>(b);
}

std::vector<int> Steps::slots(int id) const {
  const std::size_t n = op.size();
  const int base = inputs + 2;
  // The value ids that step s reads: its operands, less a Vote's threshold.
  auto read_by = [this, n](std::size_t s) {
    const std::size_t begin = first[s] + (static_cast<Op>(op[s]) == Op::Vote ? 1 : 0);
    const std::size_t end = s + 1 < n ? first[s + 1] : args.size();
    return std::make_pair(begin, end);
  };
  // last[s]: the last step that reads the value of step s; -1 when none.
  std::vector<int> last(n, -1);
  for (std::size_t s = 0; s < n; ++s) {
    const auto [begin, end] = read_by(s);
    for (std::size_t j = begin; j < end; ++j) {
      if (args[j] >= base) last[static_cast<std::size_t>(args[j] - base)] = static_cast<int>(s);
    }
  }
  std::vector<int> slot(n + 2);
  slot[0] = 0;
  slot[1] = 1;
  std::vector<int> free_slots;
  int used = 2;
  for (std::size_t s = 0; s < n; ++s) {
    int mine;
    if (free_slots.empty()) {
      mine = used++;
    } else {
      mine = free_slots.back();
      free_slots.pop_back();
    }
    slot[s + 2] = mine;
    // Operands read for the last time give their slots back, after the
    // result has its own: a step never writes where it reads.
    const auto [begin, end] = read_by(s);
    for (std::size_t j = begin; j < end; ++j) {
      const int v = args[j];
      if (v < base || v == id) continue;
      int& l = last[static_cast<std::size_t>(v - base)];
      if (l != static_cast<int>(s)) continue;
      l = -2;
      free_slots.push_back(slot[static_cast<std::size_t>(v - inputs)]);
    }
    if (last[s] == -1 && static_cast<int>(s) + base != id) free_slots.push_back(mine);
  }
  return slot;
}

void Steps::run(const double* probs, int rows, double* out, int id) const {
  if (rows <= 0) return;
  // The rows of a block follow the length of the program, so the interrupt
  // polls (one every 64 blocks) come as often as before; the work area holds
  // only the values still needed, one slot each. A block never holds more
  // rows than there are.
  const long long values = static_cast<long long>(next) - inputs;
  const int block = std::min(block_size(values), rows);
  const std::size_t bs = static_cast<std::size_t>(block);
  const std::vector<int> slot = slots(id);
  int held = 2;
  for (int x : slot) held = std::max(held, x + 1);
  std::vector<double> work(static_cast<std::size_t>(held) * bs, 0.0);
  std::fill(work.begin() + static_cast<std::ptrdiff_t>(bs),
            work.begin() + static_cast<std::ptrdiff_t>(2 * bs), 1.0);

  // One scratch table serves every Vote step: size it for the largest threshold.
  int max_k = 0;
  for (std::size_t s = 0; s < op.size(); ++s) {
    if (static_cast<Op>(op[s]) == Op::Vote && first[s] < args.size()) {
      max_k = std::max(max_k, args[first[s]]);
    }
  }
  std::vector<double> table(static_cast<std::size_t>(max_k) * bs);

  Block b{probs, rows, 0, inputs, work.data(), bs, slot.data()};
  for (int r0 = 0; r0 < rows; r0 += block) {
    poll_at(static_cast<std::uint64_t>(r0 / block), kPollEvery64);
    const int m = std::min(block, rows - r0);
    b.r0 = r0;
    for (std::size_t s = 0; s < op.size(); ++s) {
      const std::size_t begin = first[s];
      const std::size_t end = s + 1 < op.size() ? first[s + 1] : args.size();
      const int* x = args.data() + begin;
      const int n = static_cast<int>(end - begin);
      double* result = work.data() + static_cast<std::size_t>(slot[2 + s]) * bs;
      switch (static_cast<Op>(op[s])) {
        case Op::And:
          eval_and(b, x, n, m, result);
          break;
        case Op::Xor:
          eval_xor(b, x, n, m, result);
          break;
        case Op::Not: {
          const double* p = b.values(x[0]);
          for (int i = 0; i < m; ++i) result[i] = 1.0 - p[i];
          break;
        }
        case Op::Ite:
          eval_ite(b, x, m, result);
          break;
        case Op::Vote:
          eval_vote(b, n > 0 ? x[0] : 0, x + 1, n - 1, m, table.data(), result);
          break;
        default:
          eval_or(b, x, n, m, result);
          break;
      }
    }
    const double* wanted = b.values(id);
    std::copy(wanted, wanted + m, out + r0);
  }
}

}  // namespace prob
}  // namespace bmcore
