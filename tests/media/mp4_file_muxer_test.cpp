// The MP4 muxer on the system's real libavformat, its files read back by
// ffprobe and decoded by ffmpeg: H.264 access units made by libx264 and
// G.711 audio, a clean close that keeps the audio to its last sample, and
// the same file cut where a crash would have left it (after some whole
// fragments) still probing clean. Also the pure
// pieces: time conversion and the AAC decoder configuration, as tables.

#include "media/mp4_file_muxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "media/codec_library.h"
#include "media/g711.h"
#include "tests/record/ffmpeg_tools.h"
#include "tests/support/process.h"

namespace velo::media {
namespace {

TEST(Mp4TimeTest, ConvertsToTheStreamTimeBaseRoundingDown) {
  struct Case {
    int64_t time;
    int64_t unitsPerSecond;
    AVRational base;
    int64_t expected;
  };
  const Case cases[] = {
      {1000, 1000, {1, 1000}, 1000},       {1, 1000, {1, 90000}, 90},        {33, 1000, {1, 15360}, 506},
      {1024, 8000, {1, 8000}, 1024},       {-5, 1000, {1, 1000}, 0},         {1, 1000, {1, 1}, 0},
      {7, 0, {1, 1000}, 0},                {7, 1000, {0, 1000}, 0},          {7, 1000, {1, -1}, 0},
      {int64_t{1} << 50, 1, {1, 90000}, std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToStreamUnits(c.time, c.unitsPerSecond, c.base), c.expected)
        << c.time << " / " << c.unitsPerSecond << " in " << c.base.num << "/" << c.base.den;
  }
}

TEST(Mp4TimeTest, AacConfigNamesLcMonoAtTheRate) {
  struct Case {
    int frequencyIndex;  // 3 = 48 kHz, 8 = 16 kHz, 11 = 8 kHz
    std::array<uint8_t, 2> expected;
  };
  const Case cases[] = {{3, {0x11, 0x88}}, {8, {0x14, 0x08}}, {11, {0x15, 0x88}}, {0x1B, {0x15, 0x88}}};
  for (const Case& c : cases) EXPECT_EQ(AacLcMonoAudioSpecificConfig(c.frequencyIndex), c.expected) << c.frequencyIndex;
}

TEST(Mp4TimeTest, SplitsAdtsFramesUpToTheFirstThatIsNotOne) {
  // AAC-LC (profile 1), 48 kHz (index 3), mono, no CRC: 7-byte header.
  auto frame = [](std::vector<uint8_t> payload, int blocks = 1) {
    uint8_t header[AacEncoder::kAdtsHeaderBytes];
    EXPECT_TRUE(WriteAdtsHeader(3, payload.size(), header));
    header[6] = static_cast<uint8_t>((header[6] & 0xFC) | (blocks - 1));
    payload.insert(payload.begin(), header, header + AacEncoder::kAdtsHeaderBytes);
    return payload;
  };
  using Bytes = std::vector<uint8_t>;
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  Bytes lying = frame({1, 2, 3});
  lying[4] = 0xFF;  // a length past the end
  Bytes tooShort = frame({});
  tooShort[4] = 0;
  tooShort[5] &= 0x1F;  // a length of 0, shorter than the header
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<Bytes> payloads;
  };
  const Case cases[] = {
      {"one", frame({1, 2}), {{1, 2}}},
      {"two back to back", join({frame({1}), frame({2, 3})}), {{1}, {2, 3}}},
      {"empty", {}, {}},
      {"garbage after a frame", join({frame({9}), Bytes{0x12, 0x34, 0, 0, 0, 0, 0, 0}}), {{9}}},
      {"length past the end", join({frame({5}), lying}), {{5}}},
      {"length shorter than the header", tooShort, {}},
      {"two raw data blocks left out", join({frame({1, 1}, 2), frame({4})}), {{4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> payloads;
    for (const AdtsFrame& f : SplitAdtsFrames(c.bytes)) {
      payloads.emplace_back(f.payload.begin(), f.payload.end());
      EXPECT_EQ(f.objectType, 2);
      EXPECT_EQ(f.frequencyIndex, 3);
      EXPECT_EQ(f.channelConfiguration, 1);
    }
    EXPECT_EQ(payloads, c.payloads);
  }
}

class Mp4MuxerPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    if (!codecs_.CanMux()) GTEST_SKIP() << "no libavformat to bind";
  }
  void WriteAndProbe(const std::vector<std::vector<uint8_t>>& units, const std::string& name, int32_t audioFormat,
                     int32_t audioRate);
  // The video packets' times in `file`, in seconds (ffprobe).
  static std::vector<double> VideoTimes(const std::filesystem::path& file);
  // The muxer's output: each piece into `file` as it comes, counted into
  // `written` when given.
  static Mp4Muxer::Output Into(std::ofstream& file, size_t* written = nullptr) {
    return [&file, written](std::span<const uint8_t> bytes) {
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      file.flush();
      if (written != nullptr) *written += bytes.size();
      return file.good();
    };
  }

  test::TempDir dir_{"velo-mp4-peer"};
  CodecLibrary codecs_;
};

// Six seconds at 25 fps with an IDR every 50 frames, 40 ms of audio beside
// each frame: A-law to be encoded, or AAC as a camera sends it (ADTS frames,
// here from the same encoder). Fragments end at least every second: the
// file cut at the size it had after four seconds keeps more than three.
// Every frame keeps the time it was given.
TEST_F(Mp4MuxerPeerTest, WritesFragmentsThatProbeCleanWholeAndCut) {
  const auto units = test::MakeH264AccessUnits(dir_.path(), 150, 320, 240, 50);
  if (units.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
  struct Case {
    const char* name;
    int32_t audioFormat;
    int32_t audioRate;
  };
  for (const Case& c : {Case{"alaw", 0, 8000}, Case{"aac", 6, 48000}}) {
    SCOPED_TRACE(c.name);
    WriteAndProbe(units, c.name, c.audioFormat, c.audioRate);
  }
}

void Mp4MuxerPeerTest::WriteAndProbe(const std::vector<std::vector<uint8_t>>& units, const std::string& name,
                                     int32_t audioFormat, int32_t audioRate) {
  const std::filesystem::path path = dir_.path() / (name + ".mp4");
  std::ofstream file(path, std::ios::binary);
  std::vector<uint8_t> parameterSets;  // the SPS and PPS in front of the first IDR slice
  {
    const auto& first = units[0];
    const uint8_t idrStart[] = {0, 0, 1, 0x65};
    const auto it = std::search(first.begin(), first.end(), std::begin(idrStart), std::end(idrStart));
    ASSERT_NE(it, first.end());
    parameterSets.assign(first.begin(), it - (it > first.begin() && *(it - 1) == 0 ? 1 : 0));
  }
  Mp4StreamSettings settings;
  settings.codec = VideoCodec::kH264;
  settings.parameterSets = parameterSets;  // the size comes from the SPS
  settings.hasAudio = true;
  settings.audioFormat = audioFormat;
  settings.audioRate = audioRate;
  const bool aac = audioFormat == 6;
  AacEncoder camera(codecs_.api(), codecs_.ffmpegLock());  // the camera's AAC
  ASSERT_TRUE(!aac || camera.Open(audioRate));

  Mp4FileMuxer muxer(codecs_.api(), codecs_.ffmpegLock());
  size_t written = 0;
  ASSERT_TRUE(muxer.Open(settings, Into(file, &written)));
  size_t sizeAtFourSeconds = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const int64_t ms = static_cast<int64_t>(i) * 40;
    ASSERT_TRUE(muxer.WriteVideo(units[i], i % 50 == 0, ms)) << i;
    const size_t samples = static_cast<size_t>(audioRate) / 25;
    std::vector<int16_t> tone(samples);
    for (size_t k = 0; k < samples; ++k) {
      tone[k] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i * samples + k) / audioRate));
    }
    if (aac) {
      std::vector<uint8_t> adts;
      ASSERT_TRUE(camera.Encode(tone, adts));
      ASSERT_TRUE(muxer.WriteAac(adts, ms)) << i;
    } else {
      std::vector<uint8_t> alaw(tone.size());
      g711::EncodeAlaw(tone, alaw);
      ASSERT_TRUE(muxer.WriteAudio(alaw, ms)) << i;
    }
    if (ms == 4000) sizeAtFourSeconds = written;
  }
  if (aac) {
    // The camera ends its stream too: what its encoder held back.
    std::vector<uint8_t> adts;
    ASSERT_TRUE(camera.Flush([&](std::span<const uint8_t> packet) {
      uint8_t header[AacEncoder::kAdtsHeaderBytes];
      ASSERT_TRUE(WriteAdtsHeader(camera.FrequencyIndex(), packet.size(), header));
      adts.insert(adts.end(), header, header + AacEncoder::kAdtsHeaderBytes);
      adts.insert(adts.end(), packet.begin(), packet.end());
    }));
    ASSERT_TRUE(muxer.WriteAac(adts, static_cast<int64_t>(units.size()) * 40));
  }
  muxer.Close();
  file.close();

  // Every sample given is in the file, the last frame's too (the encoder
  // drained at the close), plus at most the encoder's look-ahead frame and
  // the silence that fills the last one.
  const int64_t samplesGiven = static_cast<int64_t>(units.size()) * audioRate / 25;
  const auto packets = test::RunCommand("ffprobe -v error -select_streams a -count_packets -show_entries "
                                        "stream=nb_read_packets -of csv=p=0 '" + path.string() + "'");
  const int64_t samplesKept = std::atoll(packets.output.c_str()) * 1024;
  EXPECT_GE(samplesKept, samplesGiven) << packets.output;
  EXPECT_LE(samplesKept, samplesGiven + 2 * 1024) << packets.output;

  const test::StreamsProbe whole = test::ProbeStreams(path);
  EXPECT_EQ(whole.streams, "h264/video\naac/audio\n");
  EXPECT_EQ(whole.errors, "");
  EXPECT_NEAR(whole.duration, 6.0, 0.3);
  EXPECT_EQ(test::DecodeErrors(path), "");
  const std::vector<double> times = VideoTimes(path);
  ASSERT_EQ(times.size(), units.size());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.04 * static_cast<double>(i), 0.0005) << i;

  ASSERT_GT(sizeAtFourSeconds, 0u);
  const std::filesystem::path cut = dir_.path() / (name + "-cut.mp4");
  std::filesystem::copy_file(path, cut);
  std::filesystem::resize_file(cut, sizeAtFourSeconds);
  const test::StreamsProbe part = test::ProbeStreams(cut);
  EXPECT_EQ(part.streams, "h264/video\naac/audio\n");
  EXPECT_EQ(part.errors, "");
  EXPECT_GE(part.duration, 3.0);
  EXPECT_LE(part.duration, 4.1);
  EXPECT_EQ(test::DecodeErrors(cut), "");
}

std::vector<double> Mp4MuxerPeerTest::VideoTimes(const std::filesystem::path& file) {
  const auto run = test::RunCommand("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                                    file.string() + "'");
  std::vector<double> times;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::atof(line.c_str()));
  }
  return times;
}

// A camera whose video falls far behind its audio (an encoder starved of
// processor time): a second and a half of audio arrives between frames, so
// the audio ends the fragments while the last frame's length is not known
// yet. Every frame keeps the time it was given, and the file decodes clean.
TEST_F(Mp4MuxerPeerTest, FramesKeepTheirTimesWhileTheAudioEndsTheFragments) {
  const auto frames = test::MakeJpegFrames(dir_.path(), 12, 320, 240);
  ASSERT_FALSE(frames.empty()) << "ffmpeg could not make the frames";
  const std::filesystem::path path = dir_.path() / "lagging.mp4";
  std::ofstream file(path, std::ios::binary);
  Mp4StreamSettings settings;
  settings.codec = VideoCodec::kJpeg;
  settings.firstFrame = frames[0];
  settings.hasAudio = true;
  settings.audioFormat = 0;  // A-law
  settings.audioRate = 8000;
  Mp4FileMuxer muxer(codecs_.api(), codecs_.ffmpegLock());
  ASSERT_TRUE(muxer.Open(settings, Into(file)));
  const std::vector<uint8_t> chunk(320, 0xD5);  // 40 ms of A-law silence
  int64_t audioMs = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(muxer.WriteVideo(frames[i], true, static_cast<int64_t>(i) * 33)) << i;
    for (int k = 0; k < 38; ++k, audioMs += 40) ASSERT_TRUE(muxer.WriteAudio(chunk, audioMs));
  }
  muxer.Close();
  file.close();
  const std::vector<double> times = VideoTimes(path);
  ASSERT_EQ(times.size(), frames.size());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.033 * static_cast<double>(i), 0.0005) << i;
  EXPECT_EQ(test::DecodeErrors(path), "");
}

// An MJPEG recording started before the window reported the picture size:
// the track takes it from the first JPEG's frame header.
TEST_F(Mp4MuxerPeerTest, TakesTheMjpegPictureSizeFromTheFirstFrame) {
  const auto frames = test::MakeJpegFrames(dir_.path(), 30, 352, 288);
  ASSERT_FALSE(frames.empty()) << "ffmpeg could not make the frames";
  const std::filesystem::path path = dir_.path() / "sized.mp4";
  std::ofstream file(path, std::ios::binary);
  Mp4StreamSettings settings;
  settings.codec = VideoCodec::kJpeg;
  settings.firstFrame = frames[0];  // and no size
  Mp4FileMuxer muxer(codecs_.api(), codecs_.ffmpegLock());
  ASSERT_TRUE(muxer.Open(settings, Into(file)));
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(muxer.WriteVideo(frames[i], true, static_cast<int64_t>(i) * 33));
  muxer.Close();
  file.close();
  const auto probe = test::RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                                      path.string() + "'");
  EXPECT_EQ(probe.output, "mjpeg,352,288\n");
  EXPECT_EQ(test::DecodeErrors(path), "");
}

}  // namespace
}  // namespace velo::media
