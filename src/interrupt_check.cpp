#include "interrupt_check.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <stdexcept>
#include <string>

// An R error raised while R was asked about Ctrl-C: a time limit set by
// setTimeLimit() that expired. It reaches R as an error of this class (see
// call_routine() in R/routines.R), not as an interrupt.
class r_error_while_polling : public std::runtime_error {
 public:
  explicit r_error_while_polling(const std::string& message) : std::runtime_error(message) {}
};

namespace {

struct Poll {
  bool failed = false;
  std::string message;
};

SEXP ask_r(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

SEXP keep_error(SEXP condition, void* data) {
  Poll& poll = *static_cast<Poll*>(data);
  poll.failed = true;
  SEXP message = Rf_isVectorList(condition) && Rf_length(condition) > 0
                     ? VECTOR_ELT(condition, 0) : R_NilValue;
  poll.message = Rf_isString(message) && Rf_length(message) > 0
                     ? Rf_translateCharUTF8(STRING_ELT(message, 0)) : "an R error";
  return R_NilValue;
}

// R's errors are caught here, inside the top-level context, so that what
// ends that context early is an interrupt and nothing else.
void check_user_interrupt(void* data) { R_tryCatchError(ask_r, nullptr, keep_error, data); }

}  // namespace

void check_interrupt() {
  Poll poll;
  if (!R_ToplevelExec(check_user_interrupt, &poll)) {
    throw Rcpp::internal::InterruptedException();
  }
  if (poll.failed) throw r_error_while_polling(poll.message);
}

memory_return_guard::~memory_return_guard() {
#if defined(__GLIBC__)
  if (std::uncaught_exceptions() > exceptions_) malloc_trim(0);
#endif
}
