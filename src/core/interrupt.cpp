/*
 * Keeps the hook in a function-local static, returned by reference so HookGuard can swap it.
 */
#include "core/interrupt.hpp"

namespace bmcore {

InterruptFn& interrupt_hook() {
  static InterruptFn hook = nullptr;
  return hook;
}

}  // namespace bmcore
