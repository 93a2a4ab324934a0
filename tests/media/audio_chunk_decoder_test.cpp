/*
 * Exercises AudioChunkDecoder::Decode across the format codes the cases name. It returns the
 * number of samples written, never writes past the span it is given, and returns 0 for chunks it
 * cannot decode whole or does not handle. G.726 state carries from one call to the next at the
 * same rate, and a change of rate or Reset() starts it afresh.
 */
#include "media/audio_chunk_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/g726.h"

namespace velo {
namespace {

// The player's limit: one 160 ms wave buffer at 8 kHz.
constexpr size_t kWaveSamples = 1280;

TEST(AudioChunkDecoder, DecodesWithinTheBuffer) {
  struct Case {
    const char* name;
    int32_t format;
    size_t chunkBytes;
    size_t samples;
  };
  // G.726-32 takes 4 bits a sample, so 640 bytes give 1280 samples. 642 bytes would give 1284,
  // which exceeds the 1280-sample span, so the result is 0 rather than a cut. PCMU and L16 instead
  // keep what fits.
  const Case cases[] = {
      {"PCMA chunk", 0, 1280, 1280},
      {"PCMU larger than the buffer: what fits", 1, 4000, kWaveSamples},
      {"G.726-16 chunk", 2, 320, 1280},
      {"G.726-24 chunk", 3, 480, 1280},
      {"G.726-32 chunk", 4, 640, 1280},
      {"G.726-40 chunk", 5, 800, 1280},
      {"G.726-24 not whole groups", 3, 481, 0},
      {"G.726-40 not whole groups", 5, 803, 0},
      {"G.726-32 more than the buffer", 4, 642, 0},
      {"G.726 empty", 4, 0, 0},
      {"L16 chunk", 7, 2560, 1280},
      {"L16 odd byte ignored", 7, 2559, 1279},
      {"L16 larger than the buffer: what fits", 10, 15360, kWaveSamples},
      {"AAC is not ours", 13, 300, 0},
      {"unknown code", 99, 300, 0},
  };
  for (const auto& c : cases) {
    AudioChunkDecoder decoder;
    const std::vector<uint8_t> chunk(c.chunkBytes, 0x35);
    // Sixteen guard samples past the span the decoder is given must keep their value.
    std::vector<int16_t> pcm(kWaveSamples + 16, 0x7777);
    EXPECT_EQ(decoder.Decode(c.format, chunk, std::span(pcm).first(kWaveSamples)), c.samples) << c.name;
    for (size_t i = kWaveSamples; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], 0x7777) << c.name;
  }
}

TEST(AudioChunkDecoder, G726StateCarriesAcrossChunksOfAStream) {
  std::vector<uint8_t> stream(1280);
  // Varied bytes, so the decoder's state changes from one code to the next.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 37 + 11);
  G726Decoder whole(G726Rate::k32);
  std::vector<int16_t> expected(2560);
  ASSERT_EQ(whole.Decode(stream, expected), 2560u);

  AudioChunkDecoder decoder;
  std::vector<int16_t> got(2560);
  ASSERT_EQ(decoder.Decode(4, std::span(stream).first(640), std::span(got).first(1280)), 1280u);
  // The second half continues the first half's state, so the two halves together must equal one
  // decoding of the whole stream.
  ASSERT_EQ(decoder.Decode(4, std::span(stream).subspan(640), std::span(got).subspan(1280)), 1280u);
  EXPECT_EQ(got, expected);

  // Another rate, or a reset, starts from the initial state again.
  std::vector<int16_t> again(1280);
  // A call at another rate. Its output is ignored. It only has to drop the 32 kbit/s state.
  decoder.Decode(2, std::span(stream).first(320), again);
  ASSERT_EQ(decoder.Decode(4, std::span(stream).first(640), again), 1280u);
  // Matching the first 1280 expected samples shows the decoder began from its initial state.
  EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin()));
  decoder.Reset();
  ASSERT_EQ(decoder.Decode(4, std::span(stream).first(640), again), 1280u);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin()));
}

}  // namespace
}  // namespace velo
