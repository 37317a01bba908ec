// Random formulas and their exact probability by enumeration, for the
// cross-checks of the probability engines.
#pragma once

#include <random>
#include <vector>

#include "prob/formula.hpp"

namespace testing_prob {

using bmcore::prob::Formula;
using bmcore::prob::Op;

// Builds `gates` random gates over `events` events with every operator,
// operands drawn from the events and the earlier gates (so sub-formulas are
// shared); returns the last one built.
inline int random_formula(Formula& f, std::mt19937& rng, int events, int gates) {
  std::vector<int> pool;
  for (int e = 0; e < events; ++e) pool.push_back(f.intern(Op::Event, {e}, 0));
  int last = pool.back();
  const Op kinds[] = {Op::And, Op::Or, Op::Not, Op::Xor, Op::Vote, Op::And, Op::Or};
  for (int g = 0; g < gates; ++g) {
    const Op op = kinds[rng() % 7];
    const int n = op == Op::Not ? 1 : 2 + static_cast<int>(rng() % 3);
    std::vector<int> operands;
    for (int i = 0; i < n; ++i) operands.push_back(pool[rng() % pool.size()]);
    const int k = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
    last = f.make(op, operands, k);
    if (last > 1) pool.push_back(last);
  }
  return last;
}

// A random conjunction of `clauses` disjunctions of three literals over
// `events` events: hard for the splitter, whose splits grow quickly with size.
inline int random_cnf(Formula& f, std::mt19937& rng, int events, int clauses) {
  std::vector<int> ev;
  for (int e = 0; e < events; ++e) ev.push_back(f.intern(Op::Event, {e}, 0));
  std::vector<int> all;
  for (int c = 0; c < clauses; ++c) {
    std::vector<int> literals;
    for (int j = 0; j < 3; ++j) {
      const int x = ev[rng() % ev.size()];
      literals.push_back(rng() % 2 ? f.make(Op::Not, {x}, 0) : x);
    }
    all.push_back(f.make(Op::Or, literals, 0));
  }
  return f.make(Op::And, all, 0);
}

// Truth value of every node for one assignment (bit e of `on` = event e).
inline std::vector<char> evaluate(const Formula& f, unsigned on) {
  std::vector<char> v(static_cast<std::size_t>(f.size()), 0);
  for (int n = 0; n < f.size(); ++n) {
    const int* a = f.args.data() + f.first[n];
    const int c = f.count[n];
    int ones = 0;
    for (int i = 0; i < c && f.op_of(n) > Op::Event; ++i) ones += v[a[i]];
    switch (f.op_of(n)) {
      case Op::Const: v[n] = static_cast<char>(a[0]); break;
      case Op::Event: v[n] = static_cast<char>((on >> a[0]) & 1u); break;
      case Op::And: v[n] = ones == c; break;
      case Op::Or: v[n] = ones > 0; break;
      case Op::Not: v[n] = ones == 0; break;
      case Op::Xor: v[n] = ones % 2; break;
      case Op::Vote: v[n] = ones >= f.param[n]; break;
      default: break;
    }
  }
  return v;
}

// Probability of node `root` for one row of event probabilities.
inline double enumerate(const Formula& f, int root, const std::vector<double>& p) {
  const int events = static_cast<int>(p.size());
  double sum = 0.0;
  for (unsigned on = 0; on < (1u << events); ++on) {
    if (!evaluate(f, on)[root]) continue;
    double w = 1.0;
    for (int e = 0; e < events; ++e) w *= (on >> e) & 1u ? p[e] : 1.0 - p[e];
    sum += w;
  }
  return sum;
}

}  // namespace testing_prob
