#include "media/talk_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>

#include "media/aac_decoder.h"
#include "media/aac_encoder.h"
#include "media/codec_library.h"
#include "media/g711.h"
#include "media/mic_level.h"
#include "tests/media/audio_fixtures.h"
#include "tests/media/tone_analysis.h"

namespace velo::media {
namespace {

TEST(MicLevel, GainCurve) {
  struct Case {
    int32_t level;
    float gain;
  };
  const auto tanOf = [](float x) { return std::tan(x); };
  const Case cases[] = {
      {-3, 0.0f},
      {0, 0.0f},
      {20, tanOf(20 * 79.0f / 50 / 100) * tanOf(20 * 79.0f / 50 / 100)},  // squared below 40
      {45, tanOf(45 * 79.0f / 50 / 100)},
      {50, 1.0f},
      {60, tanOf((10 * 40.0f / 50 + 79) / 100)},
      {80, tanOf((30 * 40.0f / 50 + 79) / 100) * tanOf((30 * 40.0f / 50 + 79) / 100)},  // squared from 75
      {100, tanOf(1.19f) * tanOf(1.19f)},
      {140, tanOf(1.19f) * tanOf(1.19f)},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(MicGain(c.level), c.gain) << c.level;
  EXPECT_NEAR(MicGain(100), 6.2, 0.1);
}

TEST(MicLevel, DecimatedSamplesByLevel) {
  const std::vector<int16_t> captured = {1000, -1000, 20000, -20000, 32767, -32768, 7, -7};
  struct Case {
    int32_t level;
    std::vector<int16_t> out;
  };
  const Case cases[] = {
      {50, {1000, -1000, 20000, -20000, 32767, -32768, 7, -7}},  // bit for bit
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {100, {6241, -6241, 32767, -32768, 32767, -32768, 43, -43}},
  };
  for (const auto& c : cases) {
    MicDecimator decimator(1);
    std::vector<int16_t> out;
    decimator.Append(captured, c.level, out, 100);
    ASSERT_EQ(out.size(), c.out.size()) << c.level;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], c.level == 100 ? ScaleMicSample(captured[i], MicGain(100)) : c.out[i]) << c.level << " " << i;
    }
  }
  EXPECT_EQ(ScaleMicSample(1000, MicGain(100)), static_cast<int16_t>(std::trunc(1000 * MicGain(100))));
  EXPECT_EQ(ScaleMicSample(20000, MicGain(100)), 32767);
  EXPECT_EQ(ScaleMicSample(-20000, MicGain(100)), -32768);
}

// Every sixth sample, the beat carried across buffers: three 1024-sample
// buffers give 171 + 171 + 170 samples, each the capture's sample at a
// multiple of six.
TEST(MicLevel, DecimationCarriesAcrossBuffers) {
  MicDecimator decimator(6);
  std::vector<int16_t> out;
  std::vector<size_t> sizes;
  for (int b = 0; b < 3; ++b) {
    std::vector<int16_t> buffer(1024);
    std::iota(buffer.begin(), buffer.end(), static_cast<int16_t>(b * 1024 % 32768));
    const size_t before = out.size();
    decimator.Append(buffer, 50, out, 4096);
    sizes.push_back(out.size() - before);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{171, 171, 170}));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<int16_t>(i * 6)) << i;
  // A full collect buffer stops the decimation there.
  MicDecimator limited(1);
  std::vector<int16_t> small;
  limited.Append(std::vector<int16_t>(1024, 5), 50, small, 100);
  EXPECT_EQ(small.size(), 100u);
}

struct Sent {
  std::vector<std::vector<uint8_t>> packets;
  TalkPipeline::PacketSink Sink() {
    return [this](std::span<const uint8_t> p) { packets.emplace_back(p.begin(), p.end()); };
  }
};

std::vector<int16_t> CaptureTone(size_t buffers, double frequency = 1000) {
  return test::Tone(buffers * TalkPipeline::kCaptureSamples, TalkPipeline::kCaptureRate, frequency, 8000);
}

void Feed(TalkPipeline& pipeline, std::span<const int16_t> capture, int32_t format, Sent& sent, int32_t level = 50) {
  for (size_t at = 0; at + TalkPipeline::kCaptureSamples <= capture.size(); at += TalkPipeline::kCaptureSamples) {
    pipeline.Process(capture.subspan(at, TalkPipeline::kCaptureSamples), format, level, sent.Sink());
  }
}

// Packet sizes and timestamp steps of the speech formats; G.711 coded from
// the decimated samples exactly.
TEST(TalkPipeline, SpeechAndL16Packets) {
  struct Case {
    int32_t format;
    size_t packetBytes;
    uint32_t step;
    size_t packetsFrom12Buffers;
  };
  const Case cases[] = {
      {0, 512, 512, 4}, {1, 512, 512, 4}, {2, 128, 512, 4}, {3, 192, 512, 4}, {4, 256, 512, 4},
      {5, 320, 512, 4},
      // 12 buffers at 8 kHz: 2048 samples, 4096 bytes = 2 whole packets of 1436.
      {7, 1436, 718, 2},
      // 48 kHz: 12288 samples = 24576 bytes = 17 packets.
      {10, 1436, 718, 17},
  };
  const std::vector<int16_t> capture = CaptureTone(12);
  for (const auto& c : cases) {
    TalkPipeline pipeline(nullptr);
    Sent sent;
    Feed(pipeline, capture, c.format, sent);
    ASSERT_EQ(sent.packets.size(), c.packetsFrom12Buffers) << c.format;
    for (const auto& p : sent.packets) EXPECT_EQ(p.size(), c.packetBytes) << c.format;
    EXPECT_EQ(pipeline.TimestampStep(), c.step) << c.format;
  }
  TalkPipeline pipeline(nullptr);
  Sent sent;
  Feed(pipeline, capture, 1, sent);
  std::vector<int16_t> decimated;
  for (size_t i = 0; i < 512; ++i) decimated.push_back(capture[i * 6]);
  std::vector<uint8_t> expected(512);
  g711::EncodeUlaw(decimated, expected);
  EXPECT_EQ(sent.packets[0], expected);
}

// The L16 bytes are the decimated samples in network order.
TEST(TalkPipeline, L16IsBigEndian) {
  const std::vector<int16_t> capture = CaptureTone(3);
  TalkPipeline pipeline(nullptr);
  Sent sent;
  Feed(pipeline, capture, 8, sent);  // 16 kHz: every third sample
  ASSERT_FALSE(sent.packets.empty());
  const auto& p = sent.packets[0];
  for (size_t i = 0; i < 20; ++i) {
    const auto sample = static_cast<int16_t>((p[2 * i] << 8) | p[2 * i + 1]);
    EXPECT_EQ(sample, capture[i * 3]) << i;
  }
}

// A new format starts a new stream: what was collected for the old one is
// not sent in the new one's packets.
TEST(TalkPipeline, FormatChangeRestarts) {
  const std::vector<int16_t> capture = CaptureTone(6);
  TalkPipeline pipeline(nullptr);
  Sent sent;
  const std::span<const int16_t> all(capture);
  EXPECT_TRUE(pipeline.Process(all.first(1024), 1, 50, sent.Sink()));
  EXPECT_FALSE(pipeline.Process(all.subspan(1024, 1024), 1, 50, sent.Sink()));
  EXPECT_TRUE(pipeline.Process(all.subspan(2048, 1024), 0, 50, sent.Sink()));
  EXPECT_TRUE(sent.packets.empty());
  EXPECT_FALSE(pipeline.Process(all.subspan(3072, 1024), 0, 50, sent.Sink()));
  EXPECT_FALSE(pipeline.Process(all.subspan(4096, 1024), 0, 50, sent.Sink()));
  EXPECT_EQ(sent.packets.size(), 1u);
  // An unknown format sends nothing.
  Sent none;
  TalkPipeline unknown(nullptr);
  Feed(unknown, capture, 42, none);
  EXPECT_TRUE(none.packets.empty());
}

// AAC through the codec library's encoder at each camera rate: ADTS frames
// with the rate's index that our decoder plays back as the tone, at the
// rate the format names (the capture is decimated before the encoder).
TEST(TalkPipeline, AacFramesDecodeToTheTone) {
  CodecLibrary codecs;
  ASSERT_NE(codecs.aacEncoder(), nullptr);
  ASSERT_NE(codecs.aac(), nullptr);
  struct Case {
    int32_t format;
    int32_t rate;
    int index;
  };
  const Case cases[] = {{11, 8000, 11}, {12, 12000, 9}, {13, 16000, 8}, {14, 24000, 6}, {6, 48000, 3}};
  const std::vector<int16_t> capture = CaptureTone(150);  // 3.2 s
  for (const auto& c : cases) {
    TalkPipeline pipeline(codecs.aacEncoder());
    Sent sent;
    Feed(pipeline, capture, c.format, sent);
    EXPECT_EQ(pipeline.TimestampStep(), 1024u);
    ASSERT_GT(sent.packets.size(), 3u) << c.format;
    std::vector<int16_t> decoded;
    for (const auto& p : sent.packets) {
      ASSERT_GE(p.size(), 7u);
      EXPECT_EQ(p[0], 0xFF);
      EXPECT_EQ((p[2] >> 2) & 0x0F, c.index) << c.format;
      std::vector<int16_t> pcm(4096);
      AudioShape shape{};
      const int n = codecs.aac()->Decode(p, pcm, &shape);
      if (n <= 0) continue;
      EXPECT_EQ(shape.rate, c.rate);
      decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + n);
    }
    // Frames for 3.2 s of capture at the camera's rate (less the encoder's
    // look-ahead).
    EXPECT_NEAR(static_cast<double>(decoded.size()) / c.rate, 3.2, 0.3) << c.format;
    const auto steady = std::span<const int16_t>(decoded).subspan(decoded.size() / 4, decoded.size() / 2);
    EXPECT_NEAR(test::ToneFrequency(steady, c.rate), 1000, 10) << c.format;
  }
}

TEST(AacEncoder, AdtsHeader) {
  uint8_t header[AacEncoder::kAdtsHeaderBytes];
  ASSERT_TRUE(WriteAdtsHeader(8, 100, header));
  // 16 kHz mono, 107 bytes, fullness 0x7FF.
  EXPECT_EQ(std::vector<uint8_t>(header, header + 7), (std::vector<uint8_t>{0xFF, 0xF1, 0x60, 0x40, 0x0D, 0x7F, 0xFC}));
  EXPECT_FALSE(WriteAdtsHeader(3, 8190, header));
}

}  // namespace
}  // namespace velo::media
