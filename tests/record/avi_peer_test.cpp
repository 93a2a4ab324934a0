// Every file the recorder writes, read by real readers: ffprobe reports the
// codec, the frame rate and a frame count equal to the recorder's video chunks
// (fillers included), and ffmpeg decodes it without an error. The frames are
// real: ffmpeg's testsrc2 pattern encoded to JPEG and, with libx264, to H.264
// access units. Also: the split into a second file at the 432001st chunk, and
// a recording whose disk fills.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "record/avi_recorder.h"
#include "tests/record/avi_test_support.h"
#include "tests/record/ffmpeg_tools.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using Frames = std::vector<std::vector<uint8_t>>;
constexpr VideoCodec kJpeg = VideoCodec::kJpeg;
constexpr VideoCodec kH264 = VideoCodec::kH264;

class RecordPeerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) return;
    sources_ = std::make_unique<test::TempDir>("velo-rec-src");
    jpeg_ = test::MakeJpegFrames(sources_->path(), 60, 320, 240);
    h264_ = test::MakeH264AccessUnits(sources_->path(), 60, 320, 240, 30);
  }
  static void TearDownTestSuite() { sources_.reset(); }
  void SetUp() override {
    if (jpeg_.empty() || h264_.empty()) GTEST_SKIP() << "ffmpeg with mjpeg and libx264 is needed";
  }

  std::unique_ptr<AviRecorder> MakeRecorder() {
    return std::make_unique<AviRecorder>([this] { return now_; });
  }
  std::string PathOf(const std::string& name) const { return (dir_.path() / name).string(); }

  static inline std::unique_ptr<test::TempDir> sources_;
  static inline Frames jpeg_;
  static inline Frames h264_;
  test::TempDir dir_{"velo-rec-peer"};
  uint32_t now_ = 5000;
};

// 40 ms of audio in the stored form of `code`: A-law bytes for code 0, 16-bit
// PCM (a 440 Hz tone) at the code's rate otherwise.
std::vector<uint8_t> AudioChunk(int32_t code, int index) {
  const AviWaveFormat wave = AviWaveFormatFor(code);
  const size_t samples = wave.samplesPerSecond / 25;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < samples; ++i) {
    const double t = static_cast<double>(static_cast<size_t>(index) * samples + i) / wave.samplesPerSecond;
    const auto value = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t));
    if (wave.bitsPerSample == 8) {
      bytes.push_back(static_cast<uint8_t>((value >> 8) ^ 0x55));
    } else {
      bytes.push_back(static_cast<uint8_t>(value));
      bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
  }
  return bytes;
}

struct RecordCase {
  const char* name;
  VideoCodec codec;
  int32_t frameRateMilli;
  bool audio;
  int32_t audioFormat;
  const char* codecName;
  const char* frameRate;
  size_t firstFrame = 0;  // where in the camera's stream the recording starts
  bool sizeKnown = true;  // an HTTP MJPEG session records before the size is known
};

// The frames a recording of `frames` from `first` on keeps: H.264 from the
// first key frame (an IDR unit starts with its SPS).
size_t KeptFrames(const Frames& frames, size_t first, VideoCodec codec) {
  size_t i = first;
  while (codec == kH264 && i < frames.size() && (frames[i][4] & 0x1F) != 7) ++i;
  return frames.size() - i;
}

TEST_F(RecordPeerTest, EveryRecordingIsReadAndDecodedByFfmpeg) {
  const RecordCase cases[] = {
      {"jpeg", kJpeg, 30000, false, 0, "mjpeg", "30/1"},
      {"jpeg_alaw", kJpeg, 30000, true, 0, "mjpeg", "30/1"},
      {"jpeg_pcm48k", kJpeg, 15000, true, 6, "mjpeg", "15/1"},
      {"h264", kH264, 30000, false, 0, "h264", "30/1"},
      {"h264_ulaw", kH264, 25000, true, 1, "h264", "25/1"},
      {"h264_pcm16k", kH264, 30000, true, 8, "h264", "30/1"},
      {"h264_mid_gop", kH264, 30000, false, 0, "h264", "30/1", 7},
      {"jpeg_mid_stream", kJpeg, 30000, false, 0, "mjpeg", "30/1", 7},
      {"jpeg_http_60fps", kJpeg, 60000, false, 0, "mjpeg", "60/1", 0, false},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Frames& frames = c.codec == kJpeg ? jpeg_ : h264_;
    auto recorder = MakeRecorder();
    ASSERT_TRUE(recorder->Configure(PathOf(std::string(c.name) + ".avi"), c.codec, c.frameRateMilli,
                                    c.sizeKnown ? 320 : -1, c.sizeKnown ? 240 : -1, c.audioFormat, c.audio));
    // Mostly the nominal pace, with late frames and a stall, so that fillers
    // are written along the way and at the finish.
    int audioIndex = 0;
    uint32_t audioDue = now_;
    for (size_t i = c.firstFrame; i < frames.size(); ++i) {
      now_ += i % 7 == 3 ? 70 : (i == 20 || i == 47 ? 400 : 33);
      recorder->AddVideoFrame(frames[i]);
      for (; c.audio && static_cast<int32_t>(now_ - audioDue) >= 0; audioDue += 40) {
        recorder->AddAudio(AudioChunk(c.audioFormat, audioIndex++));
      }
    }
    recorder->RequestStop();
    recorder->ApplyStopRequest();
    const auto summary = recorder->LastSummary();
    ASSERT_EQ(summary.files.size(), 1u);
    EXPECT_GT(summary.fillerChunks, 0u);
    EXPECT_EQ(summary.videoFrames, KeptFrames(frames, c.firstFrame, c.codec));
    const uint32_t videoChunks = summary.files[0].videoChunks;
    EXPECT_EQ(videoChunks, summary.videoFrames + summary.fillerChunks);

    const std::string file = PathOf(std::string(c.name) + "001.avi");
    std::string error;
    const auto avi = test::ReadAviFile(file, &error);
    ASSERT_TRUE(avi) << error;
    EXPECT_EQ(avi->VideoChunks(), videoChunks);
    const auto probe = test::Probe(file);
    ASSERT_TRUE(probe.ok) << probe.raw;
    EXPECT_EQ(probe.codec, c.codecName);
    EXPECT_EQ(probe.frameRate, c.frameRate);
    EXPECT_EQ(probe.frames, static_cast<int64_t>(videoChunks));
    if (c.audio) {
      EXPECT_EQ(probe.audioChunks, audioIndex) << probe.raw;
      EXPECT_EQ(summary.files[0].audioChunks, static_cast<uint32_t>(audioIndex));
    }
    EXPECT_EQ(test::DecodeErrors(file), "");
  }
}

// The writer's limits are the real ones: 432000 chunks fill file 001 and the
// 432001st opens file 002. One tiny JPEG frame a second at 30 fps gives 30
// chunks per frame, so that takes 14400 frames and little disk.
TEST_F(RecordPeerTest, The432001stChunkOpensFile002) {
  const Frames tiny = test::MakeJpegFrames(dir_.path(), 1, 16, 16);
  ASSERT_EQ(tiny.size(), 1u);
  auto recorder = MakeRecorder();
  ASSERT_TRUE(recorder->Configure(PathOf("long.avi"), kJpeg, 30000, 16, 16, 0, false));
  const int frames = 14400 + 6;
  for (int i = 0; i < frames; ++i) {
    now_ += 1000;
    recorder->AddVideoFrame(tiny[0]);
  }
  recorder->RequestStop();
  recorder->ApplyStopRequest();
  const auto summary = recorder->LastSummary();
  ASSERT_EQ(summary.files.size(), 2u);
  EXPECT_EQ(summary.files[0].path, PathOf("long001.avi"));
  EXPECT_EQ(summary.files[0].videoChunks, kAviMaxIndexEntries);
  EXPECT_EQ(summary.files[1].path, PathOf("long002.avi"));
  EXPECT_EQ(summary.files[1].videoChunks, 6u * 30u);
  EXPECT_FALSE(std::filesystem::exists(PathOf("long003.avi")));

  for (const auto& f : summary.files) {
    SCOPED_TRACE(f.path);
    std::string error;
    const auto avi = test::ReadAviFile(f.path, &error);
    ASSERT_TRUE(avi) << error;
    EXPECT_EQ(avi->VideoChunks(), f.videoChunks);
    // The second file starts with a frame, not a filler.
    EXPECT_GT(avi->chunks.front().size, 0u);
    const auto probe = test::Probe(f.path);
    EXPECT_EQ(probe.codec, "mjpeg");
    EXPECT_EQ(probe.frames, static_cast<int64_t>(f.videoChunks));
  }
  EXPECT_EQ(test::DecodeErrors(PathOf("long002.avi")), "");
  std::filesystem::remove(PathOf("long001.avi"));
  std::filesystem::remove(PathOf("long002.avi"));
}

// A disk that fills mid-recording: a child process records under a file-size
// limit (SIGXFSZ ignored, so writes fail with EFBIG as on a full disk). The
// recording must end by itself, and the file must still be a complete AVI.
TEST_F(RecordPeerTest, RecordingWhoseDiskFillsEndsWithAReadableFile) {
  struct Case {
    const char* name;
    VideoCodec codec;
    rlim_t limit;
  } cases[] = {
      {"full_jpeg", kJpeg, 150 * 1024},
      {"full_h264", kH264, 40 * 1024},
      {"full_tiny", kJpeg, 20 * 1024},  // not even two frames fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = PathOf(std::string(c.name) + ".avi");
    const std::string path = PathOf(std::string(c.name) + "001.avi");
    const Frames& frames = c.codec == kJpeg ? jpeg_ : h264_;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      uint32_t now = 0;
      AviRecorder recorder([&now] { return now; });
      if (!recorder.Configure(base, c.codec, 30000, 320, 240, 0, true)) ::_exit(10);
      for (int round = 0; round < 20 && recorder.IsRecording(); ++round) {
        for (size_t i = 0; i < frames.size() && recorder.IsRecording(); ++i) {
          now += 33;
          recorder.AddVideoFrame(frames[i]);
          recorder.AddAudio(AudioChunk(0, static_cast<int>(i)));
        }
      }
      const auto summary = recorder.LastSummary();
      const bool ended = !recorder.IsRecording() && summary.endedOnFailure && summary.files.size() == 1 &&
                         summary.files[0].writeFailed;
      ::_exit(ended ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the recording child crashed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the recording did not end on the full disk";

    EXPECT_LE(std::filesystem::file_size(path), c.limit);
    std::string error;
    const auto avi = test::ReadAviFile(path, &error);
    ASSERT_TRUE(avi) << error;
    EXPECT_EQ(avi->U32(48), avi->VideoChunks());
    EXPECT_EQ(avi->U32(264), avi->AudioChunks());
    const auto probe = test::Probe(path);
    ASSERT_TRUE(probe.ok) << probe.raw;
    EXPECT_EQ(probe.frames, static_cast<int64_t>(avi->VideoChunks()));
    EXPECT_EQ(test::DecodeErrors(path), "");
  }
}

}  // namespace
}  // namespace velo
