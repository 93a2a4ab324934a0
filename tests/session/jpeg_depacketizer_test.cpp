// The JPEG depacketizer's playout step on the client's thread: it releases
// frames to the window and the recorder at their time on the playout clock.
// Its frames are a libjpeg file (data/bars-160x120-q70.jpg: the test picture
// of jpeg_test_frames.h at quality 70, 4:2:0) sent as an RFC 2435 sender
// would; that the file rebuilt from them decodes to the same pixels is the
// assembler's test, here it must be the assembler's file, released whole.

#include <gtest/gtest.h>

#include "session/jpeg_depacketizer.h"
#include "tests/rtp/jpeg_test_frames.h"
#include "tests/session/recording_sink.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using namespace test;

TEST(JpegDepacketizer, PresentReleasesFramesToTheWindowAndTheRecorder) {
  const int width = 160;
  const int height = 120;
  const std::string fixture = ReadFileText(SourcePath("tests/session/data/bars-160x120-q70.jpg"));
  const Bytes original(fixture.begin(), fixture.end());
  const JpegParts parts = Split(original);
  ASSERT_FALSE(parts.scan.empty());
  JpegFrameHeader header{1, 70, width, height, 0, nullptr};
  platform::Event display(platform::Event::Mode::kManualReset);
  test::RecordingSink recorder;
  JpegDepacketizer d(&display, &recorder);
  uint16_t sequence = 1;
  const std::vector<Bytes> packets = Packetize(header, parts.scan, 500, sequence, 1000);
  JpegAssembler assembler;
  const std::vector<Bytes> assembled = Feed(assembler, packets);
  ASSERT_EQ(assembled.size(), 1u);
  for (const auto& p : packets) d.OnPacket(p);
  ByteBuffer latest;
  EXPECT_EQ(d.Newest().Copy(latest), 0);
  EXPECT_EQ(d.PictureCount(), 0) << "nothing is shown before the playout step";
  d.PresentAt(0);
  EXPECT_EQ(d.PictureCount(), 1);
  EXPECT_TRUE(display.Wait(0));
  ASSERT_GT(d.Newest().Copy(latest), 0);
  const Bytes shown(latest.View().begin(), latest.View().end());
  EXPECT_EQ(shown, assembled[0]);
  // The encoder's tables and scan: the very picture the camera sent.
  EXPECT_EQ(Split(shown).tables, parts.tables);
  EXPECT_EQ(Split(shown).scan, parts.scan);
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
