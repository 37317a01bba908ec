// R side of the interrupt hook: the callback that asks R about Ctrl-C.
#pragma once

#include <Rcpp.h>

#include <exception>

#include "core/interrupt.hpp"

// Asks R whether the user has interrupted; throws
// Rcpp::internal::InterruptedException if so, returns normally otherwise.
// R's non-local exit stops at R_ToplevelExec, so it never jumps over C++ frames.
void check_interrupt();

// Declared before a long computation's data, gives the memory that the
// computation freed back to the system when it ends by an exception (an
// interrupt, a limit): the allocator would otherwise keep the freed heap of
// millions of small sets, and the R session stay as large as at its peak.
class memory_return_guard {
 public:
  memory_return_guard() : exceptions_(std::uncaught_exceptions()) {}
  ~memory_return_guard();
  memory_return_guard(const memory_return_guard&) = delete;
  memory_return_guard& operator=(const memory_return_guard&) = delete;

 private:
  int exceptions_;
};

// Installs check_interrupt as the hook for the lifetime of a routine call and
// restores the previous hook on every way out. Declare it before any other work.
class hook_guard : public bmcore::HookGuard {
 public:
  hook_guard() : bmcore::HookGuard(&check_interrupt) {}

 private:
  memory_return_guard memory_;
};
