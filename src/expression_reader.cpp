#include "expression_reader.h"

#include <algorithm>
#include <cmath>
#include <vector>

using bmcore::prob::Op;

namespace {

// Reading recurses once per level of nesting of the expression (left-nested
// chains of + and * excepted, they are read in a loop), and so does much of
// the work on the formula afterwards. Deeper expressions are refused rather
// than allowed to exhaust the C stack; trees written by the package nest far
// less, gates used deep down being bound to names in a block.
constexpr int kMaxDepth = 5000;

struct Names {
  SEXP names;
  std::vector<SEXP>* symbols;
};

// Runs under R_UnwindProtect: nothing here owns memory, so an R error in the
// translation of a name skips no destructor.
SEXP install_names(void* data) {
  Names* n = static_cast<Names*>(data);
  for (std::size_t i = 0; i < n->symbols->size(); ++i) {
    (*n->symbols)[i] = Rf_installTrChar(STRING_ELT(n->names, static_cast<R_xlen_t>(i)));
  }
  return R_NilValue;
}

}  // namespace

Reader::Reader(bmcore::prob::Formula& f, SEXP names)
    : formula(&f),
      plus(Rf_install("+")),
      times(Rf_install("*")),
      paren(Rf_install("(")),
      not_sym(Rf_install("not")),
      xor_sym(Rf_install("xor")),
      vote(Rf_install("vote")),
      brace(Rf_install("{")),
      arrow(Rf_install("<-")),
      equals(Rf_install("=")) {
  std::vector<SEXP> symbols(static_cast<std::size_t>(Rf_xlength(names)), R_NilValue);
  Names data{names, &symbols};
  Rcpp::unwindProtect(&install_names, &data);
  for (std::size_t i = 0; i < symbols.size(); ++i) events.emplace(symbols[i], static_cast<int>(i));
}

int Reader::fail() {
  ok = false;
  return 0;
}

bool Reader::is_call_to(SEXP x, SEXP head, R_xlen_t n_args) const {
  return TYPEOF(x) == LANGSXP && CAR(x) == head && Rf_xlength(x) == n_args + 1;
}

SEXP Reader::strip(SEXP x) const {
  while (is_call_to(x, paren, 1)) x = CADR(x);
  return x;
}

int Reader::read(SEXP x) {
  if (!ok) return 0;
  if (depth_ >= kMaxDepth) return fail();
  x = strip(x);
  if (TYPEOF(x) == SYMSXP) {
    auto b = bound.find(x);
    if (b != bound.end()) return b->second;
    auto e = events.find(x);
    if (e == events.end()) return fail();
    return formula->intern(Op::Event, {e->second}, 0);
  }
  if ((TYPEOF(x) == REALSXP || TYPEOF(x) == INTSXP) && Rf_xlength(x) == 1) {
    const double v = Rf_asReal(x);
    if (v == 0) return 0;
    if (v == 1) return 1;
    return fail();
  }
  if (TYPEOF(x) != LANGSXP) return fail();
  ++depth_;
  const int node = CAR(x) == brace ? read_block(x) : read_call(x);
  --depth_;
  return ok ? node : 0;
}

// Bindings stay visible for the rest of the reading, blocks nested in later
// operands included; a name is bound at most once and never shadows an event.
int Reader::read_block(SEXP x) {
  if (Rf_xlength(x) < 2) return fail();
  SEXP s = CDR(x);
  for (; CDR(s) != R_NilValue; s = CDR(s)) {
    SEXP a = CAR(s);
    if (!(is_call_to(a, arrow, 2) || is_call_to(a, equals, 2))) return fail();
    SEXP name = CADR(a);
    if (TYPEOF(name) != SYMSXP || events.count(name) != 0 || bound.count(name) != 0) return fail();
    const int node = read(CADDR(a));
    if (!ok) return 0;
    bound.emplace(name, node);
  }
  return read(CAR(s));
}

int Reader::read_call(SEXP x) {
  auto m = memo.find(x);
  if (m != memo.end()) return m->second;
  SEXP head = CAR(x);
  const R_xlen_t n_args = Rf_xlength(x) - 1;
  int node;
  if ((head == plus || head == times) && n_args == 2) {
    node = read_chain(x, head);
  } else if (head == not_sym && n_args == 1) {
    const int a = read(CADR(x));
    if (!ok) return 0;
    node = formula->make(Op::Not, {a}, 0);
  } else if (head == xor_sym && n_args == 2) {
    const int a = read(CADR(x));
    if (!ok) return 0;
    const int b = read(CADDR(x));
    if (!ok) return 0;
    node = formula->make(Op::Xor, {a, b}, 0);
  } else if (head == vote && n_args >= 2) {
    SEXP k = CADR(x);
    if (!((TYPEOF(k) == REALSXP || TYPEOF(k) == INTSXP) && Rf_xlength(k) == 1)) return fail();
    const double v = Rf_asReal(k);
    if (!(v > 0 && v == std::floor(v))) return fail();
    std::vector<int> operands;
    for (SEXP s = CDDR(x); s != R_NilValue; s = CDR(s)) {
      operands.push_back(read(CAR(s)));
      if (!ok) return 0;
    }
    // No count of operands can reach a threshold above the number of
    // arguments, so clamping there keeps the meaning and fits an int.
    const int threshold = static_cast<int>(std::min(v, static_cast<double>(n_args)));
    node = formula->make(Op::Vote, operands, threshold);
  } else {
    return fail();
  }
  if (!ok) return 0;
  memo.emplace(x, node);
  return node;
}

// a + b + c is parsed as (a + b) + c: the left-nested chain is read in a loop,
// right operands first, so that a long sum costs no recursion.
int Reader::read_chain(SEXP x, SEXP f) {
  std::vector<int> operands;
  SEXP c = x;
  while (is_call_to(c, f, 2)) {
    operands.push_back(read(CADDR(c)));
    if (!ok) return 0;
    c = strip(CADR(c));
  }
  operands.push_back(read(c));
  if (!ok) return 0;
  std::reverse(operands.begin(), operands.end());
  return formula->make(f == plus ? Op::Or : Op::And, operands, 0);
}
