/*
 * Checks the volume curve, a Q12 gain where 4096 is unity, and its in-place use on 16-bit samples,
 * which are scaled and clamped to the int16 range.
 */
#include "media/pcm_volume.h"

#include <gtest/gtest.h>

#include <array>

namespace velo {
namespace {

TEST(PcmVolume, GainCurve) {
  struct Case {
    int32_t volume;
    int32_t gain;
  };
  // Volume is clamped to 0..100: -5 gives no gain, and 250 gives the gain of 100, twice unity.
  const Case cases[] = {
      {-5, 0}, {0, 0}, {10, 163}, {25, 1024}, {50, 4096}, {75, 6144}, {100, 8192}, {250, 8192},
  };
  for (const auto& c : cases) EXPECT_EQ(VolumeGainQ12(c.volume), c.gain) << c.volume;
}

TEST(PcmVolume, ScalesAndSaturates) {
  struct Case {
    int32_t volume;
    std::array<int16_t, 5> out;
  };
  const std::array<int16_t, 5> in = {1000, -1000, 20000, -20000, 32767};
  // At 25 the gain is a quarter and 32767 becomes 8191, so the fraction is dropped; at 100 the
  // doubled ±20000 saturates.
  const Case cases[] = {
      {50, {1000, -1000, 20000, -20000, 32767}},
      {0, {0, 0, 0, 0, 0}},
      {25, {250, -250, 5000, -5000, 8191}},
      {100, {2000, -2000, 32767, -32768, 32767}},
  };
  for (const auto& c : cases) {
    auto samples = in;
    ApplyVolume(samples, c.volume);
    EXPECT_EQ(samples, c.out) << c.volume;
  }
}

}  // namespace
}  // namespace velo
