// MP4 recordings as the recorder drives them, with a muxer that notes what
// it is given: the choice by extension, the file created at the first key
// frame with the parameter sets, the numbering and never-overwrite rules,
// the times handed over, and the outcome without a muxer. The times
// themselves come from the recording clock, checked here as a table.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "record/avi_recorder.h"
#include "record/recording_clock.h"
#include "tests/support/temp_dir.h"

namespace velo {
namespace {

using Bytes = std::vector<uint8_t>;

struct MuxerLog {
  int opens = 0;
  Bytes parameterSets;
  Bytes firstFrame;
  int32_t audioRate = 0;
  std::vector<int64_t> videoTimes;
  std::vector<bool> keys;
  std::vector<int64_t> audioTimes;
  std::vector<int64_t> aacTimes;
  bool closed = false;
  bool refuseOpen = false;
};

// Writes a marker per call, so the file on disk shows what went through.
class NotingMuxer final : public Mp4Muxer {
 public:
  explicit NotingMuxer(MuxerLog* log) : log_(log) {}
  bool Open(const Mp4StreamSettings& settings, Output output) override {
    ++log_->opens;
    if (log_->refuseOpen) return false;
    log_->parameterSets.assign(settings.parameterSets.begin(), settings.parameterSets.end());
    log_->firstFrame.assign(settings.firstFrame.begin(), settings.firstFrame.end());
    log_->audioRate = settings.audioRate;
    output_ = std::move(output);
    return output_(Bytes{'h', 'd', 'r'});
  }
  bool IsOpen() const override { return static_cast<bool>(output_); }
  bool WriteVideo(std::span<const uint8_t>, bool key, int64_t ms) override {
    log_->videoTimes.push_back(ms);
    log_->keys.push_back(key);
    return output_(Bytes{'v'});
  }
  bool WriteAudio(std::span<const uint8_t>, int64_t ms) override {
    log_->audioTimes.push_back(ms);
    return output_(Bytes{'a'});
  }
  bool WriteAac(std::span<const uint8_t>, int64_t ms) override {
    log_->aacTimes.push_back(ms);
    return output_(Bytes{'A'});
  }
  void Close() override {
    log_->closed = true;
    output_ = nullptr;
  }

 private:
  MuxerLog* log_;
  Output output_;
};

const Bytes kSps = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E};
const Bytes kPps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
const Bytes kIdr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03};
const Bytes kChunk = {1, 2, 3, 4};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Mp4RecordingTest : public testing::Test {
 protected:
  AviRecorder& Recorder(bool withMuxer = true) {
    if (!recorder_) {
      Mp4MuxerFactory factory;
      if (withMuxer) factory = [this] { return std::make_unique<NotingMuxer>(&log_); };
      recorder_ = std::make_unique<AviRecorder>([this] { return now_; }, factory);
    }
    return *recorder_;
  }
  std::string PathOf(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string Text(const std::string& name) const {
    std::ifstream in(dir_.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  test::TempDir dir_{"velo-mp4"};
  uint32_t now_ = 1000;
  MuxerLog log_;
  std::unique_ptr<AviRecorder> recorder_;
};

TEST_F(Mp4RecordingTest, StartsAtTheFirstKeyFrameWithItsParameterSetsAndTimesFromArrival) {
  ASSERT_TRUE(Recorder().Configure(PathOf("cam.MP4"), VideoCodec::kH264, 30000, 640, 480, 0, true));
  Recorder().AddAudio(kChunk);          // no file yet: dropped
  Recorder().AddVideoFrame(kSlice);     // before a key frame: dropped
  EXPECT_FALSE(std::filesystem::exists(PathOf("cam001.MP4")));
  now_ += 40;
  Recorder().AddVideoFrame(Join({kSps, kPps, kIdr}));
  now_ += 33;
  Recorder().AddAudio(kChunk);
  Recorder().AddVideoFrame(kSlice);
  Recorder().AddVideoFrame(kSlice);  // the same tick: a later time all the same
  now_ += 100;
  Recorder().AddVideoFrame(kSlice);
  Recorder().RequestStop();
  Recorder().ApplyStopRequest();

  EXPECT_EQ(log_.opens, 1);
  EXPECT_EQ(log_.parameterSets, Join({kSps, kPps}));
  EXPECT_EQ(log_.firstFrame, Join({kSps, kPps, kIdr}));
  EXPECT_EQ(log_.audioRate, 8000);
  EXPECT_EQ(log_.videoTimes, (std::vector<int64_t>{0, 33, 34, 133}));
  EXPECT_EQ(log_.keys, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(log_.audioTimes, (std::vector<int64_t>{33}));
  EXPECT_TRUE(log_.closed);
  EXPECT_EQ(Text("cam001.MP4"), "hdrvavvv");
  EXPECT_FALSE(std::filesystem::exists(PathOf("cam001.avi")));
}

TEST_F(Mp4RecordingTest, NumbersPastExistingFilesAndNeverOverwrites) {
  // The number goes before the name's first dot, as for AVI files.
  std::ofstream(dir_.path() / "rec001.front.mp4") << "earlier";
  ASSERT_TRUE(Recorder().Configure(PathOf("rec.front.mp4"), VideoCodec::kJpeg, 30000, 320, 240, 0, false));
  Recorder().AddVideoFrame(Bytes{0xFF, 0xD8, 1});
  Recorder().RequestStop();
  Recorder().ApplyStopRequest();
  EXPECT_EQ(Text("rec001.front.mp4"), "earlier");
  EXPECT_EQ(Text("rec002.front.mp4"), "hdrv");
  ASSERT_EQ(Recorder().LastSummary().files.size(), 1u);
  EXPECT_EQ(Recorder().LastSummary().files[0].path, PathOf("rec002.front.mp4"));
}

// Without libavformat (no muxer) or with a muxer that refuses the stream,
// the recording ends as one whose file cannot be created, leaving no file.
TEST_F(Mp4RecordingTest, EndsLikeAnUncreatableFileWhenNoMuxerCanWork) {
  for (const bool withMuxer : {false, true}) {
    SCOPED_TRACE(withMuxer ? "muxer refuses" : "no muxer");
    recorder_.reset();
    log_.refuseOpen = true;
    ASSERT_TRUE(Recorder(withMuxer).Configure(PathOf("x.mp4"), VideoCodec::kJpeg, 30000, 320, 240, 0, false));
    Recorder().AddVideoFrame(Bytes{0xFF, 0xD8, 1});
    EXPECT_EQ(Recorder().state(), AviRecorder::State::kIdle);
    EXPECT_TRUE(Recorder().LastSummary().endedOnFailure);
    EXPECT_FALSE(std::filesystem::exists(PathOf("x001.mp4")));
  }
}

// AAC is taken as received only by an MP4 recording of an AAC camera, and
// only in the shape its track is described with (mono at the format's rate).
TEST_F(Mp4RecordingTest, TakesAacAsReceivedOnlyForAnMp4OfItsShape) {
  struct Case {
    const char* name;
    int32_t format;
    bool audio;
    int32_t rate;
    int32_t channels;
    bool takes;
  };
  const Case cases[] = {
      {"AAC 48 kHz mono", 6, true, 48000, 1, true},    {"AAC 16 kHz mono", 13, true, 16000, 1, true},
      {"stereo", 6, true, 48000, 2, false},            {"another rate", 6, true, 44100, 1, false},
      {"recording without audio", 6, false, 48000, 1, false}, {"G.711 camera", 0, true, 8000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.reset();
    ASSERT_TRUE(Recorder().Configure(PathOf("a.mp4"), VideoCodec::kJpeg, 30000, 320, 240, c.format, c.audio));
    EXPECT_EQ(Recorder().TakesAac(c.rate, c.channels), c.takes);
  }
  recorder_.reset();
  ASSERT_TRUE(Recorder().Configure(PathOf("b.avi"), VideoCodec::kJpeg, 30000, 320, 240, 6, true));
  EXPECT_FALSE(Recorder().TakesAac(48000, 1));  // an AVI stores the decoded audio

  recorder_.reset();
  ASSERT_TRUE(Recorder().Configure(PathOf("c.mp4"), VideoCodec::kJpeg, 30000, 320, 240, 6, true));
  Recorder().AddVideoFrame(Bytes{0xFF, 0xD8, 1});
  now_ += 20;
  Recorder().AddAac(kChunk);
  Recorder().RequestStop();
  Recorder().ApplyStopRequest();
  EXPECT_FALSE(Recorder().TakesAac(48000, 1));  // idle again
  EXPECT_EQ(log_.aacTimes, (std::vector<int64_t>{20}));
  EXPECT_EQ(Text("c001.mp4"), "hdrvA");
}

TEST(RecordingClockTest, VideoByRtpOrArrivalAudioByArrivalNeverBack) {
  enum Kind { kRtp, kTick, kAudio };
  struct Step {
    Kind kind;
    uint32_t tick;
    uint32_t rtp;  // for kRtp
    int64_t expected;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"arrival only", {{kTick, 500, 0, 0}, {kTick, 533, 0, 33}, {kAudio, 600, 0, 100}}},
      {"same tick", {{kTick, 7, 0, 0}, {kTick, 7, 0, 1}, {kTick, 7, 0, 2}, {kAudio, 7, 0, 0}, {kTick, 10, 0, 3}}},
      {"tick wraps", {{kTick, 0xFFFFFFF0u, 0, 0}, {kTick, 0x10, 0, 0x20}}},
      {"tick goes back", {{kTick, 1000, 0, 0}, {kAudio, 900, 0, 0}, {kTick, 900, 0, 1}, {kTick, 1050, 0, 50}}},
      {"tick past the wrap bound", {{kTick, 0, 0, 0}, {kTick, 2000000, 0, 1}, {kTick, 40, 0, 40}}},
      {"bursty arrival, even RTP",
       {{kRtp, 100, 1000, 0}, {kRtp, 100, 4000, 33}, {kRtp, 101, 7000, 66}, {kRtp, 180, 10000, 100},
        {kAudio, 150, 0, 50}}},
      {"RTP wraps", {{kRtp, 0, 0xFFFFF000u, 0}, {kRtp, 100, 0x1328, 100}}},
      {"RTP backwards takes the arrival", {{kRtp, 0, 90000, 0}, {kRtp, 40, 0, 40}, {kRtp, 70, 2700, 70}}},
      {"RTP jump over ten seconds takes the arrival", {{kRtp, 0, 0, 0}, {kRtp, 33, 90000 * 20, 33}}},
      {"a frame without RTP between", {{kRtp, 0, 0, 0}, {kTick, 40, 0, 40}, {kRtp, 80, 999999, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClock clock;
    for (const Step& s : c.steps) {
      const int64_t t = s.kind == kRtp    ? clock.VideoAt(s.rtp, s.tick)
                        : s.kind == kTick ? clock.VideoAt(s.tick)
                                          : clock.AudioAt(s.tick);
      EXPECT_EQ(t, s.expected) << s.tick << " " << s.rtp;
    }
  }
}

}  // namespace
}  // namespace velo
