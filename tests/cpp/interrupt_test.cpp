/*
 * Checks that a guard installs an interrupt hook for its own scope and puts the earlier one back
 * on normal exit, after a throw and when nested. Polling goes through that one shared hook, so the
 * tests tell it apart by its effect: counting or throwing.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/interrupt.hpp"

namespace {

// Shared by the whole file, so it must be zeroed before counting.
int polls = 0;
void count_poll() { ++polls; }
void throwing_poll() { throw std::runtime_error("interrupted"); }

TEST(InterruptHook, NullByDefaultAndPollingNullIsANoOp) {
  EXPECT_EQ(bmcore::interrupt_hook(), nullptr);
  bmcore::poll_interrupt();
}

TEST(InterruptHook, GuardRestoresOnEveryWayOut) {
  {
    bmcore::HookGuard guard(&count_poll);
    polls = 0;
    for (std::uint64_t i = 0; i < 5000; ++i) bmcore::poll_at(i, bmcore::kPollEvery4096);
    EXPECT_EQ(polls, 2);  // i = 0 and i = 4096
  }
  EXPECT_EQ(bmcore::interrupt_hook(), nullptr);

  try {
    bmcore::HookGuard guard(&throwing_poll);
    bmcore::poll_interrupt();
    FAIL() << "the hook should have thrown";
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(bmcore::interrupt_hook(), nullptr);

  // Nested guards put back what they found.
  bmcore::HookGuard outer(&count_poll);
  {
    bmcore::HookGuard inner(&throwing_poll);
  }
  EXPECT_EQ(bmcore::interrupt_hook(), &count_poll);
}

}  // namespace
