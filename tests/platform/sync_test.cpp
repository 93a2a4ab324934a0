/*
 * Checks Event in its manual and automatic reset modes and WaitForAny over a list of events. Waits
 * of 0 only poll, timed waits are measured with the steady clock, and other threads call Set to
 * wake the waiters.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace velo::platform {
namespace {

using Mode = Event::Mode;

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  Event event(Mode::kManualReset);
  // A wait of 0 polls and returns at once.
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  // In manual reset mode a successful wait leaves the event signalled.
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
  Event initially(Mode::kManualReset, true);
  EXPECT_TRUE(initially.Wait(0));
}

TEST(EventTest, AutoResetReleasesOneWaitPerSet) {
  Event event(Mode::kAutoReset);
  event.Set();
  event.Set();  // two sets before a wait still count once
  EXPECT_TRUE(event.Wait(0));
  // The first wait consumed the only signal.
  EXPECT_FALSE(event.Wait(0));

  // Two waiters, one Set: exactly one of them wakes.
  std::atomic<int> woken{0};
  // Each waiter gives up after 300 ms; the 50 ms sleep lets both reach their wait before the
  // single Set.
  std::thread a([&] { woken += event.Wait(300) ? 1 : 0; });
  std::thread b([&] { woken += event.Wait(300) ? 1 : 0; });
  SleepMs(50);
  event.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
}

TEST(EventTest, WaitTimesOutAndWakesFromAnotherThread) {
  Event event(Mode::kAutoReset);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(60));
  // The 5 ms of slack allows for clock granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(55));

  std::thread setter([&] {
    SleepMs(30);
    event.Set();
  });
  EXPECT_TRUE(event.Wait(kInfinite));
  setter.join();
}

TEST(WaitForAnyTest, ReportsLowestSignalledAndLeavesOthersSignalled) {
  Event first(Mode::kAutoReset);
  Event second(Mode::kAutoReset);
  // The null entry is skipped, and the index returned counts positions in the array, so second is
  // at index 2.
  Waitable* both[] = {&first, nullptr, &second};
  EXPECT_EQ(WaitForAny(both, 0), kWaitTimeout);
  second.Set();
  first.Set();
  // With both set, the lowest index wins and only that event is consumed.
  EXPECT_EQ(WaitForAny(both, 0), 0);
  // `second` was not consumed by the first wait.
  EXPECT_EQ(WaitForAny(both, 0), 2);
  EXPECT_EQ(WaitForAny(both, 20), kWaitTimeout);
  // An empty list simply times out.
  EXPECT_EQ(WaitForAny({}, 0), kWaitTimeout);
}

}  // namespace
}  // namespace velo::platform
