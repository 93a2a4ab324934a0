// Camera audio live: GStreamer's RTSP server sends a 1 kHz tone in each
// audio format, a page plays it through velo-host, and SDL's disk audio
// driver writes what the speaker would have played. The file is measured:
// the tone's frequency (which also proves the sample rate the device was
// opened at), how long it played, the silence of Mute, the playout delay.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/media/tone_analysis.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

// RMS above which a 20 ms window counts as sound (the tone plays at about
// half scale; silence is 0).
constexpr double kSoundThreshold = 1000;

struct Played {
  int status = -1;
  std::string output;
  std::vector<int16_t> pcm;
};

class RtspAudioLiveTest : public testing::Test {
 protected:
  void SetUp() override {
    test::RtspCamera::Options options;
    options.mounts = {"/pcmu=pcmu", "/pcma=pcma", "/g726=g726", "/aac16=aac16", "/aac48=aac48", "/l16=l16"};
    camera_ = std::make_unique<test::RtspCamera>(dir_.path(), options);
    if (!camera_->Ready()) GTEST_SKIP() << camera_->Problem();
  }

  // Runs `body` (page lines after the control is created) with the speaker
  // going to a raw file, and reads the file back.
  Played Play(const std::string& name, const std::string& body) {
    const fs::path page = dir_.path() / (name + ".js");
    const fs::path raw = dir_.path() / (name + ".raw");
    std::ofstream(page) << "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n" << body;
    const test::HostRun run = test::RunProgram(
        {"env", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string(), VELO_HOST_EXE, "--headless",
         "--timeout", "40", page.string()},
        VELO_BUILD_REGISTRY, dir_.path(), 50);
    return {run.status, run.output, test::ReadPcm(raw)};
  }

  std::string PlayFor(const std::string& path, int ms) {
    return "cam.Play('" + camera_->Url(path) + "', 12);\n"
           "cam.Mute(0);\n"
           "sleep(" + std::to_string(ms) + ");\n"
           "cam.Stop();\nsleep(300);\n";
  }

  test::TempDir dir_{"velo-rtsp-audio"};
  std::unique_ptr<test::RtspCamera> camera_;
};

TEST_F(RtspAudioLiveTest, EveryFormatPlaysTheToneAtItsRate) {
  struct Case {
    const char* path;
    int rate;
  };
  for (const Case c : {Case{"/pcmu", 8000}, Case{"/pcma", 8000}, Case{"/g726", 8000}, Case{"/l16", 8000},
                       Case{"/aac16", 16000}, Case{"/aac48", 48000}}) {
    SCOPED_TRACE(c.path);
    const Played played = Play(std::string(c.path).substr(1), PlayFor(c.path, 4000));
    ASSERT_EQ(played.status, 0) << played.output;
    const auto spans = test::SoundSpans(played.pcm, c.rate, 20, kSoundThreshold, 100);
    const test::SampleSpan tone = test::Longest(spans);
    // Four seconds of the page minus connecting and the start of playout.
    EXPECT_GT(tone.Seconds(c.rate), 2.5) << played.output;
    EXPECT_LT(tone.Seconds(c.rate), 4.5);
    const auto steady = test::Slice(played.pcm, tone, c.rate, 100);
    EXPECT_NEAR(test::ToneFrequency(steady, c.rate), 1000.0, 15.0);
    // Mostly the tone: a stream played at a wrong rate puts almost nothing
    // there; an occasional underrun on a busy machine costs a little.
    EXPECT_GT(test::ToneShare(steady, c.rate, 1000.0), 0.7);
  }
}

TEST_F(RtspAudioLiveTest, MuteSilencesAndUnmuteBringsTheToneBack) {
  const Played played = Play("mute",
                             "cam.Play('" + camera_->Url("/pcmu") + "', 12);\n"
                             "cam.Mute(0);\nsleep(3000);\n"
                             "cam.Mute(1);\nsleep(2000);\n"
                             "cam.Mute(0);\nsleep(3000);\n"
                             "cam.Stop();\nsleep(300);\n");
  ASSERT_EQ(played.status, 0) << played.output;
  const auto spans = test::SoundSpans(played.pcm, 8000, 20, kSoundThreshold, 100);
  ASSERT_GE(spans.size(), 2u) << "the tone must stop while muted";
  const double gap = static_cast<double>(spans[1].begin - spans[0].end) / 8000;
  EXPECT_NEAR(gap, 2.0, 0.5);
  EXPECT_GT(spans[1].Seconds(8000), 2.0);
}

TEST_F(RtspAudioLiveTest, PlayoutDelayStartsTheSoundLater) {
  const auto firstSound = [&](const std::string& name, int delayMs) {
    const Played played = Play(name, "cam.SetAttrInt('LOCAL_BUFFER_TIME', " + std::to_string(delayMs) + ");\n" +
                                         PlayFor("/pcmu", 4000));
    EXPECT_EQ(played.status, 0) << played.output;
    const auto spans = test::SoundSpans(played.pcm, 8000, 20, kSoundThreshold, 100);
    return spans.empty() ? -1.0 : spans.front().StartSeconds(8000);
  };
  const double direct = firstSound("nodelay", 0);
  const double delayed = firstSound("delay", 1000);
  ASSERT_GE(direct, 0);
  ASSERT_GE(delayed, 0);
  EXPECT_NEAR(delayed - direct, 1.0, 0.35);
}

}  // namespace
}  // namespace velo
