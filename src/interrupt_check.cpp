#include "interrupt_check.h"

namespace {

void check_user_interrupt(void*) { R_CheckUserInterrupt(); }

}  // namespace

void check_interrupt() {
  if (!R_ToplevelExec(check_user_interrupt, nullptr)) {
    throw Rcpp::internal::InterruptedException();
  }
}
