// The RTSP client's attempt policy on a simulated clock: the idle limit, the
// touch watchdog, the keep-alive timing and the pauses between attempts,
// wrapped tick counters included.

#include "net/rtsp/attempt_policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace velo {
namespace {

using Verdict = AttemptPolicy::Verdict;

// One wake-up of a worker: the tick, whether a network event came, the
// session's last touch, and what the policy must say.
struct Wake {
  uint32_t now;
  bool event;
  uint32_t lastTouch;
  Verdict expected;
};

struct WakeCase {
  const char* name;
  uint32_t begin;
  std::vector<Wake> wakes;
};

TEST(AttemptPolicyTest, IdleLimitAndTouchWatchdog) {
  constexpr uint32_t kNearWrap = 0xFFFFF000u;
  const WakeCase cases[] = {
      {"quiet for 9999 ms goes on, 10000 ends the attempt",
       1000,
       {{6000, false, 6000, Verdict::kGoOn}, {10999, false, 10000, Verdict::kGoOn}, {11000, false, 10000, Verdict::kIdle}}},
      {"an event moves the idle limit",
       0,
       {{5000, true, 5000, Verdict::kGoOn}, {14999, false, 14000, Verdict::kGoOn}, {15000, false, 14000, Verdict::kIdle}}},
      {"untouched for 6600 ms ends the client, events or not",
       0,
       {{6599, true, 0, Verdict::kGoOn}, {6600, true, 0, Verdict::kUntouched}}},
      {"the idle limit is checked before the watchdog",
       0,
       {{10000, false, 0, Verdict::kIdle}}},
      {"across the counter's wrap the differences still count",
       kNearWrap,
       {{kNearWrap + 9999, false, kNearWrap + 9000, Verdict::kGoOn},
        {kNearWrap + 10000, false, kNearWrap + 9000, Verdict::kIdle}}},
      {"a touch taken just after `now` is no time-out",
       0,
       {{3000, true, 3005, Verdict::kGoOn}}},
      {"a difference above 999000 ms is a wrapped counter, not a time-out",
       0,
       {{1000000, false, 1000000 - 10, Verdict::kGoOn}, {2000, false, 1000000, Verdict::kGoOn}}},
  };
  for (const WakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AttemptPolicy policy;
    policy.BeginAttempt(c.begin);
    for (const Wake& w : c.wakes) {
      SCOPED_TRACE(w.now);
      EXPECT_EQ(policy.OnWake(w.now, w.event, w.lastTouch), w.expected);
    }
  }
}

TEST(AttemptPolicyTest, KeepAliveEveryTwentySeconds) {
  struct Step {
    uint32_t now;
    bool due;
  };
  struct Case {
    const char* name;
    uint32_t begin;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"due only after more than 20000 ms, counted from the one sent",
       500,
       {{20500, false}, {20501, true}, {20502, false}, {40501, false}, {40502, true}}},
      {"a wrapped counter sends one rather than never",
       0xFFFFFF00u,
       {{0x000000FFu, false}, {0xFFFFFF00u + 20001, true}}},
      {"a tick before the last one (a wrap) is due at once",
       100000,
       {{99000, true}, {99001, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttemptPolicy policy;
    policy.BeginAttempt(c.begin);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.now);
      EXPECT_EQ(policy.TakeKeepAlive(s.now), s.due);
    }
  }
}

TEST(AttemptPolicyTest, PauseAfterEachAttempt) {
  struct Case {
    AttemptEnd end;
    uint32_t random;
    uint32_t pauseMs;
  };
  const Case cases[] = {
      // After no data or a closed connection: 5 to 9 s in steps of 1 s.
      {AttemptEnd::kNoData, 0, 5000},
      {AttemptEnd::kNoData, 4, 9000},
      {AttemptEnd::kNoData, 5, 5000},
      {AttemptEnd::kClosed, 3, 8000},
      {AttemptEnd::kClosed, 0xFFFFFFFFu, 5000},
      // After anything else: 30 to 39 s.
      {AttemptEnd::kRtspError, 0, 30000},
      {AttemptEnd::kRtspError, 9, 39000},
      {AttemptEnd::kSendFailed, 10, 30000},
      {AttemptEnd::kRunning, 19, 39000},
      {AttemptEnd::kSendFailed, 0xFFFFFFFFu, 35000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << AttemptEndName(c.end) << " r=" << c.random);
    EXPECT_EQ(AttemptPolicy::PauseMs(c.end, c.random), c.pauseMs);
  }
}

TEST(AttemptPolicyTest, EndNumbersAndWakeInterval) {
  // The numbers the log shows and older tools read.
  EXPECT_EQ(static_cast<int>(AttemptEnd::kNoData), 1);
  EXPECT_EQ(static_cast<int>(AttemptEnd::kClosed), 2);
  EXPECT_EQ(static_cast<int>(AttemptEnd::kRtspError), 3);
  EXPECT_EQ(static_cast<int>(AttemptEnd::kSendFailed), 4);
  // A playout delay needs the short wake-ups for its steps.
  EXPECT_EQ(AttemptPolicy::WaitMs(0), 100u);
  EXPECT_EQ(AttemptPolicy::WaitMs(300), 20u);
}

TEST(AttemptPolicyTest, SendGivesUpAfterTheIdleLimit) {
  EXPECT_FALSE(AttemptPolicy::SendTimedOut(9999, 0));
  EXPECT_TRUE(AttemptPolicy::SendTimedOut(10000, 0));
  EXPECT_FALSE(AttemptPolicy::SendTimedOut(0xFFFFFF00u + 9999, 0xFFFFFF00u));
  EXPECT_TRUE(AttemptPolicy::SendTimedOut(0xFFFFFF00u + 10000, 0xFFFFFF00u));
}

}  // namespace
}  // namespace velo
