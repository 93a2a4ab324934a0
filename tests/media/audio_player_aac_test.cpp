// AAC through the whole player: ADTS frames made by ffmpeg's encoder, pushed
// at their pace with RTP timestamps, decoded by the codec library's AAC
// decoder, played on SDL's disk audio driver and measured in the file.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_player.h"
#include "media/codec_library.h"
#include "record/avi_recorder.h"
#include "tests/media/audio_fixtures.h"
#include "tests/media/player_harness.h"
#include "tests/media/tone_analysis.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

TEST(AudioPlayerAac, MonoAndStereoStreamsPlayAtTheirRate) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  test::TempDir dir("velo-player-aac");
  const fs::path played = dir.path() / "played.raw";
  test::UseDiskAudio(played);
  media::CodecLibrary codecs;
  ASSERT_NE(codecs.aac(), nullptr);

  const struct {
    const char* name;
    int32_t format;  // the SDP's code for the stream
    int rate;
    int channels;
    std::string filter;  // 1 kHz, and 500 Hz on the right
  } cases[] = {
      {"mono 16 kHz", 13, 16000, 1, "sine=frequency=1000:sample_rate=16000:duration=1.5"},
      {"stereo 48 kHz", 6, 48000, 2,
       "sine=frequency=1000:sample_rate=48000:duration=1.5[l];"
       "sine=frequency=500:sample_rate=48000:duration=1.5[r];[l][r]amerge=inputs=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path aac = dir.path() / "tone.aac";
    ASSERT_TRUE(test::RunFfmpeg({"-f", "lavfi", "-i", c.filter, "-ac", std::to_string(c.channels), "-c:a", "aac",
                                 "-b:a", "128k", "-f", "adts", aac.string()},
                                dir.path() / "ffmpeg.log"));
    test::CodedStream stream;
    stream.format = c.format;
    stream.rate = c.rate;
    stream.timestampStep = 1024;
    stream.frames = test::SplitAdts(test::ReadBytes(aac));
    ASSERT_GT(stream.frames.size(), 20u);

    AviRecorder recorder;
    ASSERT_TRUE(
        recorder.Configure((dir.path() / "rec.avi").string(), VideoCodec::kJpeg, 25000, 320, 240, c.format, true));
    auto player = std::make_unique<AudioPlayer>();
    player->SetDecoders(&codecs);
    player->SetRecorder(&recorder);
    player->Reset(0);
    test::Feed(*player, stream);
    EXPECT_EQ(player->DeviceShape(), (AudioShape{c.rate, c.channels}));
    EXPECT_EQ(player->counters().chunksPlayed, stream.frames.size());
    EXPECT_EQ(player->counters().chunksDropped, 0u);
    const auto pcm = test::PlayOutAndRead(player, played);

    for (int channel = 0; channel < c.channels; ++channel) {
      SCOPED_TRACE(channel);
      const auto samples = test::Channel(pcm, c.channels, channel);
      const auto spans = test::SoundSpans(samples, c.rate, 20, 1000, 60);
      ASSERT_EQ(spans.size(), 1u);
      EXPECT_NEAR(spans[0].Seconds(c.rate), 1.5, 0.1);
      const auto tone = test::Slice(samples, test::Longest(test::SoundSpans(samples, c.rate, 20, 1000)), c.rate, 40);
      EXPECT_NEAR(test::ToneFrequency(tone, c.rate), channel == 0 ? 1000 : 500, 3);
      // ffmpeg's sine source has a peak of 1/8 of full scale (at a bit rate
      // high enough that the encoder keeps the level).
      EXPECT_NEAR(test::Rms(tone), 4096 / std::sqrt(2.0), 150);
    }

    // The recording's audio stream is mono at the stream's rate: stereo is
    // mixed, so both tones are in it at half their level, and it lasts as
    // long as what was played.
    recorder.RequestStop();
    recorder.ApplyStopRequest();
    const auto summary = recorder.LastSummary();
    ASSERT_EQ(summary.files.size(), 1u);
    EXPECT_EQ(summary.audioChunks, stream.frames.size());
    const fs::path recorded = dir.path() / "recorded.raw";
    ASSERT_TRUE(test::RunFfmpeg({"-i", summary.files[0].path, "-map", "0:a", "-f", "s16le", recorded.string()},
                                dir.path() / "ffmpeg.log"));
    const auto back = test::ReadPcm(recorded);
    EXPECT_EQ(back.size(), stream.frames.size() * 1024);
    const std::span<const int16_t> steady(back.data() + 4096, back.size() - 8192);
    if (c.channels == 1) {
      EXPECT_GT(test::ToneShare(steady, c.rate, 1000), 0.95);
    } else {
      EXPECT_NEAR(test::ToneShare(steady, c.rate, 1000), 0.5, 0.05);
      EXPECT_NEAR(test::ToneShare(steady, c.rate, 500), 0.5, 0.05);
    }
    std::filesystem::remove(summary.files[0].path);
  }
}

}  // namespace
}  // namespace velo
