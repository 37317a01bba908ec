#include "interrupt_check.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

void check_interrupt() {
  if (!R_ToplevelExec(check_user_interrupt, nullptr)) {
    throw Rcpp::internal::InterruptedException();
  }
}

memory_return_guard::~memory_return_guard() {
#if defined(__GLIBC__)
  if (std::uncaught_exceptions() > exceptions_) malloc_trim(0);
#endif
}
