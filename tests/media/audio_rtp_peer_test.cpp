// Real RTP audio from GStreamer's payloaders (tests/support/gst_capture.h)
// through our depacketizer and decoders: a 1 kHz tone must come out at 1 kHz and at
// the stream's rate. AAC leaves as ADTS frames and is decoded by ffmpeg,
// which checks the headers we build; G.711, G.726-32 (RFC 3551 bit order)
// and L16 are decoded by our own code.


#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "media/audio_chunk_decoder.h"
#include "net/rtp/audio_depacketizer.h"
#include "tests/media/tone_analysis.h"
#include "tests/support/gst_capture.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

// Runs the pipeline through GStreamer's payloader to its end and
// depacketizes what it sent; returns the frames handed over, back to back.
std::vector<uint8_t> ReceiveStream(const std::string& pipeline, AudioDepacketizer& depacketizer, const fs::path& dir) {
  const test::GstCapture capture = test::CaptureRtp(pipeline, dir);
  std::vector<uint8_t> frames;
  for (const auto& packet : capture.packets) {
    if (depacketizer.OnPacket(packet) == AudioDepacketizer::kFrameReady) {
      const auto view = depacketizer.Frame().View();
      frames.insert(frames.end(), view.begin(), view.end());
      depacketizer.Frame().Clear();
    }
  }
  return frames;
}

// Frequency of the tone, skipping the first 100 ms while the codec settles.
double ToneFrequency(const std::vector<int16_t>& pcm, int rate) {
  const size_t skip = static_cast<size_t>(rate) / 10;
  if (pcm.size() <= 2 * skip) return 0;
  return test::ToneFrequency(std::span<const int16_t>(pcm).subspan(skip), rate);
}

class AudioRtpPeer : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("gst-launch-1.0")) GTEST_SKIP() << "GStreamer (gst-launch-1.0) is not installed";
  }
  test::TempDir dir_{"velo-audio-rtp"};
};

constexpr const char* kTone = "audiotestsrc num-buffers=40 samplesperbuffer=400 freq=1000 volume=0.4";

TEST_F(AudioRtpPeer, SpeechPayloadsDecodeToTheTone) {
  struct Case {
    const char* name;
    std::string pipeline;
    int32_t format;
    int rate;
  };
  const Case cases[] = {
      {"PCMU", std::string(kTone) + " ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay", 1, 8000},
      {"PCMA", std::string(kTone) + " ! audio/x-raw,rate=8000,channels=1 ! alawenc ! rtppcmapay", 0, 8000},
      {"G.726-32 in RFC 3551 order",
       std::string(kTone) + " ! audio/x-raw,rate=8000,channels=1 ! avenc_g726 bitrate=32000 ! rtpg726pay force-aal2=false",
       4, 8000},
      {"L16 16 kHz", std::string(kTone) + " ! audio/x-raw,format=S16BE,rate=16000,channels=1 ! rtpL16pay", 8, 16000},
  };
  for (const auto& c : cases) {
    AudioDepacketizer depacketizer(c.format);
    const auto coded = ReceiveStream(c.pipeline, depacketizer, dir_.path());
    ASSERT_FALSE(coded.empty()) << c.name << ": nothing received";
    AudioChunkDecoder decoder;
    std::vector<int16_t> pcm(coded.size() * 8);  // room for 2 bits per sample
    pcm.resize(decoder.Decode(c.format, coded, pcm));
    // 40 buffers of 400 samples were sent.
    EXPECT_GE(pcm.size(), 15000u) << c.name;
    EXPECT_NEAR(ToneFrequency(pcm, c.rate), 1000, 20) << c.name;
  }
}

TEST_F(AudioRtpPeer, AacBecomesAdtsThatFfmpegDecodes) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    int rate;
    int32_t format;
    uint16_t config;  // what the payloader announces in the SDP for mono AAC-LC
  };
  const Case cases[] = {{16000, 13, 0x1408}, {48000, 6, 0x1188}};
  for (const auto& c : cases) {
    AudioDepacketizer depacketizer(c.format);
    depacketizer.ApplyAacConfig(c.config);
    ASSERT_TRUE(depacketizer.HasAdtsTemplate());
    const std::string pipeline = "audiotestsrc num-buffers=60 samplesperbuffer=1024 freq=1000 volume=0.4 ! audio/x-raw,rate=" +
                                 std::to_string(c.rate) + ",channels=1 ! avenc_aac ! rtpmp4gpay";
    const auto adts = ReceiveStream(pipeline, depacketizer, dir_.path());
    ASSERT_GT(adts.size(), 1000u) << c.rate;
    const fs::path file = dir_.path() / "stream.aac";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));

    const fs::path pcmFile = dir_.path() / "stream.pcm";
    test::RunProgram({"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "aac", "-i", file.string(),
                      "-f", "s16le", "-ac", "1", "-ar", std::to_string(c.rate), pcmFile.string()},
                     30000, dir_.path() / "ffmpeg.log");
    std::ifstream in(pcmFile, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    // 60 frames of 1024 samples were sent (the encoder's priming aside).
    EXPECT_GE(pcm.size(), 50u * 1024) << c.rate;
    EXPECT_NEAR(ToneFrequency(pcm, c.rate), 1000, 20) << c.rate;

    // ffprobe reads the rate and channels from our ADTS headers.
    const fs::path probe = dir_.path() / "probe.txt";
    test::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "csv=p=0",
                      file.string()},
                     10000, probe);
    std::ifstream p(probe);
    const std::string text((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(std::to_string(c.rate) + ",1"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velo
