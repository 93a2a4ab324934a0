// The JPEG depacketizer's playout step on the client's thread: it releases
// frames to the window and the recorder at their time on the playout clock.
// Its frames are made by libjpeg.

#include <gtest/gtest.h>

#include "session/jpeg_depacketizer.h"
#include "tests/rtp/jpeg_test_frames.h"
#include "tests/session/recording_sink.h"

namespace velo {
namespace {

using namespace test;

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

}  // namespace
}  // namespace velo
