#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/sync.h"

namespace velo::platform {
namespace {

TEST(ThreadTest, RunsUntilStoppedThroughItsWakeEvent) {
  Thread thread;
  Event wake(Event::Mode::kAutoReset);
  Event started(Event::Mode::kManualReset);
  std::atomic<int> rounds{0};
  ASSERT_TRUE(thread.Start(
      [&] {
        while (thread.Running()) {
          started.Set();
          wake.Wait(kInfinite);  // only the stop's Set ends this wait
          ++rounds;
        }
      },
      "velo-test-worker-long-name"));
  ASSERT_TRUE(started.Wait(2000));
  EXPECT_TRUE(thread.Running());
  EXPECT_FALSE(thread.Start([] {}));  // one body at a time
  thread.Stop(&wake);
  EXPECT_FALSE(thread.Running());
  EXPECT_FALSE(thread.Started());
  EXPECT_EQ(rounds.load(), 1);
  // A stopped thread can be started again.
  ASSERT_TRUE(thread.Start([] {}));
  thread.Stop();
}

TEST(ThreadTest, StopFromTheWorkerItselfDoesNotDeadlock) {
  Event done(Event::Mode::kManualReset);
  auto thread = std::make_unique<Thread>();
  Thread* self = thread.get();
  ASSERT_TRUE(thread->Start([&] {
    self->Stop();
    done.Set();
  }));
  EXPECT_TRUE(done.Wait(2000));
  thread.reset();
}

TEST(TickTest, DifferencesWrapAndHugeOnesAreNotTimeOuts) {
  struct Case {
    uint32_t now, since, limit;
    bool expired, due;
  };
  const Case cases[] = {
      {1000, 0, 999, true, true},
      {1000, 0, 1000, false, false},
      {5, 0xFFFFFFF0u, 10, true, true},          // across the wrap: 21 ms
      {5, 0xFFFFFFF0u, 30, false, false},
      {100, 200, 9999, false, true},             // since is after now: a huge difference
      {999000, 0, 6599, true, true},             // the largest difference that counts
      {999001, 0, 6599, false, true},            // beyond it: a wrapped counter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TickExpired(c.now, c.since, c.limit), c.expired) << c.now << " " << c.since;
    EXPECT_EQ(TickDue(c.now, c.since, c.limit), c.due) << c.now << " " << c.since;
  }
}

TEST(TickTest, CountsMilliseconds) {
  const uint32_t before = TickCount();
  SleepMs(30);
  const uint32_t elapsed = TickDiff(TickCount(), before);
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, kWrappedTickDiff);
}

}  // namespace
}  // namespace velo::platform
