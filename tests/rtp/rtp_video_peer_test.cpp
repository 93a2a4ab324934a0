// Real RTP video from GStreamer's payloaders (rtph264pay, rtph265pay,
// rtpmp4vpay, rtpjpegpay fed by videotestsrc's SMPTE bars), captured whole
// (tests/support/gst_capture.h) and replayed into our depacketizers, which hand their frames to the real
// decoders: the pictures must show the colour bars. Losses are made by
// leaving packets out of the replay.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "media/codec_library.h"
#include "media/video_decoders.h"
#include "net/connection_settings.h"
#include "common/frame_sink.h"
#include "session/access_unit_depacketizer.h"
#include "session/jpeg_depacketizer.h"
#include "session/mpeg4_depacketizer.h"
#include "net/rtp/h264_assembler.h"
#include "net/rtp/h265_assembler.h"
#include "net/rtp/rtp_packet.h"
#include "tests/codecs/encoded_frames.h"
#include "tests/session/recording_sink.h"
#include "tests/support/gst_capture.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using Packets = std::vector<std::vector<uint8_t>>;

constexpr char kBars[] =
    "videotestsrc pattern=smpte num-buffers=30 ! video/x-raw,format=I420,width=320,height=240,framerate=30/1";
// Ten frames to a key frame, several packets to a picture.
constexpr char kX264[] = "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 bitrate=2000";
constexpr char kX265[] = "x265enc tune=zerolatency speed-preset=ultrafast key-int-max=10 bitrate=2000";

// videotestsrc's SMPTE pattern: its top bars are at full intensity.
constexpr test::Rgb kGstBars[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                   {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The pixel at (x, y from the top) of a bottom-up BGR picture.
test::Rgb PixelAt(const std::vector<uint8_t>& bgr, int width, int height, int x, int y) {
  const uint8_t* p = bgr.data() + static_cast<size_t>(height - 1 - y) * media::BgrStride(width) +
                     static_cast<size_t>(x) * 3;
  return {p[2], p[1], p[0]};
}

// Converts the decoder's latest picture at its own size and checks the seven
// bars a third of the way down.
template <typename Decoder>
void ExpectColourBars(Decoder& decoder, int width, int height, const std::string& what) {
  media::BitmapInfoHeader header{};
  decoder.GetPicture({}, &header);
  ASSERT_EQ(header.biWidth, width) << what;
  ASSERT_EQ(header.biHeight, height) << what;
  std::vector<uint8_t> bgr(header.biSizeImage);
  ASSERT_GT(decoder.GetPicture(bgr, &header), 0) << what;
  for (int bar = 0; bar < 7; ++bar) {
    const int x = (2 * bar + 1) * width / 14;
    const test::Rgb got = PixelAt(bgr, width, height, x, height / 3);
    const test::Rgb want = kGstBars[bar];
    EXPECT_LE(std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)}), 40)
        << what << ": bar " << bar << " is " << got.r << "," << got.g << "," << got.b;
  }
}

using Recorder = test::RecordingSink;

// The packets grouped by RTP timestamp, in order: one group per picture.
std::vector<Packets> ByPicture(const Packets& packets) {
  std::vector<Packets> pictures;
  uint32_t last = 0;
  for (const auto& p : packets) {
    if (p.size() < 12) continue;
    if (pictures.empty() || RtpTimestamp(p) != last) pictures.emplace_back();
    last = RtpTimestamp(p);
    pictures.back().push_back(p);
  }
  return pictures;
}

Packets Flatten(const std::vector<Packets>& pictures) {
  Packets all;
  for (const auto& picture : pictures) all.insert(all.end(), picture.begin(), picture.end());
  return all;
}

class RtpVideoPeer : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("gst-launch-1.0")) GTEST_SKIP() << "GStreamer (gst-launch-1.0) is not installed";
  }
  test::GstCapture Capture(const std::string& pipeline, bool paced = true) {
    auto capture = test::CaptureRtp(pipeline, dir_.path(), paced);
    EXPECT_FALSE(capture.packets.empty()) << "nothing from: " << pipeline << "\n" << capture.log;
    return capture;
  }
  test::TempDir dir_{"velo-rtp-video"};
  media::CodecLibrary codecs_;
};

// Replays packets into an H.264 or H.265 depacketizer, letting the decode thread take
// each access unit before the next one (a live stream's pace). Returns the
// units handed over.
int FeedUnits(AccessUnitDepacketizer& d, const Packets& packets) {
  int units = 0;
  for (const auto& p : packets) {
    if (d.OnPacket(p) != VideoDepacketizer::kFrameComplete) continue;
    ++units;
    EXPECT_TRUE(WaitFor([&] { return d.FramesTaken() == units; }, 5000));
  }
  return units;
}

// GStreamer's aggregation: each IDR picture's SPS and PPS come in a STAP-A,
// with the picture's first slice (x264 cuts pictures into slices). Without
// the SDP's parameter sets those are the only ones there are, and a slice
// left out would break the top of every picture.
TEST_F(RtpVideoPeer, H264FromStapAWithoutSdpParameterSets) {
  const auto capture = Capture(std::string(kBars) + " ! " + kX264 + " ! rtph264pay config-interval=0 aggregate-mode=max-stap pt=96");
  ASSERT_NE(capture.log.find("sprop-parameter-sets"), std::string::npos);
  const bool hasStap = std::any_of(capture.packets.begin(), capture.packets.end(), [](const auto& p) {
    return p.size() > 12 && (p[12] & 0x1F) == 24;
  });
  EXPECT_TRUE(hasStap) << "the payloader no longer aggregates: this case tests nothing";
  if (codecs_.Video(VideoCodec::kH264) == nullptr) GTEST_SKIP() << "no FFmpeg H.264 decoder";
  platform::Event display;
  Recorder recorder;
  AccessUnitDepacketizer d(std::make_unique<H264Assembler>(), codecs_.Video(VideoCodec::kH264), &display, &recorder);
  const int units = FeedUnits(d, capture.packets);
  EXPECT_EQ(units, 30);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 25; }, 5000)) << d.PictureCount() << " pictures";
  EXPECT_TRUE(display.Wait(0));
  ExpectColourBars(*codecs_.Video(VideoCodec::kH264), 320, 240, "H.264 from STAP-A");
  const auto frames = recorder.Frames();
  ASSERT_EQ(static_cast<int>(frames.size()), units);
  // The key frames reach the recorder behind their parameter sets.
  EXPECT_EQ(frames[0][4] & 0x1F, 7);
  EXPECT_EQ(frames[10][4] & 0x1F, 7);
}

TEST_F(RtpVideoPeer, H264SingleNalUnitsWithSdpParameterSets) {
  const auto capture = Capture(std::string(kBars) + " ! " + kX264 +
                               " ! rtph264pay config-interval=0 aggregate-mode=none pt=96 mtu=600");
  const bool hasStap = std::any_of(capture.packets.begin(), capture.packets.end(), [](const auto& p) {
    return p.size() > 12 && (p[12] & 0x1F) == 24;
  });
  EXPECT_FALSE(hasStap);
  const std::string sprop = test::CapsField(capture.log, "sprop-parameter-sets");
  ASSERT_NE(sprop.find(','), std::string::npos) << capture.log;
  if (codecs_.Video(VideoCodec::kH264) == nullptr) GTEST_SKIP() << "no FFmpeg H.264 decoder";
  platform::Event display;
  AccessUnitDepacketizer d(std::make_unique<H264Assembler>(), codecs_.Video(VideoCodec::kH264), &display, nullptr);
  SdpVideo description;  // what the RTSP client hands over from the DESCRIBE reply
  description.codec = VideoCodec::kH264;
  description.config = sprop;
  d.Configure(description);
  H264Assembler check;
  check.SetParameterSets(sprop);
  EXPECT_EQ(dynamic_cast<const H264Assembler&>(d.Assembler()).Sps().size(), check.Sps().size());
  EXPECT_EQ(FeedUnits(d, capture.packets), 30);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 25; }, 5000)) << d.PictureCount() << " pictures";
  ExpectColourBars(*codecs_.Video(VideoCodec::kH264), 320, 240, "H.264 single NAL units");
}

// A packet lost in the middle of a P picture: that picture and the ones that
// depend on it are not handed over; the next key frame is, and decodes.
TEST_F(RtpVideoPeer, H264LossDropsPicturesUntilTheNextKeyFrame) {
  const auto capture = Capture(std::string(kBars) + " ! " + kX264 + " ! rtph264pay config-interval=0 pt=96 mtu=300");
  auto pictures = ByPicture(capture.packets);
  ASSERT_EQ(pictures.size(), 30u);
  ASSERT_GE(pictures[3].size(), 3u) << "picture 3 should span several packets";
  pictures[3].erase(pictures[3].begin() + static_cast<long>(pictures[3].size() / 2));
  const Packets lossy = Flatten(pictures);

  // Which access units come out, by their timestamps.
  H264Assembler assembler;
  std::vector<uint32_t> out;
  for (const auto& p : lossy) {
    if (assembler.OnPacket(p, 0) == VideoDepacketizer::kFrameComplete) {
      out.push_back(assembler.Completed().timestamp);
      EXPECT_EQ(assembler.Completed().key, out.size() == 1 || RtpTimestamp(pictures[10][0]) == out.back() ||
                                              RtpTimestamp(pictures[20][0]) == out.back());
    }
  }
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i < 3 || i >= 10) expected.push_back(RtpTimestamp(pictures[i][0]));
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(assembler.Tracker().Lost(), 1u);

  if (codecs_.Video(VideoCodec::kH264) == nullptr) GTEST_SKIP() << "no FFmpeg H.264 decoder";
  platform::Event display;
  AccessUnitDepacketizer d(std::make_unique<H264Assembler>(), codecs_.Video(VideoCodec::kH264), &display, nullptr);
  EXPECT_EQ(FeedUnits(d, lossy), 23);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 18; }, 5000)) << d.PictureCount() << " pictures";
  ExpectColourBars(*codecs_.Video(VideoCodec::kH264), 320, 240, "H.264 after a loss");
}

// rtph265pay with the parameter sets in the stream (aggregated in front of
// every key frame) and pictures cut into fragmentation units: no description
// needed.
TEST_F(RtpVideoPeer, H265FromTheStreamWithFragments) {
  const auto capture = Capture(std::string(kBars) + " ! " + kX265 + " ! rtph265pay config-interval=-1 pt=96 mtu=600");
  const bool hasFu = std::any_of(capture.packets.begin(), capture.packets.end(), [](const auto& p) {
    return p.size() > 12 && h265::NalType(p[12]) == h265::kFu;
  });
  EXPECT_TRUE(hasFu) << "pictures fit in one packet: this case tests nothing";
  if (codecs_.Video(VideoCodec::kH265) == nullptr) GTEST_SKIP() << "no FFmpeg HEVC decoder";
  platform::Event display;
  Recorder recorder;
  AccessUnitDepacketizer d(std::make_unique<H265Assembler>(), codecs_.Video(VideoCodec::kH265), &display, &recorder);
  EXPECT_EQ(FeedUnits(d, capture.packets), 30);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 25; }, 5000)) << d.PictureCount() << " pictures";
  EXPECT_TRUE(display.Wait(0));
  ExpectColourBars(*codecs_.Video(VideoCodec::kH265), 320, 240, "H.265 from the stream");
  // The key frames reach the recorder behind their VPS.
  const auto frames = recorder.Frames();
  ASSERT_EQ(frames.size(), 30u);
  EXPECT_EQ(h265::NalType(frames[0][4]), h265::kVps);
  EXPECT_EQ(h265::NalType(frames[10][4]), h265::kVps);
}

// Parameter sets only in the description, each picture in one packet.
TEST_F(RtpVideoPeer, H265SingleNalUnitsWithSdpParameterSets) {
  const auto capture = Capture(std::string(kBars) + " ! " + kX265 + " ! rtph265pay config-interval=0 pt=96 mtu=60000");
  std::string fmtp;
  for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
    const std::string value = test::CapsField(capture.log, name);
    ASSERT_FALSE(value.empty()) << name << " missing from " << capture.log;
    fmtp += std::string(name) + "=" + value + "; ";
  }
  if (codecs_.Video(VideoCodec::kH265) == nullptr) GTEST_SKIP() << "no FFmpeg HEVC decoder";
  platform::Event display;
  AccessUnitDepacketizer d(std::make_unique<H265Assembler>(), codecs_.Video(VideoCodec::kH265), &display, nullptr);
  SdpVideo description;
  description.codec = VideoCodec::kH265;
  description.fmtp = fmtp;
  d.Configure(description);
  EXPECT_EQ(FeedUnits(d, capture.packets), 30);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 25; }, 5000)) << d.PictureCount() << " pictures";
  ExpectColourBars(*codecs_.Video(VideoCodec::kH265), 320, 240, "H.265 single NAL units");
}

// A fragment lost in picture 3: nothing is handed over until the next
// random-access picture (10), which decodes.
TEST_F(RtpVideoPeer, H265LossDropsPicturesUntilTheNextRandomAccessPicture) {
  const auto capture = Capture(std::string(kBars) + " ! " + kX265 + " ! rtph265pay config-interval=-1 pt=96 mtu=300");
  auto pictures = ByPicture(capture.packets);
  ASSERT_EQ(pictures.size(), 30u);
  ASSERT_GE(pictures[3].size(), 3u) << "picture 3 should span several packets";
  pictures[3].erase(pictures[3].begin() + static_cast<long>(pictures[3].size() / 2));
  const Packets lossy = Flatten(pictures);

  H265Assembler assembler;
  std::vector<uint32_t> out;
  std::vector<uint32_t> keys;
  for (const auto& p : lossy) {
    if (assembler.OnPacket(p, 0) != VideoDepacketizer::kFrameComplete) continue;
    out.push_back(assembler.Completed().timestamp);
    if (assembler.Completed().key) keys.push_back(out.back());
  }
  std::vector<uint32_t> expected;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i < 3 || i >= 10) expected.push_back(RtpTimestamp(pictures[i][0]));
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(keys, (std::vector<uint32_t>{RtpTimestamp(pictures[0][0]), RtpTimestamp(pictures[10][0]),
                                         RtpTimestamp(pictures[20][0])}));
  EXPECT_EQ(assembler.Tracker().Lost(), 1u);

  if (codecs_.Video(VideoCodec::kH265) == nullptr) GTEST_SKIP() << "no FFmpeg HEVC decoder";
  platform::Event display;
  AccessUnitDepacketizer d(std::make_unique<H265Assembler>(), codecs_.Video(VideoCodec::kH265), &display, nullptr);
  EXPECT_EQ(FeedUnits(d, lossy), 23);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 18; }, 5000)) << d.PictureCount() << " pictures";
  ExpectColourBars(*codecs_.Video(VideoCodec::kH265), 320, 240, "H.265 after a loss");
}

TEST_F(RtpVideoPeer, Mpeg4WithTheSdpConfiguration) {
  // The encoder's output has no usable timestamps: a paced sink would stall.
  const auto capture = Capture(std::string(kBars) + " ! avenc_mpeg4 bitrate=1000000 ! rtpmp4vpay pt=96", false);
  const std::string config = test::CapsField(capture.log, "config");
  ASSERT_FALSE(config.empty()) << capture.log;
  if (codecs_.Video(VideoCodec::kMpeg4) == nullptr) GTEST_SKIP() << "no FFmpeg MPEG-4 decoder";
  StreamFacts facts;
  platform::Event display;
  Mpeg4Depacketizer d(codecs_.Video(VideoCodec::kMpeg4), &display, &facts);
  SdpVideo description;
  description.codec = VideoCodec::kMpeg4;
  description.config = config;
  d.Configure(description);
  EXPECT_EQ(facts.Info().videoWidth, 320);
  EXPECT_EQ(facts.Info().videoHeight, 240);
  int frames = 0;
  for (const auto& p : capture.packets) {
    if (d.OnPacket(p) != VideoDepacketizer::kFrameComplete) continue;
    ++frames;
    EXPECT_TRUE(WaitFor([&] { return d.FramesTaken() == frames; }, 5000));
  }
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(facts.TakeReceivedFrames(), 30);
  ASSERT_TRUE(WaitFor([&] { return d.PictureCount() >= 28; }, 5000)) << d.PictureCount() << " pictures";
  ExpectColourBars(*codecs_.Video(VideoCodec::kMpeg4), 320, 240, "MPEG-4");
}

// GStreamer's JPEG payloader sends Q 255 with the tables in every frame's
// first packet. A frame with a lost packet is not shown; the next one is.
TEST_F(RtpVideoPeer, JpegWithInBandTables) {
  const auto capture = Capture(
      "videotestsrc pattern=smpte num-buffers=6 ! video/x-raw,format=I420,width=320,height=240,framerate=15/1 ! "
      "jpegenc ! rtpjpegpay mtu=1000");
  auto pictures = ByPicture(capture.packets);
  ASSERT_EQ(pictures.size(), 6u);
  ASSERT_EQ(pictures[0][0][12 + 5], 255) << "Q";
  ASSERT_GE(pictures[2].size(), 3u);
  pictures[2].erase(pictures[2].begin() + 1);

  JpegDepacketizer d(nullptr, nullptr);
  Recorder shown;
  int released = 0;
  for (const auto& p : Flatten(pictures)) {
    d.OnPacket(p);
    d.PresentAt(0);
    if (d.PictureCount() == released) continue;
    released = d.PictureCount();
    ByteBuffer jpeg;
    ASSERT_GT(d.Newest().Copy(jpeg), 0);
    shown.AddVideoFrame(jpeg.View());
  }
  const auto frames = shown.Frames();
  ASSERT_EQ(frames.size(), 5u) << "the damaged frame is not shown";
  if (codecs_.Video(VideoCodec::kJpeg) == nullptr) GTEST_SKIP() << "no FFmpeg JPEG decoder";
  for (const auto& frame : frames) {
    EXPECT_TRUE(media::IsCompleteJpeg(frame));
    media::BitmapInfoHeader header{};
    ASSERT_EQ(codecs_.Video(VideoCodec::kJpeg)->Decode(frame, &header), 0);
  }
  ExpectColourBars(*codecs_.Video(VideoCodec::kJpeg), 320, 240, "JPEG");
}

}  // namespace
}  // namespace velo
