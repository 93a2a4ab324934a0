// The audio player end to end: coded 1 kHz tone frames pushed with their RTP
// timestamps at the pace a camera sends them, played through SDL's disk
// audio driver, and the file it wrote measured - the tone's frequency and
// level, the device's rate, when sound starts and stops.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "media/audio_player.h"
#include "media/pcm_volume.h"
#include "record/avi_recorder.h"
#include "tests/media/audio_fixtures.h"
#include "tests/media/player_harness.h"
#include "tests/media/tone_analysis.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

constexpr double kAmplitude = 8000;
const double kToneRms = kAmplitude / std::sqrt(2.0);
// Louder than coding noise, far below the tone.
constexpr double kSoundThreshold = 1000;

class AudioPlayerTest : public testing::Test {
 protected:
  void SetUp() override { test::UseDiskAudio(file_); }

  std::unique_ptr<AudioPlayer> NewPlayer(int32_t delayMs) {
    auto player = std::make_unique<AudioPlayer>();
    player->Reset(delayMs);
    return player;
  }

  test::TempDir dir_{"velo-player"};
  const fs::path file_ = dir_.path() / "played.raw";
};

TEST_F(AudioPlayerTest, SpeechFormatsPlayTheToneAtTheirRate) {
  const struct {
    const char* name;
    int32_t format;
  } cases[] = {{"PCMU", 1}, {"PCMA", 0}, {"G.726-32", 4}, {"G.726-24", 3}, {"L16 16 kHz", 8}, {"L16 48 kHz", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::CodedStream stream = test::SpeechTone(c.format, 1200, 1000, kAmplitude);
    auto player = NewPlayer(0);
    const auto opened = std::chrono::steady_clock::now();
    test::Feed(*player, stream);
    EXPECT_EQ(player->DeviceShape(), (AudioShape{stream.rate, 1}));
    const auto counters = player->counters();
    const auto pcm = test::PlayOutAndRead(player, file_);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();

    EXPECT_EQ(counters.deviceOpens, 1u);
    EXPECT_EQ(counters.chunksDropped, 0u);
    // The device consumed samples at its rate for as long as it was open
    // (less the time SDL takes to start and stop it, up to about 0.2 s): a
    // device at another rate would be off by a factor of 2 or more.
    const double paced = static_cast<double>(pcm.size()) / stream.rate / wall;
    EXPECT_GT(paced, 0.8);
    EXPECT_LT(paced, 1.05);
    // One stretch of tone: the 160 ms chunks that were complete (seven of
    // the 7.5 sent), back to back. (A test thread held up for longer than
    // the output's cushion leaves a short gap; it is bridged here and the
    // tone measured on the longest stretch.)
    const auto spans = test::SoundSpans(pcm, stream.rate, 20, kSoundThreshold, 60);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].Seconds(stream.rate), 1.12, 0.08);
    const auto tone = test::Slice(pcm, test::Longest(test::SoundSpans(pcm, stream.rate, 20, kSoundThreshold)),
                                  stream.rate, 40);
    EXPECT_NEAR(test::ToneFrequency(tone, stream.rate), 1000, 3);
    EXPECT_GT(test::ToneShare(tone, stream.rate, 1000), 0.9);
    EXPECT_NEAR(test::Rms(tone), kToneRms, kToneRms * 0.08);  // volume 50: the camera's level
  }
}

TEST_F(AudioPlayerTest, MuteSilencesAndUnmuteBringsTheToneBack) {
  const test::CodedStream stream = test::SpeechTone(1, 3000, 1000, kAmplitude);
  auto player = NewPlayer(0);
  test::FeedOptions options;
  options.play = [](uint32_t elapsed) { return elapsed < 1000 || elapsed >= 2000; };
  test::Feed(*player, stream, options);
  const auto pcm = test::PlayOutAndRead(player, file_);

  const auto spans = test::SoundSpans(pcm, 8000, 20, kSoundThreshold, 60);
  ASSERT_EQ(spans.size(), 2u);
  // Six chunks of 160 ms complete before the mute, six during it and six
  // after it. Muted chunks are consumed, not held back: the tone comes back
  // at the unmute without a backlog. (The gap is measured in file time; a
  // device that fell behind the wall clock, as SDL's disk driver does on a
  // busy machine, still plays the end of the first stretch meanwhile.)
  const double gap = static_cast<double>(spans[1].begin - spans[0].end) / 8000;
  EXPECT_GT(gap, 0.5);
  EXPECT_LT(gap, 1.2);
  EXPECT_NEAR(spans[0].Seconds(8000), 0.96, 0.1);
  EXPECT_NEAR(spans[1].Seconds(8000), 0.96, 0.1);
  // The silence is silence, not a quiet tone.
  const test::SampleSpan middle{spans[0].end + 800, spans[1].begin - 800};
  EXPECT_EQ(test::Rms(test::Slice(pcm, middle)), 0.0);
  EXPECT_NEAR(test::ToneFrequency(test::Slice(pcm, spans[1], 8000, 40), 8000), 1000, 3);
}

TEST_F(AudioPlayerTest, JitterDelayHoldsTheStartBack) {
  // The device runs from the first frame on; the tone starts when the
  // first chunk is complete (160 ms) or, with a delay, when the delay has
  // passed - and the whole stream still comes out, the delay later.
  const struct {
    int32_t delayMs;
    double startSeconds;
  } cases[] = {{0, 0.16}, {600, 0.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delayMs);
    const test::CodedStream stream = test::SpeechTone(1, 1600, 1000, kAmplitude);
    auto player = NewPlayer(c.delayMs);
    test::FeedOptions options;
    options.tailMs = static_cast<uint32_t>(c.delayMs) + 300;
    test::Feed(*player, stream, options);
    const auto pcm = test::PlayOutAndRead(player, file_);
    const auto spans = test::SoundSpans(pcm, 8000, 20, kSoundThreshold, 60);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].StartSeconds(8000), c.startSeconds, 0.1);
    EXPECT_NEAR(spans[0].Seconds(8000), 1.6, 0.1);
  }
}

TEST_F(AudioPlayerTest, VolumeScalesWhatIsPlayedNotWhatIsRecorded) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // L16 is recorded as the decoded PCM, PCMU as the bytes received: either
  // way at the camera's level, while the speaker plays at a quarter of it.
  const struct {
    const char* name;
    int32_t format;
  } cases[] = {{"L16", 7}, {"PCMU", 1}};
  constexpr int32_t kVolume = 25;
  const double gain = VolumeGainQ12(kVolume) / 4096.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AviRecorder recorder;
    const fs::path base = dir_.path() / (std::string("rec-") + c.name + ".avi");
    ASSERT_TRUE(recorder.Configure(base.string(), VideoCodec::kJpeg, 25000, 320, 240, c.format, true));
    const test::CodedStream stream = test::SpeechTone(c.format, 1000, 1000, kAmplitude);
    auto player = NewPlayer(0);
    player->SetRecorder(&recorder);
    player->SetVolume(kVolume);
    test::Feed(*player, stream);
    const auto pcm = test::PlayOutAndRead(player, file_);
    recorder.RequestStop();
    recorder.ApplyStopRequest();

    const auto spans = test::SoundSpans(pcm, 8000, 20, 300, 60);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(test::Rms(test::Slice(pcm, spans[0], 8000, 40)), kToneRms * gain, kToneRms * gain * 0.1);

    const auto summary = recorder.LastSummary();
    ASSERT_EQ(summary.files.size(), 1u);
    EXPECT_EQ(summary.audioChunks, 6u);  // the complete 160 ms chunks of one second
    const fs::path recorded = dir_.path() / "recorded.raw";
    ASSERT_TRUE(test::RunFfmpeg({"-i", summary.files[0].path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar",
                                 "8000", recorded.string()},
                                dir_.path() / "ffmpeg.log"));
    const auto back = test::ReadPcm(recorded);
    ASSERT_EQ(back.size(), 6u * 1280);
    const std::span<const int16_t> steady(back.data() + 320, back.size() - 640);
    EXPECT_NEAR(test::Rms(steady), kToneRms, kToneRms * 0.05);
    EXPECT_NEAR(test::ToneFrequency(steady, 8000), 1000, 3);
  }
}

TEST_F(AudioPlayerTest, DeviceFollowsTheShapeFramesAskFor) {
  // ADTS headers with a sampling-frequency index and a channel
  // configuration; no decoder is set, so only the device opening is seen.
  auto adts = [](int frequencyIndex, int configuration) {
    std::vector<uint8_t> frame = {0xFF, 0xF1, 0, 0, 0x01, 0x7F, 0xFC, 0x21, 0x00};
    frame[2] = static_cast<uint8_t>(0x40 | (frequencyIndex << 2) | ((configuration >> 2) & 1));
    frame[3] = static_cast<uint8_t>((configuration & 3) << 6);
    return frame;
  };
  const struct {
    const char* name;
    int32_t format;
    std::vector<uint8_t> frame;
    AudioShape shape;
  } steps[] = {
      {"PCMU", 1, std::vector<uint8_t>(160, 0xFF), {8000, 1}},
      {"L16 16 kHz", 8, std::vector<uint8_t>(640, 0), {16000, 1}},
      {"L16 16 kHz again: no reopen", 8, std::vector<uint8_t>(640, 0), {16000, 1}},
      {"AAC 16 kHz mono", 13, adts(8, 1), {16000, 1}},
      {"an empty AAC frame (a repeated packet) asks for nothing", 13, {}, {16000, 1}},
      {"AAC 48 kHz stereo", 6, adts(3, 2), {48000, 2}},
      {"AAC without ADTS: 48 kHz mono", 6, std::vector<uint8_t>(50, 0x21), {48000, 1}},
      {"G.726-32", 4, std::vector<uint8_t>(80, 0x88), {8000, 1}},
  };
  auto player = NewPlayer(0);
  uint32_t timestamp = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    player->PushFrame(step.frame, timestamp += 160, step.format);
    player->Schedule(true);
    EXPECT_EQ(player->DeviceShape(), step.shape);
    EXPECT_TRUE(player->Usable());
  }
  EXPECT_EQ(player->counters().deviceOpens, 5u);
  EXPECT_EQ(player->counters().deviceFailures, 0u);
}

TEST_F(AudioPlayerTest, WithoutADeviceNothingPlaysButRecordingGoesOn) {
  ::setenv("SDL_AUDIODRIVER", "velo-no-such-driver", 1);
  AviRecorder recorder;
  ASSERT_TRUE(recorder.Configure((dir_.path() / "rec.avi").string(), VideoCodec::kJpeg, 25000, 320, 240, 1, true));
  auto player = NewPlayer(0);
  player->SetRecorder(&recorder);
  const test::CodedStream stream = test::SpeechTone(1, 1600);
  uint32_t timestamp = 1000;
  for (const auto& frame : stream.frames) {
    player->PushFrame(frame, timestamp += 160, 1);
    player->Schedule(true);
  }
  EXPECT_FALSE(player->Usable());
  // Tried once for the stream's shape, not once per frame or chunk.
  EXPECT_EQ(player->counters().deviceFailures, 1u);
  EXPECT_EQ(player->counters().chunksPlayed, 0u);
  // A new connection tries again.
  player->Reset(0);
  player->PushFrame(stream.frames[0], timestamp += 160, 1);
  EXPECT_EQ(player->counters().deviceFailures, 2u);
  player.reset();
  recorder.RequestStop();
  recorder.ApplyStopRequest();
  EXPECT_EQ(recorder.LastSummary().audioChunks, 10u);
}

TEST_F(AudioPlayerTest, BadFramesAreDroppedWithoutHarm) {
  // No pacing: every complete chunk is due at once with a delay of 0.
  auto player = NewPlayer(0);
  uint32_t lcg = 7;
  auto noise = [&lcg](size_t n) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>((lcg = lcg * 1664525u + 1013904223u) >> 24);
    return bytes;
  };
  std::vector<uint8_t> hugeAdts = noise(20000);  // a header claiming the largest frame, and more bytes
  hugeAdts[0] = 0xFF;
  hugeAdts[1] = 0xF1;
  hugeAdts[2] = 0x60;
  hugeAdts[3] = 0x43;
  hugeAdts[4] = 0xFF;
  hugeAdts[5] = 0xFF;
  const struct {
    const char* name;
    int32_t format;
    std::vector<uint8_t> frame;
  } frames[] = {
      {"format code out of range", 99, noise(1280)},
      {"negative format code", -3, noise(1280)},
      {"G.726-24 chunk of no whole groups", 3, noise(481)},
      {"G.726-40 odd sizes", 5, noise(799)},
      {"AAC noise without a decoder", 6, noise(300)},
      {"oversized AAC frame", 13, hugeAdts},
      {"a frame beyond the queue's bound", 1, noise(600 * 1024)},
      {"L16 odd byte count", 10, noise(15361)},
  };
  uint32_t timestamp = 0;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    for (int i = 0; i < 3; ++i) {
      player->PushFrame(f.frame, timestamp += 1000, f.format);
      player->Schedule(true);
      player->Schedule(false);
    }
  }
  // A good stream still plays after all that.
  const test::CodedStream stream = test::SpeechTone(1, 400);
  player->Reset(0);
  const uint64_t before = player->counters().chunksPlayed;
  for (const auto& frame : stream.frames) {
    player->PushFrame(frame, timestamp += 160, 1);
    player->Schedule(true);
  }
  EXPECT_EQ(player->counters().chunksPlayed, before + 2);
  EXPECT_GT(player->counters().chunksDropped, 0u);
}

}  // namespace
}  // namespace velo
