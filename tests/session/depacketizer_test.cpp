// The depacketizers' own parts on the client's thread: the JPEG playout step
// that releases frames to the window and the recorder, and the MPEG-4
// configuration written to the settings. The packet logic is tested with the
// assemblers (tests/rtp).

#include <gtest/gtest.h>

#include <algorithm>

#include "net/connection_settings.h"
#include "session/jpeg_depacketizer.h"
#include "session/mpeg4_depacketizer.h"
#include "tests/rtp/jpeg_test_frames.h"
#include "tests/session/recording_sink.h"

namespace velo {
namespace {

using namespace test;

// The fmtp "config" of `videotestsrc ! video/x-raw,width=320,height=240 !
// avenc_mpeg4 ! rtpmp4vpay` (GStreamer 1.22).
constexpr char kGstConfig[] =
    "000001b001000001b58913000001000000012000c48d8ffffd0a041e1463000001b24c61766335392e33372e313030";

TEST(JpegDepacketizer, PresentReleasesFramesToTheWindowAndTheRecorder) {
  const int width = 160;
  const int height = 120;
  const Bytes original = EncodeJpeg(TestPicture(width, height), width, height, {70, true, 0});
  const JpegParts parts = Split(original);
  JpegFrameHeader header{1, 70, width, height, 0, nullptr};
  platform::Event display(platform::Event::Mode::kManualReset);
  test::RecordingSink recorder;
  JpegDepacketizer d(&display, &recorder);
  uint16_t sequence = 1;
  for (const auto& p : Packetize(header, parts.scan, 500, sequence, 1000)) d.OnPacket(p);
  ByteBuffer latest;
  EXPECT_EQ(d.Newest().Copy(latest), 0);
  EXPECT_EQ(d.PictureCount(), 0) << "nothing is shown before the playout step";
  d.PresentAt(0);
  EXPECT_EQ(d.PictureCount(), 1);
  EXPECT_TRUE(display.Wait(0));
  ASSERT_GT(d.Newest().Copy(latest), 0);
  const Bytes shown(latest.View().begin(), latest.View().end());
  ExpectSamePicture(original, shown);
  ASSERT_EQ(recorder.Frames().size(), 1u);
  EXPECT_EQ(recorder.Frames()[0], shown);

  // With a delay of 100 ms a frame waits its time on the playout clock.
  d.SetDelay(100);
  for (const auto& p : Packetize(header, parts.scan, 500, sequence, 4000)) d.OnPacket(p);
  d.PresentAt(50000);
  EXPECT_EQ(d.PictureCount(), 1);
  d.PresentAt(50099);
  EXPECT_EQ(d.PictureCount(), 1);
  d.PresentAt(50100);
  EXPECT_EQ(d.PictureCount(), 2);
  EXPECT_EQ(d.Queued(), 0);
  d.Reset();
  EXPECT_EQ(d.Queued(), 0);
}

TEST(Mpeg4Config, SetConfigWritesTheStreamFacts) {
  StreamFacts facts;
  {
    Mpeg4Depacketizer depacketizer(nullptr, nullptr, &facts);
    depacketizer.SetConfig(kGstConfig);
    depacketizer.SetConfig("not a configuration");  // changes nothing
  }
  EXPECT_EQ(facts.Info().videoWidth, 320);
  EXPECT_EQ(facts.Info().videoHeight, 240);
  const Bytes config = mpeg4::ConfigFromHex(kGstConfig);
  const StreamFacts::Configuration kept = facts.Mpeg4Configuration();
  EXPECT_TRUE(std::equal(config.begin(), config.end(), kept.begin()));
  EXPECT_EQ(kept[config.size()], 0);
}

}  // namespace
}  // namespace velo
