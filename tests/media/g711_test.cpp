#include "media/g711.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace velo::g711 {
namespace {

TEST(G711, ExpandsLineCodesToTheStandardLevels) {
  struct Case {
    uint8_t code;
    int16_t alaw;
    int16_t ulaw;
  };
  // Codes as sent on the line: A-law inverts the even bits, µ-law all bits.
  const Case cases[] = {
      {0xD5, 8, 716},        // A-law: smallest positive level
      {0x55, -8, -716},      // A-law: smallest negative level
      {0xAA, 32256, 5372},   // A-law: largest positive level
      {0x2A, -32256, -5372}, // A-law: largest negative level
      {0xFF, 848, 0},        // µ-law: positive zero
      {0x7F, -848, 0},       // µ-law: negative zero
      {0xFE, 880, 8},        // µ-law: smallest positive level
      {0x80, 5504, 32124},   // µ-law: largest positive level
      {0x00, -5504, -32124}, // µ-law: largest negative level
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AlawToLinear(c.code), c.alaw) << std::hex << int{c.code};
    EXPECT_EQ(UlawToLinear(c.code), c.ulaw) << std::hex << int{c.code};
  }
}

TEST(G711, EveryCodeSurvivesExpandThenCompress) {
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    EXPECT_EQ(LinearToAlaw(AlawToLinear(c)), c) << code;
    // µ-law has two zeros; negative zero compresses to positive zero.
    EXPECT_EQ(LinearToUlaw(UlawToLinear(c)), c == 0x7F ? 0xFF : c) << code;
  }
}

TEST(G711, CompressionErrorStaysWithinTheSegmentStep) {
  for (int x = -32768; x <= 32767; ++x) {
    const auto sample = static_cast<int16_t>(x);
    // The step doubles with every segment: about 1/16 of the magnitude, at
    // least 16 (A-law) or 8 (µ-law) at the 16-bit scale; the largest levels
    // sit a step below full scale.
    const int bound = std::abs(x) / 16 + 16;
    EXPECT_LE(std::abs(AlawToLinear(LinearToAlaw(sample)) - x), bound) << x;
    EXPECT_LE(std::abs(UlawToLinear(LinearToUlaw(sample)) - x), bound + 128) << x;
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(G711, BlockFunctionsStopAtTheShorterSpan) {
  const std::array<uint8_t, 4> codes = {0xD5, 0x55, 0xAA, 0x2A};
  std::array<int16_t, 3> pcm{};
  EXPECT_EQ(DecodeAlaw(codes, pcm), 3u);
  EXPECT_EQ(pcm, (std::array<int16_t, 3>{8, -8, 32256}));
  std::array<uint8_t, 2> back{};
  EXPECT_EQ(EncodeAlaw(pcm, back), 2u);
  EXPECT_EQ(back, (std::array<uint8_t, 2>{0xD5, 0x55}));
  EXPECT_EQ(DecodeUlaw({}, pcm), 0u);
}

}  // namespace
}  // namespace velo::g711
