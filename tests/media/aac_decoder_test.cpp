// The AAC decoder through our run-time binding against FFmpeg's own decoding
// of the same ADTS file by the ffmpeg command-line tool. Both run FFmpeg's
// decoder, so the float output must be the same: ours is compared with the
// tool's float samples put through the one conversion we apply (clamp to
// full scale, times 32767, truncated), sample for sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "media/aac_decoder.h"
#include "media/codec_library.h"
#include "tests/media/audio_fixtures.h"
#include "tests/media/tone_analysis.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

int16_t Expected(float value) {
  return static_cast<int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

struct AacInput {
  const char* name;
  int rate;
  int channels;
  // ffmpeg's input options: a 1 kHz tone; in stereo 500 Hz on the right, so
  // that a swap of the channels shows.
  std::vector<std::string> input;
};

std::vector<std::string> Sine(int frequency, int rate) {
  return {"-f", "lavfi", "-i",
          "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) + ":duration=2"};
}

std::vector<AacInput> Inputs() {
  std::vector<std::string> stereo = Sine(1000, 48000);
  const std::vector<std::string> right = Sine(500, 48000);
  stereo.insert(stereo.end(), right.begin(), right.end());
  stereo.insert(stereo.end(), {"-filter_complex", "[0:a][1:a]amerge=inputs=2"});
  return {
      {"mono 16 kHz", 16000, 1, Sine(1000, 16000)},
      {"mono 48 kHz", 48000, 1, Sine(1000, 48000)},
      {"stereo 48 kHz", 48000, 2, stereo},
  };
}

class AacDecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    codecs_ = std::make_unique<media::CodecLibrary>();
    ASSERT_NE(codecs_->aac(), nullptr) << "the codec library has no AAC decoder";
    ASSERT_TRUE(codecs_->aac()->IsOpen());
  }

  // The ADTS frames ffmpeg's AAC encoder makes of `input`, and ffmpeg's own
  // decoding of them as interleaved floats.
  void Encode(const AacInput& input, std::vector<std::vector<uint8_t>>& frames, std::vector<float>& reference) {
    const fs::path aac = dir_.path() / "tone.aac";
    const fs::path f32 = dir_.path() / "tone.f32";
    std::vector<std::string> args = input.input;
    args.insert(args.end(), {"-ac", std::to_string(input.channels), "-c:a", "aac", "-b:a", "64k", "-f", "adts",
                             aac.string()});
    ASSERT_TRUE(test::RunFfmpeg(args, dir_.path() / "ffmpeg.log")) << input.name << ": encoding failed";
    ASSERT_TRUE(test::RunFfmpeg({"-i", aac.string(), "-c:a", "pcm_f32le", "-f", "f32le", f32.string()},
                                dir_.path() / "ffmpeg.log"))
        << input.name << ": decoding failed";
    frames = test::SplitAdts(test::ReadBytes(aac));
    reference = test::ReadFloats(f32);
    ASSERT_GT(frames.size(), 20u) << input.name;
  }

  test::TempDir dir_{"velo-aac"};
  std::unique_ptr<media::CodecLibrary> codecs_;
};

TEST_F(AacDecoderTest, DecodesAsFfmpegDoes) {
  for (const AacInput& input : Inputs()) {
    SCOPED_TRACE(input.name);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<float> reference;
    ASSERT_NO_FATAL_FAILURE(Encode(input, frames, reference));

    media::AacDecoder& decoder = *codecs_->aac();
    ASSERT_TRUE(decoder.Open());  // a fresh stream
    std::vector<int16_t> ours;
    std::vector<int16_t> buffer(8192);
    for (const auto& frame : frames) {
      AudioShape shape;
      const int n = decoder.Decode(frame, buffer, &shape);
      ASSERT_EQ(n, 1024 * input.channels);
      EXPECT_EQ(shape, (AudioShape{input.rate, input.channels}));
      ours.insert(ours.end(), buffer.begin(), buffer.begin() + n);
    }
    ASSERT_EQ(ours.size(), reference.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < ours.size(); ++i) mismatches += ours[i] != Expected(reference[i]);
    EXPECT_EQ(mismatches, 0u);

    // And it is the tone, in the right channel order (past the encoder's
    // priming frame).
    for (int c = 0; c < input.channels; ++c) {
      const auto channel = test::Channel(ours, input.channels, c);
      const std::span<const int16_t> steady(channel.data() + 4096, channel.size() - 8192);
      EXPECT_NEAR(test::ToneFrequency(steady, input.rate), c == 0 ? 1000 : 500, 2) << "channel " << c;
    }
  }
}

TEST_F(AacDecoderTest, PacketOfSeveralFramesYieldsEveryFrameThatFits) {
  const AacInput input = Inputs()[0];
  std::vector<std::vector<uint8_t>> frames;
  std::vector<float> reference;
  ASSERT_NO_FATAL_FAILURE(Encode(input, frames, reference));

  // Frames 5-7 in one packet, after frames 0-4 one by one (AAC frames
  // overlap, so the decoder must have seen the ones before).
  std::vector<uint8_t> packet;
  for (size_t f = 5; f < 8; ++f) packet.insert(packet.end(), frames[f].begin(), frames[f].end());
  struct Case {
    const char* name;
    size_t room;      // samples the caller offers
    int expected;     // samples written: whole frames that fit
  };
  const Case cases[] = {
      {"room for all three", 8192, 3 * 1024},
      {"room for two and a half", 2560, 2 * 1024},
      {"room for less than one", 1000, -1},
  };
  constexpr int16_t kGuard = 0x5A5A;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    media::AacDecoder& decoder = *codecs_->aac();
    ASSERT_TRUE(decoder.Open());
    std::vector<int16_t> buffer(8192 + 64, kGuard);
    for (size_t f = 0; f < 5; ++f) ASSERT_EQ(decoder.Decode(frames[f], buffer, nullptr), 1024);
    std::fill(buffer.begin(), buffer.end(), kGuard);
    AudioShape shape;
    const int n = decoder.Decode(packet, std::span<int16_t>(buffer.data(), c.room), &shape);
    ASSERT_EQ(n, c.expected);
    for (int i = 0; i < n; ++i) ASSERT_EQ(buffer[i], Expected(reference[5 * 1024 + i])) << "sample " << i;
    // Nothing written past what was reported.
    const size_t written = n > 0 ? static_cast<size_t>(n) : 0;
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(written), buffer.end(),
                            [](int16_t s) { return s == kGuard; }));
    // The decoder is drained: the next frame decodes on its own.
    EXPECT_EQ(decoder.Decode(frames[8], buffer, nullptr), 1024);
  }
}

TEST_F(AacDecoderTest, BadPacketsAreRefusedAndTheStreamGoesOn) {
  const AacInput input = Inputs()[0];
  std::vector<std::vector<uint8_t>> frames;
  std::vector<float> reference;
  ASSERT_NO_FATAL_FAILURE(Encode(input, frames, reference));
  const std::vector<uint8_t>& good = frames[10];

  std::vector<uint8_t> noise(good.size() + 300);  // enough to cover a frame's body
  uint32_t lcg = 99;
  for (auto& b : noise) b = static_cast<uint8_t>((lcg = lcg * 1664525u + 1013904223u) >> 24);
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 7);
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  std::vector<uint8_t> goodHeaderNoisyBody = good;
  std::copy(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(good.size() - 7), goodHeaderNoisyBody.begin() + 7);
  std::vector<uint8_t> stereoClaimOnMono = good;  // channel configuration 2 in the header
  stereoClaimOnMono[2] = static_cast<uint8_t>(stereoClaimOnMono[2] & ~1);
  stereoClaimOnMono[3] = static_cast<uint8_t>((stereoClaimOnMono[3] & 0x3F) | 0x80);

  const struct {
    const char* name;
    std::vector<uint8_t> packet;
  } cases[] = {
      {"empty", {}},
      {"three bytes", {0xFF, 0xF1, 0x50}},
      {"header only", headerOnly},
      {"truncated frame", truncated},
      {"noise", std::vector<uint8_t>(noise.begin(), noise.begin() + 300)},
      {"header over noise", goodHeaderNoisyBody},
      {"header says stereo", stereoClaimOnMono},
  };
  media::AacDecoder& decoder = *codecs_->aac();
  ASSERT_TRUE(decoder.Open());
  constexpr int16_t kGuard = 0x1234;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> buffer(4096 + 64, kGuard);
    const int n = decoder.Decode(c.packet, std::span<int16_t>(buffer.data(), 4096), nullptr);
    EXPECT_LE(n, 4096);
    if (c.packet.empty()) {
      EXPECT_EQ(n, -1);
    }
    EXPECT_TRUE(std::all_of(buffer.begin() + 4096, buffer.end(), [](int16_t s) { return s == kGuard; }));
  }
  // Good frames decode again once the stream is back.
  std::vector<int16_t> buffer(4096);
  int last = -1;
  for (size_t f = 11; f < 14; ++f) last = decoder.Decode(frames[f], buffer, nullptr);
  EXPECT_EQ(last, 1024);

  // A released decoder refuses everything.
  decoder.Release();
  EXPECT_EQ(decoder.Decode(good, buffer, nullptr), -1);
}

}  // namespace
}  // namespace velo
