#include "media/g726.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velo {
namespace {

constexpr G726Rate kRates[] = {G726Rate::k16, G726Rate::k24, G726Rate::k32, G726Rate::k40};

// Codewords laid down least significant bit first into consecutive bytes,
// written independently of the codec's own packer.
std::vector<uint8_t> PackLsbFirst(const std::vector<uint8_t>& codes, int bits) {
  std::vector<uint8_t> out((codes.size() * static_cast<size_t>(bits) + 7) / 8);
  size_t bit = 0;
  for (const uint8_t code : codes) {
    for (int b = 0; b < bits; ++b, ++bit) {
      if (code & (1u << b)) out[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
  }
  return out;
}

std::vector<int16_t> Tone(size_t samples, double hz, double amplitude) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    pcm[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 8000)));
  }
  return pcm;
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double e = static_cast<double>(reference[i]) - test[i];
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

std::string RateName(const testing::TestParamInfo<G726Rate>& info) {
  return "bits" + std::to_string(static_cast<int>(info.param));
}

class G726RateTest : public testing::TestWithParam<G726Rate> {};

TEST_P(G726RateTest, PackedDecodeFollowsTheLsbFirstOrder) {
  const G726Rate rate = GetParam();
  const G726Packing packing = PackingOf(rate);
  // Every codeword of the rate, then the same backwards: several groups.
  std::vector<uint8_t> codes;
  const int levels = 1 << packing.bitsPerCode;
  for (int i = 0; i < levels; ++i) codes.push_back(static_cast<uint8_t>(i));
  for (int i = levels - 1; i >= 0; --i) codes.push_back(static_cast<uint8_t>(i));
  while (codes.size() % packing.codesPerGroup != 0) codes.push_back(1);
  const auto packed = PackLsbFirst(codes, packing.bitsPerCode);
  ASSERT_EQ(packed.size() % packing.groupBytes, 0u);

  G726Decoder oneByOne(rate);
  std::vector<int16_t> expected;
  for (const uint8_t code : codes) expected.push_back(oneByOne.DecodeCode(code));

  G726Decoder packedDecoder(rate);
  std::vector<int16_t> pcm(codes.size());
  ASSERT_EQ(packedDecoder.Decode(packed, pcm), codes.size());
  EXPECT_EQ(pcm, expected);
  EXPECT_EQ(G726Decoder::SamplesFor(rate, packed.size()), codes.size());
}

TEST_P(G726RateTest, PackedEncodeFollowsTheLsbFirstOrder) {
  const G726Rate rate = GetParam();
  const G726Packing packing = PackingOf(rate);
  const auto pcm = Tone(packing.codesPerGroup * 40, 1000, 8000);

  G726Encoder oneByOne(rate);
  std::vector<uint8_t> codes;
  for (const int16_t s : pcm) codes.push_back(oneByOne.EncodeSample(s));
  for (const uint8_t code : codes) ASSERT_LT(code, 1u << packing.bitsPerCode);

  G726Encoder packedEncoder(rate);
  std::vector<uint8_t> packed(pcm.size());
  const size_t bytes = packedEncoder.Encode(pcm, packed);
  packed.resize(bytes);
  EXPECT_EQ(packed, PackLsbFirst(codes, packing.bitsPerCode));
}

TEST_P(G726RateTest, MalformedSizesDecodeToNothingAndLeaveTheStateAlone) {
  const G726Rate rate = GetParam();
  const G726Packing packing = PackingOf(rate);
  const std::vector<uint8_t> chunk(packing.groupBytes * 10, 0x5A);
  std::vector<int16_t> pcm(4096);

  G726Decoder decoder(rate);
  // Empty, every length that is not whole groups, and an output too small.
  EXPECT_EQ(decoder.Decode({}, pcm), 0u);
  for (size_t n = 1; n < chunk.size(); ++n) {
    if (n % packing.groupBytes == 0) continue;
    EXPECT_EQ(decoder.Decode(std::span(chunk).first(n), pcm), 0u) << n;
  }
  const size_t samples = chunk.size() / packing.groupBytes * packing.codesPerGroup;
  EXPECT_EQ(decoder.Decode(chunk, std::span(pcm).first(samples - 1)), 0u);

  // Still in the initial state: decodes exactly as a fresh decoder.
  G726Decoder fresh(rate);
  std::vector<int16_t> expected(samples);
  ASSERT_EQ(fresh.Decode(chunk, expected), samples);
  ASSERT_EQ(decoder.Decode(chunk, pcm), samples);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pcm.begin()));

  G726Encoder encoder(rate);
  std::vector<uint8_t> out(64);
  const auto tone = Tone(packing.codesPerGroup * 2, 1000, 8000);
  EXPECT_EQ(encoder.Encode(std::span(tone).first(tone.size() - 1), out), 0u);
  EXPECT_EQ(encoder.Encode(tone, std::span(out).first(packing.groupBytes)), 0u);
  EXPECT_EQ(encoder.Encode(tone, out), packing.groupBytes * 2);
}

TEST_P(G726RateTest, RoundTripKeepsTheTone) {
  const G726Rate rate = GetParam();
  // Quality of 2, 3, 4 and 5 bits per sample on a clean tone, about 5 dB
  // below what the standard's algorithm reaches (23, 27.5, 36, 42 dB).
  const double minimumDb[] = {0, 0, 18, 23, 31, 37};
  const auto pcm = Tone(8000, 1000, 10000);
  G726Encoder encoder(rate);
  G726Decoder decoder(rate);
  std::vector<uint8_t> packed(pcm.size());
  packed.resize(encoder.Encode(pcm, packed));
  std::vector<int16_t> out(pcm.size());
  ASSERT_EQ(decoder.Decode(packed, out), pcm.size());
  // Skip the first 20 ms while the quantizer adapts.
  const std::vector<int16_t> ref(pcm.begin() + 160, pcm.end());
  const std::vector<int16_t> got(out.begin() + 160, out.end());
  EXPECT_GE(SnrDb(ref, got), minimumDb[static_cast<int>(rate)]);

  // After Reset both sides start over and produce the same again.
  encoder.Reset();
  decoder.Reset();
  std::vector<uint8_t> again(pcm.size());
  again.resize(encoder.Encode(pcm, again));
  EXPECT_EQ(again, packed);
}

uint32_t Fnv1a(uint32_t hash, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) {
    hash ^= (value >> (8 * k)) & 0xFF;
    hash *= 16777619u;
  }
  return hash;
}

// Pins the arithmetic to the standard's: the expected hashes come from an
// independent, block-by-block transcription of the ITU-T reference
// (modulo-2^16 adders, 11-bit floating multiplies, the 13/19-bit scale
// factor registers) run on the same inputs, with the linear 14-bit signal in
// place of the G.711 conversions. Random codewords drive every quantizer
// level; the encoder input alternates full-scale square waves and full-range
// noise to reach the limiters and the tone/transition detector.
TEST_P(G726RateTest, MatchesTheStandardsReferenceArithmetic) {
  struct Expected {
    uint32_t decoded;
    uint32_t encoded;
  };
  const Expected expected[] = {{0, 0},
                               {0, 0},
                               {0x640a99ab, 0x6c734796},
                               {0xed587807, 0x939d7836},
                               {0x6ce66eee, 0xb6d9d891},
                               {0x8bf5c30f, 0xee4b0aa2}};
  const G726Rate rate = GetParam();
  const int bits = static_cast<int>(rate);

  G726Decoder decoder(rate);
  uint32_t lcg = 2024;
  uint32_t hash = 0x811c9dc5u;
  for (int k = 0; k < 4000; ++k) {
    lcg = lcg * 1664525u + 1013904223u;
    const auto code = static_cast<uint8_t>((lcg >> 24) & ((1u << bits) - 1));
    hash = Fnv1a(hash, static_cast<uint16_t>(decoder.DecodeCode(code)), 2);
  }
  EXPECT_EQ(hash, expected[bits].decoded);

  G726Encoder encoder(rate);
  lcg = 99;
  hash = 0x811c9dc5u;
  for (int i = 0; i < 4000; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const int x = (i / 400) % 2 ? static_cast<int>(lcg >> 16) - 32768 : ((i / 4) % 2 ? 32767 : -32768);
    hash = Fnv1a(hash, encoder.EncodeSample(static_cast<int16_t>(x)), 1);
  }
  EXPECT_EQ(hash, expected[bits].encoded);
}

INSTANTIATE_TEST_SUITE_P(AllRates, G726RateTest, testing::ValuesIn(kRates), RateName);

TEST(G726, PackingGroups) {
  EXPECT_EQ(PackingOf(G726Rate::k16).groupBytes, 1u);
  EXPECT_EQ(PackingOf(G726Rate::k16).codesPerGroup, 4u);
  EXPECT_EQ(PackingOf(G726Rate::k24).groupBytes, 3u);
  EXPECT_EQ(PackingOf(G726Rate::k24).codesPerGroup, 8u);
  EXPECT_EQ(PackingOf(G726Rate::k32).groupBytes, 1u);
  EXPECT_EQ(PackingOf(G726Rate::k32).codesPerGroup, 2u);
  EXPECT_EQ(PackingOf(G726Rate::k40).groupBytes, 5u);
  EXPECT_EQ(PackingOf(G726Rate::k40).codesPerGroup, 8u);
  // 160 ms at 8 kHz: the chunk sizes the player takes per step.
  EXPECT_EQ(G726Decoder::SamplesFor(G726Rate::k16, 320), 1280u);
  EXPECT_EQ(G726Decoder::SamplesFor(G726Rate::k24, 480), 1280u);
  EXPECT_EQ(G726Decoder::SamplesFor(G726Rate::k32, 640), 1280u);
  EXPECT_EQ(G726Decoder::SamplesFor(G726Rate::k40, 800), 1280u);
}

}  // namespace
}  // namespace velo
