// The wave output and input on whatever this machine has: formats out of
// range are refused without a device; a supported one either plays (bounded
// queue, closed cleanly) or, on a machine without sound, fails cleanly and
// leaves the object as if never opened.

#include "platform/audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace velo::platform {
namespace {

TEST(WaveOutputTest, RefusesFormatsOutOfRangeWithoutOpeningADevice) {
  struct Case {
    int32_t rate;
    int32_t channels;
  };
  for (const Case c : {Case{0, 1}, Case{3999, 1}, Case{192001, 2}, Case{8000, 0}, Case{8000, 3}, Case{-8000, 1}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    WaveOutput output;
    EXPECT_FALSE(output.Open(c.rate, c.channels));
    EXPECT_FALSE(output.IsOpen());
    EXPECT_FALSE(output.Write(std::vector<int16_t>(160, 0)));
    EXPECT_EQ(output.QueuedMs(), 0u);
  }
}

TEST(WaveOutputTest, PlaysWithABoundedQueueOrFailsCleanly) {
  WaveOutput output;
  if (!output.Open(8000, 2)) {
    // No sound here: nothing is left half open.
    EXPECT_FALSE(output.IsOpen());
    EXPECT_EQ(output.Rate(), 0);
    EXPECT_FALSE(output.Write(std::vector<int16_t>(320, 0)));
    EXPECT_EQ(output.QueuedMs(), 0u);
    GTEST_SKIP() << "no sound output on this machine";
  }
  EXPECT_EQ(output.Rate(), 8000);
  EXPECT_EQ(output.Channels(), 2);
  EXPECT_FALSE(output.Write(std::vector<int16_t>(3, 0))) << "not a whole number of sample frames";
  // 100 ms at a time: the queue stops taking samples once it holds a second.
  int taken = 0;
  for (int i = 0; i < 20 && output.Write(std::vector<int16_t>(1600, 0)); ++i) ++taken;
  EXPECT_GE(taken, 10);
  EXPECT_LT(taken, 20);
  EXPECT_LE(output.QueuedMs(), WaveOutput::kMaxQueuedMs + 200);
  output.Close();
  EXPECT_FALSE(output.IsOpen());
  EXPECT_EQ(output.QueuedMs(), 0u);
}

TEST(WaveInputTest, RefusesBadArgumentsAndFailsCleanlyWithoutADevice) {
  WaveInput input;
  EXPECT_FALSE(input.Open(8000, 0, [](std::span<const int16_t>) {}));
  EXPECT_FALSE(input.Open(1000, 160, [](std::span<const int16_t>) {}));
  EXPECT_FALSE(input.Open(8000, 160, nullptr));
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(input.LastError().empty());
  if (!input.Open(8000, 160, [](std::span<const int16_t>) {})) {
    EXPECT_FALSE(input.IsOpen());
    EXPECT_FALSE(input.LastError().empty()) << "the reason is kept";
    GTEST_SKIP() << "no recording device: " << input.LastError();
  }
  EXPECT_TRUE(input.IsOpen());
  input.Close();
  EXPECT_FALSE(input.IsOpen());
}

}  // namespace
}  // namespace velo::platform
