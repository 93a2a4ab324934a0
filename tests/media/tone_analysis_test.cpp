// The measures the audio tests rely on, on signals whose answer is known.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/media/audio_fixtures.h"
#include "tests/media/tone_analysis.h"

namespace velo {
namespace {

// Each case is one second of sine at amplitude 10000 (rate samples at rate Hz), including 997 Hz,
// which does not divide 8000, and 12345 Hz, which stays below the 24000 Hz limit of 48 kHz.
TEST(ToneAnalysis, FrequencyShareAndLevelOfKnownTones) {
  const struct {
    int rate;
    double frequency;
  } cases[] = {{8000, 1000}, {8000, 997}, {16000, 440}, {48000, 1000}, {48000, 12345}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    const auto tone = test::Tone(static_cast<size_t>(c.rate), c.rate, c.frequency, 10000);
    // The tolerance grows with the tone: 1 Hz at 1000 Hz, about 12.3 Hz at 12345 Hz.
    EXPECT_NEAR(test::ToneFrequency(tone, c.rate), c.frequency, c.frequency * 0.001);
    EXPECT_GT(test::ToneShare(tone, c.rate, c.frequency), 0.99);
    // A frequency half again as high must hold almost none of the energy, so the share is not
    // merely high everywhere.
    EXPECT_LT(test::ToneShare(tone, c.rate, c.frequency * 1.5), 0.01);
    // A sine's RMS is its peak over root two: 10000 / 1.414 is about 7071.
    EXPECT_NEAR(test::Rms(tone), 10000 / std::sqrt(2.0), 10);
  }
  // An all-zero signal has no tone, so both measures must answer exactly 0.
  const std::vector<int16_t> silence(8000, 0);
  EXPECT_EQ(test::ToneFrequency(silence, 8000), 0);
  EXPECT_EQ(test::ToneShare(silence, 8000, 1000), 0);
}

TEST(ToneAnalysis, SoundSpansFindToneAndGaps) {
  // 0.5 s silence, 1 s tone, 30 ms gap, 0.5 s tone, 0.25 s silence; stereo
  // with the tone on the right only.
  std::vector<int16_t> mono(4000, 0);
  // Appends each part in order; the segment lengths are sample counts at 8000 Hz, so 240 samples
  // is the 30 ms gap.
  auto append = [&mono](const std::vector<int16_t>& part) { mono.insert(mono.end(), part.begin(), part.end()); };
  append(test::Tone(8000, 8000, 1000, 5000));
  append(std::vector<int16_t>(240, 0));
  append(test::Tone(4000, 8000, 1000, 5000));
  append(std::vector<int16_t>(2000, 0));
  std::vector<int16_t> stereo;
  // Interleaves a zero left sample before each tone sample, so channel 1 carries the tone.
  for (int16_t s : mono) stereo.insert(stereo.end(), {0, s});

  const auto right = test::Channel(stereo, 2, 1);
  ASSERT_EQ(right, mono);
  // The all-zero left channel must yield no spans.
  EXPECT_TRUE(test::SoundSpans(test::Channel(stereo, 2, 0), 8000, 20, 100).empty());

  const auto split = test::SoundSpans(right, 8000, 10, 100);
  ASSERT_EQ(split.size(), 2u);
  // The first span starts after the 4000 leading zero samples, which is 0.5 s.
  EXPECT_NEAR(split[0].StartSeconds(8000), 0.5, 0.011);
  EXPECT_NEAR(split[0].Seconds(8000), 1.0, 0.021);
  EXPECT_NEAR(split[1].Seconds(8000), 0.5, 0.021);
  // Longest picks the 1 s span over the 0.5 s one.
  EXPECT_EQ(test::Longest(split).begin, split[0].begin);

  // With the fifth argument at 40, the 30 ms gap is bridged: 1 s + 0.03 s + 0.5 s gives one 1.53 s
  // span.
  const auto bridged = test::SoundSpans(right, 8000, 10, 100, 40);
  ASSERT_EQ(bridged.size(), 1u);
  EXPECT_NEAR(bridged[0].Seconds(8000), 1.53, 0.021);
  // 640 samples is 80 ms at 8000 Hz, which is 40 ms twice.
  EXPECT_EQ(test::Slice(right, bridged[0], 8000, 40).size(), bridged[0].size() - 640);
}

}  // namespace
}  // namespace velo
