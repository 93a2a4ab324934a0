// The playout clock (with a simulated tick) and the frame queue with the
// policies that keep its backlog short.

#include <gtest/gtest.h>

#include "session/encoded_frame_queue.h"
#include "session/playout_clock.h"

namespace velo {
namespace {

constexpr uint32_t kFrame = 3000;  // 30 frames per second at 90 kHz

TEST(PlayoutClock, WithoutDelayEveryFrameIsDueAtOnce) {
  PlayoutClock clock;
  const auto d = clock.Decide(1000, 5000, 9000);
  EXPECT_TRUE(d.due);
  EXPECT_FALSE(clock.HasBase());
}

// A stream of frames arriving on time: each is shown the delay after the
// moment its timestamp maps to, whatever the jitter of its arrival.
TEST(PlayoutClock, HoldsEachFrameForTheDelay) {
  PlayoutClock clock;
  clock.SetDelay(100);
  const uint32_t t0 = 0xFFFFF000;  // the tick wraps during the test
  // Frame 0 arrives at t0: the base is taken from it, and it waits 100 ms.
  auto d = clock.Decide(t0, 1000, 1000);
  EXPECT_FALSE(d.due);
  EXPECT_EQ(d.waitMs, 50u);  // half of what is left
  d = clock.Decide(t0 + 60, 1000, 1000);
  EXPECT_FALSE(d.due);
  EXPECT_EQ(d.waitMs, 20u);  // half of the 40 ms left
  EXPECT_EQ(clock.Decide(t0 + 90, 1000, 1000).waitMs, PlayoutClock::kMinWaitMs);
  EXPECT_TRUE(clock.Decide(t0 + 100, 1000, 1000).due);
  // Frame 1 (33 ms later in stream time) is due 133 ms after t0; arriving
  // early does not show it early.
  EXPECT_FALSE(clock.Decide(t0 + 110, 1000 + kFrame, 1000 + kFrame).due);
  EXPECT_FALSE(clock.Decide(t0 + 132, 1000 + kFrame, 1000 + kFrame).due);
  EXPECT_TRUE(clock.Decide(t0 + 134, 1000 + kFrame, 1000 + kFrame).due);
}

TEST(PlayoutClock, TakesANewBaseAfterAStallOrABackwardTickOrAJump) {
  PlayoutClock clock;
  clock.SetDelay(200);
  EXPECT_FALSE(clock.Decide(10000, 0, 0).due);
  EXPECT_EQ(clock.BaseTick(), 10000u);
  // Two minutes later the base no longer holds: taken again from the newest.
  EXPECT_FALSE(clock.Decide(10000 + 120001, 90000, 90000).due);
  EXPECT_EQ(clock.BaseTick(), 130001u);
  EXPECT_EQ(clock.BaseTimestamp(), 90000u);
  // A tick before the base (another thread's older reading) counts as wrapped.
  EXPECT_FALSE(clock.Decide(130000, 90000, 90000).due);
  EXPECT_EQ(clock.BaseTick(), 130000u);
  // A timestamp far ahead of the target is a jump: shown at once.
  EXPECT_TRUE(clock.Decide(130010, 90000 + 100 * 90000, 90000 + 100 * 90000).due);
  EXPECT_EQ(clock.BaseTimestamp(), 90000u + 100 * 90000);
}

TEST(PlayoutClock, FollowsTheDriftOfTheCameraClock) {
  PlayoutClock clock(PlayoutClock::kH264Tuning);
  clock.SetDelay(100);
  uint32_t now = 0;
  uint32_t ts = 0;
  ASSERT_FALSE(clock.Decide(now, ts, ts).due);
  // The camera's clock runs 5 % fast: each frame's timestamp leads the
  // target a little more. After enough samples the base steps forward.
  const uint32_t base = clock.BaseTimestamp();
  for (int i = 0; i < 200; ++i) {
    now += 33;
    ts += 3150;
    clock.OnFrameTaken(now, ts, 1);
  }
  const int32_t moved = static_cast<int32_t>(clock.BaseTimestamp() - base);
  EXPECT_GT(moved, 0);
  EXPECT_EQ(moved % PlayoutClock::kDriftStep, 0);
  EXPECT_LT(clock.AverageLead(), PlayoutClock::kDriftStep);
  // A steady stream does not move it.
  PlayoutClock steady(PlayoutClock::kH264Tuning);
  steady.SetDelay(100);
  ASSERT_FALSE(steady.Decide(0, 0, 0).due);
  for (int i = 1; i <= 200; ++i) steady.OnFrameTaken(static_cast<uint32_t>(i * 100), static_cast<uint32_t>(i * 9000), 1);
  EXPECT_EQ(steady.BaseTimestamp(), 0u);
}

TEST(PlayoutClock, JpegTuningActsOnlyOnABacklog) {
  PlayoutClock clock(PlayoutClock::kJpegTuning);
  clock.SetDelay(100);
  ASSERT_FALSE(clock.Decide(0, 0, 0).due);
  for (int i = 1; i <= 20; ++i) clock.OnFrameTaken(0, static_cast<uint32_t>(i * 2000), 3);
  EXPECT_EQ(clock.BaseTimestamp(), 0u) << "three frames waiting is no backlog";
  for (int i = 1; i <= 20; ++i) clock.OnFrameTaken(0, static_cast<uint32_t>(i * 2000), 8);
  EXPECT_GT(clock.BaseTimestamp(), 0u);
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> FrameBytes(uint8_t fill, size_t size) { return std::vector<uint8_t>(size, fill); }

void PushFrames(FrameList& list, std::initializer_list<std::pair<uint32_t, bool>> frames) {
  uint8_t fill = 1;
  for (const auto& [timestamp, key] : frames) list.Push(FrameBytes(fill++, 10), {timestamp, 0, key});
}

TEST(FrameList, KeepsFramesInOrderAcrossDropsAndCompaction) {
  FrameList list;
  for (uint8_t i = 0; i < 50; ++i) ASSERT_TRUE(list.Push(FrameBytes(i, 100u + i), {i, 0, false}));
  EXPECT_EQ(list.Bytes(), 50 * 100 + 49 * 50 / 2);
  for (uint8_t i = 0; i < 50; ++i) {
    ASSERT_EQ(list.Frame(0).size(), 100u + i);
    ASSERT_EQ(list.Frame(0)[0], i);
    ASSERT_EQ(list.Frame(0).back(), i);
    ASSERT_EQ(list.Info(0).timestamp, i);
    list.DropFront(1);
    // Pushes between drops queue behind the numbered frames.
    if (i % 7 == 0) list.Push(FrameBytes(200, 3), {999, 0, false});
  }
  EXPECT_EQ(list.Count(), 8);
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Info(i).timestamp, 999u);
  list.DropFront(100);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Bytes(), 0);
}

TEST(FrameList, BacklogPolicies) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<uint32_t, bool>> frames;
    uint32_t base;
    int32_t dropped;
  };
  // Without a delay: more than two frames waiting are dropped for a key frame.
  FrameList two;
  PushFrames(two, {{0, false}, {1, false}});
  EXPECT_EQ(DropBacklogForKeyFrame(two), 0);
  FrameList three;
  PushFrames(three, {{0, false}, {1, false}, {2, false}});
  EXPECT_EQ(DropBacklogForKeyFrame(three), 3);
  EXPECT_TRUE(three.Empty());

  // With a delay: stale frames (more than the window before the base) up to
  // the last stale key frame at position 3 or later go.
  const uint32_t window = 1000;
  const Case cases[] = {
      {"nothing stale", {{9000, true}, {9100, false}, {9200, false}, {9300, true}}, 9500, 0},
      {"stale key at position 3", {{0, true}, {10, false}, {20, false}, {30, true}, {9600, false}}, 9500, 3},
      {"stale key at position 2 only", {{0, true}, {10, false}, {20, true}, {30, false}}, 9500, 0},
      {"last stale key wins", {{0, true}, {10, false}, {20, false}, {30, true}, {40, false}, {50, true}}, 9500, 5},
      {"key after the stale run is not used", {{0, false}, {10, false}, {20, false}, {9000, true}}, 9500, 0},
      {"timestamps across the wrap", {{0xFFFFFF00, true}, {0xFFFFFF10, false}, {0xFFFFFF20, false},
                                      {0xFFFFFF30, true}, {100, false}},
       5000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameList list;
    PushFrames(list, c.frames);
    const int32_t before = list.Count();
    EXPECT_EQ(DropStaleBeforeKeyFrame(list, c.base, window), c.dropped);
    EXPECT_EQ(list.Count(), before - c.dropped);
    if (c.dropped > 0) {
      EXPECT_TRUE(list.Info(0).key);
    }
  }
}

TEST(EncodedFrameQueue, OverflowFlushesAndWaitsForAKeyFrame) {
  EncodedFrameQueue queue(4, 1000);
  EXPECT_TRUE(queue.Push(FrameBytes(1, 100), {1, 0, true}));
  for (uint32_t i = 2; i <= 4; ++i) EXPECT_TRUE(queue.Push(FrameBytes(2, 100), {i, 0, false}));
  // The fifth frame does not fit: everything goes and deltas are refused.
  EXPECT_FALSE(queue.Push(FrameBytes(3, 100), {5, 0, false}));
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_FALSE(queue.Push(FrameBytes(3, 100), {6, 0, false}));
  EXPECT_TRUE(queue.Push(FrameBytes(4, 100), {7, 0, true}));
  EXPECT_EQ(queue.Overflows(), 6);
  // A key frame that overflows replaces the backlog.
  EXPECT_TRUE(queue.Push(FrameBytes(5, 950), {8, 0, true}));
  EXPECT_EQ(queue.Count(), 1);
  // A frame larger than the whole queue is never taken.
  EXPECT_FALSE(queue.Push(FrameBytes(6, 1001), {9, 0, true}));
  ByteBuffer out;
  EncodedFrameInfo info;
  EXPECT_FALSE(queue.Pop(out, info));
}

TEST(EncodedFrameQueue, MoveInAppliesTheBacklogPolicyToEachDeferredFrame) {
  EncodedFrameQueue queue;
  FrameList deferred;
  EncodedFrameQueue::BacklogPolicy lowLatency;
  lowLatency.dropForKeyFrame = true;
  PushFrames(deferred, {{1, true}, {2, false}, {3, false}});
  ASSERT_TRUE(queue.MoveIn(deferred, lowLatency, false));
  EXPECT_TRUE(deferred.Empty());
  EXPECT_EQ(queue.Count(), 3);
  // A key frame behind three waiting frames replaces them; deltas do not.
  PushFrames(deferred, {{4, false}, {5, true}, {6, false}});
  ASSERT_TRUE(queue.MoveIn(deferred, lowLatency, true));
  ByteBuffer out;
  EncodedFrameInfo info;
  std::vector<uint32_t> left;
  while (queue.Pop(out, info)) left.push_back(info.timestamp);
  EXPECT_EQ(left, (std::vector<uint32_t>{5, 6}));
}

}  // namespace
}  // namespace velo
