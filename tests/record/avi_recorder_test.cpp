// The recorder's states and its pacing of irregular arrivals into a constant
// frame rate, driven by a simulated millisecond clock. Files are read back
// with the structure-checking reader of the test support.

#include "record/avi_recorder.h"
#include "record/h264_access_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/record/avi_test_support.h"
#include "tests/support/address_space.h"
#include "tests/support/temp_dir.h"

namespace velo {
namespace {

using State = AviRecorder::State;
using Bytes = std::vector<uint8_t>;

constexpr VideoCodec kJpeg = VideoCodec::kJpeg;
constexpr VideoCodec kH264 = VideoCodec::kH264;

// A fake JPEG frame: the recorder stores JPEG bytes as they come.
Bytes JpegFrame(uint8_t n) { return {0xFF, 0xD8, n, n, n}; }

class RecorderTest : public testing::Test {
 protected:
  AviRecorder& Recorder() {
    if (!recorder_) recorder_ = std::make_unique<AviRecorder>([this] { return now_; });
    return *recorder_;
  }
  std::string PathOf(const std::string& name) const { return (dir_.path() / name).string(); }
  std::optional<test::AviFile> Read(const std::string& name) {
    std::string error;
    auto file = test::ReadAviFile(dir_.path() / name, &error);
    EXPECT_TRUE(file) << name << ": " << error;
    return file;
  }
  // Frames `gaps` ms apart (the first at the current time), then a stop that
  // the next arrival carries out.
  void FeedJpeg(const std::vector<uint32_t>& gaps, uint32_t firstGap = 0) {
    now_ += firstGap;
    uint8_t n = 1;
    Recorder().AddVideoFrame(JpegFrame(n++));
    for (uint32_t gap : gaps) {
      now_ += gap;
      Recorder().AddVideoFrame(JpegFrame(n++));
    }
  }
  void StopWithNextArrival() {
    Recorder().RequestStop();
    now_ += 33;
    Recorder().AddVideoFrame(JpegFrame(0xEE));
    EXPECT_EQ(Recorder().state(), State::kIdle);
  }
  static std::string Pattern(const test::AviFile& file) {
    // 'F' for a frame chunk, '.' for an empty filler.
    std::string pattern;
    for (const auto& chunk : file.chunks) pattern += chunk.size == 0 ? '.' : 'F';
    return pattern;
  }

  test::TempDir dir_{"velo-rec"};
  uint32_t now_ = 1000;
  std::unique_ptr<AviRecorder> recorder_;
};

TEST_F(RecorderTest, FramesEvery66MsAt30FpsGetOneFillerEach) {
  ASSERT_TRUE(Recorder().Configure(PathOf("cam.avi"), kJpeg, 30000, 320, 240, 0, false));
  FeedJpeg(std::vector<uint32_t>(19, 66));
  StopWithNextArrival();
  const auto file = Read("cam001.avi");
  ASSERT_TRUE(file);
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "F.";
  EXPECT_EQ(Pattern(*file), expected);
  // Fillers written on the way are key frames; those written at the finish
  // (the last five frames') are not.
  EXPECT_EQ(file->chunks[1].flags, kAviKeyFrameFlag);
  EXPECT_EQ(file->chunks[39].flags, 0u);
  EXPECT_EQ(file->U32(48), 40u);
  EXPECT_EQ(Recorder().LastSummary().fillerChunks, 20u);
  EXPECT_EQ(Recorder().LastSummary().videoFrames, 20u);
}

TEST_F(RecorderTest, ShortRecordingsKeepEveryFrameAtStop) {
  struct Case {
    std::vector<uint32_t> gaps;  // between the frames
    std::string pattern;
  } cases[] = {
      {{33, 33, 33}, "FFFF"},             // four frames at the nominal pace
      {{100, 33, 167}, "F..FF....F"},     // each frame's own gap decides its fillers
      {{}, "F"},                          // one frame
      {{5, 5, 5, 5}, "FFFFF"},            // five frames faster than the rate: none dropped
      {{66, 66, 66, 66}, "F.F.F.F.F."},   // five at an even pace: the last gets fillers too
      {{33, 33, 33, 200}, "FFFF.....F"},  // five, uneven: individual gaps, the last without
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string name = "short" + std::to_string(++n);
    ASSERT_TRUE(Recorder().Configure(PathOf(name + ".avi"), kJpeg, 30000, 320, 240, 0, false));
    FeedJpeg(c.gaps, 1000);
    StopWithNextArrival();
    const auto file = Read(name + "001.avi");
    ASSERT_TRUE(file);
    EXPECT_EQ(Pattern(*file), c.pattern);
  }
}

TEST_F(RecorderTest, PacingFollowsDisplayTime) {
  struct Case {
    const char* name;
    std::vector<uint32_t> gaps;
    size_t expectedChunks;
  } cases[] = {
      // Jitter around the nominal 33 ms averages out: one chunk per frame.
      {"jitter", {20, 46, 20, 46, 20, 46, 20, 46, 20, 46, 20, 46, 20, 46, 20}, 16},
      // A one-second stall in a 30 fps stream fills its 30 periods.
      {"stall", {33, 33, 33, 33, 33, 33, 33, 1000, 33, 33, 33, 33, 33, 33, 33}, 15 + 30},
      // A 15 fps stream in a 30 fps file: every frame spans two periods.
      {"half rate", std::vector<uint32_t>(29, 66), 60},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "pace" + std::to_string(++n);
    ASSERT_TRUE(Recorder().Configure(PathOf(name + ".avi"), kJpeg, 30000, 320, 240, 0, false));
    FeedJpeg(c.gaps, 1000);
    StopWithNextArrival();
    const auto file = Read(name + "001.avi");
    ASSERT_TRUE(file);
    EXPECT_NEAR(static_cast<double>(file->chunks.size()), static_cast<double>(c.expectedChunks), 1.0)
        << Pattern(*file);
    EXPECT_EQ(file->VideoChunks(), Recorder().LastSummary().videoFrames + Recorder().LastSummary().fillerChunks);
  }
}

TEST_F(RecorderTest, TickWrapAndBackwardTicksDoNotFloodFillers) {
  now_ = 0xFFFFFFFFu - 200;
  ASSERT_TRUE(Recorder().Configure(PathOf("wrap.avi"), kJpeg, 30000, 320, 240, 0, false));
  FeedJpeg(std::vector<uint32_t>(11, 66));  // crosses the wrap of the 32-bit tick
  StopWithNextArrival();
  auto file = Read("wrap001.avi");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->chunks.size(), 24u);

  // A tick that goes back (another thread's clock, a reset) is no gap at all.
  ASSERT_TRUE(Recorder().Configure(PathOf("back.avi"), kJpeg, 30000, 320, 240, 0, false));
  for (int i = 0; i < 10; ++i) {
    now_ = i == 5 ? now_ - 5000 : now_ + 33;
    Recorder().AddVideoFrame(JpegFrame(static_cast<uint8_t>(i + 1)));
  }
  StopWithNextArrival();
  file = Read("back001.avi");
  ASSERT_TRUE(file);
  EXPECT_LE(file->chunks.size(), 12u);
}

TEST_F(RecorderTest, RequestsTakeEffectWhenMediaArrives) {
  AviRecorder& r = Recorder();
  for (VideoCodec unrecordable : {VideoCodec::kMpeg4, VideoCodec::kNone}) {
    EXPECT_FALSE(r.Configure(PathOf("x.avi"), unrecordable, 30000, 320, 240, 0, false));
  }
  EXPECT_FALSE(r.Configure(PathOf("../x.avi"), kJpeg, 30000, 320, 240, 0, false));
  EXPECT_EQ(r.state(), State::kIdle);

  ASSERT_TRUE(r.Configure(PathOf("a.avi"), kJpeg, 30000, 320, 240, 0, false));
  EXPECT_EQ(r.state(), State::kStartRequested);
  EXPECT_TRUE(r.IsRecording());
  EXPECT_FALSE(std::filesystem::exists(PathOf("a001.avi")));  // no media, no file
  r.RequestStop();
  EXPECT_EQ(r.state(), State::kIdle);
  r.AddVideoFrame(JpegFrame(1));
  EXPECT_FALSE(std::filesystem::exists(PathOf("a001.avi")));

  ASSERT_TRUE(r.Configure(PathOf("a.avi"), kJpeg, 30000, 320, 240, 0, false));
  r.AddVideoFrame(JpegFrame(1));
  EXPECT_EQ(r.state(), State::kRecording);
  EXPECT_TRUE(std::filesystem::exists(PathOf("a001.avi")));
  EXPECT_FALSE(r.Configure(PathOf("b.avi"), kJpeg, 30000, 320, 240, 0, false));  // already recording

  // Stop, then a new Configure before any media: the next frame finishes a
  // and starts b with that frame.
  r.RequestStop();
  EXPECT_EQ(r.state(), State::kStopRequested);
  ASSERT_TRUE(r.Configure(PathOf("b.avi"), kH264, 25000, 640, 480, 0, false));
  EXPECT_EQ(r.state(), State::kRestartRequested);
  const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
  now_ += 40;
  r.AddVideoFrame(idr);
  EXPECT_EQ(r.state(), State::kRecording);
  const auto a = Read("a001.avi");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->chunks.size(), 1u);

  r.RequestStop();
  r.ApplyStopRequest();  // the site is gone: no frame will come to finish b
  EXPECT_EQ(r.state(), State::kIdle);
  const auto b = Read("b001.avi");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->chunks.size(), 1u);
  EXPECT_EQ(test::FourCcText(b->U32(112)), "H264");
  EXPECT_EQ(b->U32(128), 1u);   // 25000 / 1000 reduces to 25 / 1
  EXPECT_EQ(b->U32(132), 25u);
  EXPECT_EQ(b->U32(64), 640u);

  // A restart applied without media: the old file is finished, the new
  // recording waits for its first arrival.
  ASSERT_TRUE(r.Configure(PathOf("c.avi"), kJpeg, 30000, 320, 240, 0, false));
  r.AddVideoFrame(JpegFrame(1));
  r.RequestStop();
  ASSERT_TRUE(r.Configure(PathOf("d.avi"), kJpeg, 30000, 320, 240, 0, false));
  r.ApplyStopRequest();
  EXPECT_EQ(r.state(), State::kStartRequested);
  EXPECT_TRUE(Read("c001.avi"));
  EXPECT_FALSE(std::filesystem::exists(PathOf("d001.avi")));
}

TEST_F(RecorderTest, FrameRateIsForcedIntoRange) {
  struct Case {
    int32_t milli;
    uint32_t scale;
    uint32_t rate;
  } cases[] = {{0, 1, 60}, {-5, 1, 60}, {180001, 1, 60}, {9999, 1, 30}, {1, 1, 30}, {29970, 100, 2997}, {180000, 1, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.milli);
    const std::string name = "rate" + std::to_string(c.milli + 10);
    ASSERT_TRUE(Recorder().Configure(PathOf(name + ".avi"), kJpeg, c.milli, 320, 240, 0, false));
    Recorder().AddVideoFrame(JpegFrame(1));
    Recorder().RequestStop();
    Recorder().ApplyStopRequest();
    const auto file = Read(name + "001.avi");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->U32(128), c.scale);
    EXPECT_EQ(file->U32(132), c.rate);
  }
}

TEST_F(RecorderTest, RecordingThatCannotCreateItsFileEnds) {
  ASSERT_TRUE(Recorder().Configure(PathOf("missing/cam.avi"), kJpeg, 30000, 320, 240, 0, false));
  Recorder().AddVideoFrame(JpegFrame(1));
  EXPECT_EQ(Recorder().state(), State::kIdle);
  EXPECT_FALSE(Recorder().IsRecording());
  EXPECT_TRUE(Recorder().LastSummary().endedOnFailure);
  Recorder().AddVideoFrame(JpegFrame(2));  // nothing more happens
  EXPECT_TRUE(Recorder().LastSummary().files.empty());
}

TEST_F(RecorderTest, NewRecordingContinuesTheNumberingOfEarlierFiles) {
  // Two recordings under one name, and a stranger's file in the way: nothing
  // already in the folder is overwritten.
  { std::ofstream(PathOf("cam002.avi")) << "not ours"; }
  for (int recording = 0; recording < 2; ++recording) {
    ASSERT_TRUE(Recorder().Configure(PathOf("cam.avi"), kJpeg, 30000, 320, 240, 0, false));
    FeedJpeg({33, 33});
    Recorder().RequestStop();
    Recorder().ApplyStopRequest();
  }
  ASSERT_EQ(Recorder().LastSummary().files.size(), 1u);
  EXPECT_EQ(Recorder().LastSummary().files[0].path, PathOf("cam003.avi"));
  for (const char* name : {"cam001.avi", "cam003.avi"}) {
    const auto file = Read(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(Pattern(*file).substr(0, 1), "F");
  }
  std::string stranger;
  std::getline(std::ifstream(PathOf("cam002.avi")), stranger);
  EXPECT_EQ(stranger, "not ours");
}

TEST_F(RecorderTest, H264ParameterSetsGoInFrontOfIdrSlices) {
  const Bytes sps = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9};
  const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
  const Bytes idr = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
  const Bytes p = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x03};
  Bytes spsPpsIdr = sps;
  spsPpsIdr.insert(spsPpsIdr.end(), pps.begin(), pps.end());
  spsPpsIdr.insert(spsPpsIdr.end(), idr.begin(), idr.end());
  const Bytes& spsPpsIdrPrefix = spsPpsIdr;  // what an IDR alone is recorded as

  ASSERT_TRUE(Recorder().Configure(PathOf("h.avi"), kH264, 30000, 320, 240, 0, false));
  // A P slice before the first key frame is not recorded (nothing could decode
  // it); SPS and PPS alone are remembered, not recorded; junk is ignored.
  // Pictures come every 66 ms, so each is followed by one filler.
  for (const Bytes& frame : {p, sps, pps, idr, p, Bytes{1, 2, 3, 4, 5, 6}, Bytes{0, 0, 1}, p, spsPpsIdr, p, p}) {
    if (InspectH264Frame(frame).kind != H264RecordFrame::Kind::kIgnored && frame != sps && frame != pps) now_ += 66;
    Recorder().AddVideoFrame(frame);
  }
  StopWithNextArrival();

  const auto file = Read("h001.avi");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->chunks.size(), 12u);
  auto content = [&](size_t i, size_t length) {
    return Bytes(file->chunks[i].data.begin(), file->chunks[i].data.begin() + static_cast<std::ptrdiff_t>(length));
  };
  EXPECT_EQ(content(0, spsPpsIdrPrefix.size()), spsPpsIdrPrefix);
  EXPECT_EQ(file->chunks[0].flags, kAviKeyFrameFlag);
  // The filler is an empty chunk, never a key frame in an H.264 file.
  EXPECT_EQ(file->chunks[1].size, 0u);
  EXPECT_EQ(file->chunks[1].flags, 0u);
  EXPECT_EQ(content(2, p.size()), p);
  EXPECT_EQ(file->chunks[2].flags, 0u);
  EXPECT_EQ(content(6, spsPpsIdr.size()), spsPpsIdr);
  EXPECT_EQ(file->chunks[6].flags, kAviKeyFrameFlag);
  EXPECT_EQ(file->chunks[11].size, 0u);
}

TEST_F(RecorderTest, AudioIsWrittenAtOnceAndOnlyWhenRecorded) {
  const Bytes chunk(320, 0xD5);  // 40 ms of A-law silence
  ASSERT_TRUE(Recorder().Configure(PathOf("av.avi"), kJpeg, 30000, 320, 240, 0, true));
  Recorder().AddAudio(chunk);  // audio may start the recording
  EXPECT_EQ(Recorder().state(), State::kRecording);
  for (int i = 0; i < 12; ++i) {
    now_ += 33;
    Recorder().AddVideoFrame(JpegFrame(static_cast<uint8_t>(i + 1)));
    if (i % 2 == 0) Recorder().AddAudio(chunk);
  }
  Recorder().AddAudio({});  // empty chunks are not written
  Recorder().RequestStop();
  Recorder().AddAudio(chunk);  // the stop happens here; this chunk is not recorded
  const auto file = Read("av001.avi");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->AudioChunks(), 7u);
  EXPECT_EQ(file->VideoChunks(), 12u);
  EXPECT_EQ(file->U32(48), 12u);
  EXPECT_EQ(file->U32(140), 12u);
  EXPECT_EQ(file->U32(264), 7u);
  // The first chunk is audio: it did not wait for the ring.
  EXPECT_EQ(test::FourCcText(file->chunks[0].id), "01wb");

  ASSERT_TRUE(Recorder().Configure(PathOf("mute.avi"), kJpeg, 30000, 320, 240, 0, false));
  Recorder().AddVideoFrame(JpegFrame(1));
  Recorder().AddAudio(chunk);
  Recorder().RequestStop();
  Recorder().ApplyStopRequest();
  const auto mute = Read("mute001.avi");
  ASSERT_TRUE(mute);
  EXPECT_EQ(mute->AudioChunks(), 0u);
  EXPECT_EQ(mute->U32(56), 1u);  // one stream
}

// Frames and audio chunks that no file could hold are refused before a byte
// of them is copied; the recording goes on.
TEST_F(RecorderTest, OversizedFramesAndAudioAreRefusedWhole) {
  const size_t huge = size_t{1} << 31;
  const test::ReservedAddressSpace region(huge);
  if (region.data() == nullptr) GTEST_SKIP() << "no room for 2 GiB of address space (a 32-bit process)";
  const std::span<const uint8_t> giant(region.data(), huge);

  ASSERT_TRUE(Recorder().Configure(PathOf("big.avi"), kJpeg, 30000, 320, 240, 0, true));
  Recorder().AddVideoFrame(JpegFrame(1));
  Recorder().AddVideoFrame(giant);
  Recorder().AddAudio(giant.first(AviMaxChunkPayload(true) + 1));
  now_ += 33;
  Recorder().AddVideoFrame(JpegFrame(2));
  Recorder().AddAudio(Bytes(160, 0xD5));
  EXPECT_EQ(Recorder().state(), State::kRecording);
  EXPECT_EQ(Recorder().LastSummary().droppedFrames, 1u);
  Recorder().RequestStop();
  Recorder().ApplyStopRequest();

  const auto file = Read("big001.avi");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->VideoChunks(), 2u);
  EXPECT_EQ(file->AudioChunks(), 1u);
}

TEST_F(RecorderTest, DestructionFinishesTheOpenFile) {
  ASSERT_TRUE(Recorder().Configure(PathOf("end.avi"), kJpeg, 30000, 320, 240, 0, false));
  FeedJpeg(std::vector<uint32_t>(8, 33));
  recorder_.reset();
  const auto file = Read("end001.avi");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->chunks.size(), 9u);
}

// The video thread, the audio thread and the page's start and stop requests
// all at once: no deadlock, no crash, and every file left behind is whole.
TEST(RecorderThreadsTest, ConcurrentArrivalsAndRequestsLeaveWholeFiles) {
  test::TempDir dir("velo-rec-threads");
  std::atomic<uint32_t> now{0};
  auto recorder = std::make_unique<AviRecorder>([&now] { return now.load(); });
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  // Both media threads run until the requests are over (and at most a bounded count).
  std::thread video([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 200000 && !done; ++i) {
      now += 33;
      recorder->AddVideoFrame(JpegFrame(static_cast<uint8_t>(i)));
    }
  });
  std::thread audio([&] {
    const Bytes chunk(160, 0xD5);
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 200000 && !done; ++i) recorder->AddAudio(chunk);
  });
  go = true;
  for (int round = 0; round < 200; ++round) {
    recorder->Configure((dir.path() / ("t" + std::to_string(round) + ".avi")).string(), kJpeg, 30000, 64, 48, 0,
                        round % 2 == 0);
    for (int spin = 0; spin < 2000 && recorder->state() != State::kRecording; ++spin) std::this_thread::yield();
    recorder->RequestStop();
    recorder->SetVideoSize(64 + round, 48);
    (void)recorder->IsRecording();
  }
  done = true;
  video.join();
  audio.join();
  recorder->RequestStop();
  recorder->ApplyStopRequest();
  EXPECT_EQ(recorder->state(), State::kIdle);
  recorder.reset();
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
    std::string error;
    EXPECT_TRUE(test::ReadAviFile(entry.path(), &error)) << entry.path() << ": " << error;
  }
  EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace velo
