// The decode threads behind the H.264 and MPEG-4 depacketizers, without a
// decoder: they start with the first packet, hand frames to the recorder in
// order (after the playout delay when one is set), and are joined when the
// depacketizer goes, whatever state they are in.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "net/rtp/h264_assembler.h"
#include "session/access_unit_depacketizer.h"
#include "session/mpeg4_depacketizer.h"
#include "tests/rtp/rtp_builder.h"
#include "tests/session/recording_sink.h"

namespace velo {
namespace {

using test::Bytes;
using test::MakeRtp;
using Recorder = test::RecordingSink;

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// One-packet access units: an IDR picture (behind the SDP's SPS and PPS),
// then P pictures, 33 ms apart in stream time.
// An H.264 depacketizer with the description's parameter sets.
std::unique_ptr<AccessUnitDepacketizer> H264(VideoFrameSink* recorder) {
  auto d = std::make_unique<AccessUnitDepacketizer>(std::make_unique<H264Assembler>(), nullptr, nullptr, recorder);
  SdpVideo video;
  video.config = "Z0IAKeKQGQJvyA==,aM48gA==";
  d->Configure(video);
  return d;
}

Bytes H264Unit(uint16_t index) {
  const bool key = index % 10 == 0;
  return MakeRtp({.sequence = index, .timestamp = 3000u * index, .marker = true},
                 {static_cast<uint8_t>(key ? 0x65 : 0x41), 0x88, static_cast<uint8_t>(index)});
}

TEST(H264DecodeThread, StartsAtTheFirstPacketAndRecordsEveryUnitInOrder) {
  Recorder recorder;
  auto owned = H264(&recorder);
  AccessUnitDepacketizer& d = *owned;
  EXPECT_FALSE(d.DecodeThreadRunning());
  for (uint16_t i = 0; i < 20; ++i) {
    ASSERT_EQ(d.OnPacket(H264Unit(i)), VideoDepacketizer::kFrameComplete);
    ASSERT_TRUE(WaitFor([&] { return d.FramesTaken() == i + 1; }, 2000));
  }
  EXPECT_TRUE(d.DecodeThreadRunning());
  const auto frames = recorder.Frames();
  ASSERT_EQ(frames.size(), 20u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].back(), i) << "frame " << i;
  EXPECT_EQ(frames[0][4] & 0x1F, 7) << "the key frame goes out behind its SPS";
  EXPECT_EQ(d.PictureCount(), 0) << "no decoder, no pictures";
}

TEST(H264DecodeThread, HoldsFramesForThePlayoutDelay) {
  Recorder recorder;
  auto owned = H264(&recorder);
  AccessUnitDepacketizer& d = *owned;
  d.SetDelay(400);
  const auto start = std::chrono::steady_clock::now();
  d.OnPacket(H264Unit(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(recorder.Frames().empty()) << "shown before its delay";
  ASSERT_TRUE(WaitFor([&] { return !recorder.Frames().empty(); }, 3000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(390));
}

// Destruction while the thread waits, right after it started, and after a
// reset: each ends without leaving the thread behind (a hang fails the test
// by its time-out).
TEST(DecodeThreads, AreJoinedInEveryState) {
  for (int round = 0; round < 20; ++round) {
    auto h264 = H264(nullptr);
    h264->OnPacket(H264Unit(0));
    if (round % 2) h264->Reset();
    Mpeg4Depacketizer mpeg4(nullptr, nullptr, nullptr);
    mpeg4.OnPacket(MakeRtp({.sequence = 1, .marker = true}, {0, 0, 1, 0xB6, 0x10, 0x20}));
    if (round % 3 == 0) mpeg4.Reset();
  }
  // A depacketizer that never saw a packet has no thread to stop.
  EXPECT_FALSE(H264(nullptr)->DecodeThreadRunning());
}

}  // namespace
}  // namespace velo
