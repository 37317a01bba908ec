// The process-wide interrupt hook that every engine polls.
//
// Engines know nothing of R. While an R-facing routine runs, the hook holds a
// callback that asks R whether the user pressed Ctrl-C and throws if so; the
// exception unwinds the engine, whose containers release themselves. The hook
// is null whenever no routine runs, and a null hook makes every poll a no-op.
#pragma once

#include <cstdint>

namespace bmcore {

using InterruptFn = void (*)();

// The one hook of the process. Null at load time and after every routine.
InterruptFn& interrupt_hook();

// Calls the hook when one is installed. May throw whatever the hook throws.
inline void poll_interrupt() {
  InterruptFn hook = interrupt_hook();
  if (hook != nullptr) hook();
}

// Poll periods, as masks of a counter's low bits: poll when (counter & mask) == 0.
constexpr std::uint64_t kPollEvery64 = 0x3F;
constexpr std::uint64_t kPollEvery1024 = 0x3FF;
constexpr std::uint64_t kPollEvery4096 = 0xFFF;
constexpr std::uint64_t kPollEvery65536 = 0xFFFF;
constexpr std::uint64_t kPollEvery1048576 = 0xFFFFF;

// Polls when the counter's low bits under `mask` are all zero.
inline void poll_at(std::uint64_t counter, std::uint64_t mask) {
  if ((counter & mask) == 0) poll_interrupt();
}

// Installs `callback` for its lifetime and puts back whatever it found, on
// every way out (normal return or exception).
class HookGuard {
 public:
  explicit HookGuard(InterruptFn callback) : saved_(interrupt_hook()) {
    interrupt_hook() = callback;
  }
  ~HookGuard() { interrupt_hook() = saved_; }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;

 private:
  InterruptFn saved_;
};

}  // namespace bmcore
