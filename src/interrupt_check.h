// R side of the interrupt hook: the callback that asks R about Ctrl-C.
#pragma once

#include <Rcpp.h>

#include "core/interrupt.hpp"

// Asks R whether the user has interrupted; throws
// Rcpp::internal::InterruptedException if so, returns normally otherwise.
// R's non-local exit stops at R_ToplevelExec, so it never jumps over C++ frames.
void check_interrupt();

// Installs check_interrupt as the hook for the lifetime of a routine call and
// restores the previous hook on every way out. Declare it before any other work.
class hook_guard : public bmcore::HookGuard {
 public:
  hook_guard() : bmcore::HookGuard(&check_interrupt) {}
};
