// The media router fed with bytes recorded from GStreamer's RTSP server
// (tests/rtsp/data/capture_interleaved.py says how): the same RTP and RTCP
// packets as an interleaved stream split across reads at every size (TCP and
// the HTTP tunnel's GET connection carry the same framing), and as the
// datagrams of the four UDP sockets; plus garbage, unknown channels and the
// multicast rule that RTCP is not answered.

#include "net/rtsp/rtsp_media_router.h"
#include "tests/rtp/scripted_rtcp_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "net/rtsp/interleaved_framing.h"

namespace velo {
namespace {

// The recording: video RTP seq 0x559f (1168 bytes), audio RTP seq 0x4db1
// (1036), video RTP 0x55a0 (1166), audio RTP 0x4db2 (1036), then the sender
// reports of video (SSRC 0x0544210a) and audio (SSRC 0xff29db79), 80 bytes each.
constexpr uint32_t kVideoSsrc = 0x0544210a;
constexpr uint32_t kAudioSsrc = 0xff29db79;

std::vector<uint8_t> Recording() {
  std::ifstream in(std::string(VELO_SOURCE_DIR) + "/tests/rtsp/data/interleaved_jpeg_pcmu.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The recording's frames as (channel, payload).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Frames(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> frames;
  ParseInterleaved(bytes, [&](uint8_t channel, std::span<const uint8_t> payload) {
    frames.emplace_back(channel, std::vector<uint8_t>(payload.begin(), payload.end()));
  });
  return frames;
}

uint32_t Be32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Records what the router hands on, tracking sequences as a depacketizer does.
class RecordingSink final : public RtpMediaSink {
 public:
  void OnVideoRtp(std::span<const uint8_t> packet) override {
    video_.Track(packet);
    log.push_back("video " + std::to_string(packet.size()));
  }
  void OnAudioRtp(std::span<const uint8_t> packet) override {
    audio_.Track(packet);
    log.push_back("audio " + std::to_string(packet.size()));
  }
  const RtpSequenceTracker& VideoTracker() const override { return video_; }
  const RtpSequenceTracker& AudioTracker() const override { return audio_; }

  std::vector<std::string> log;

 private:
  RtpSequenceTracker video_;
  RtpSequenceTracker audio_;
};

class RecordingWriter final : public RtcpAnswerWriter {
 public:
  bool WriteRtcpAnswer(MediaChannel channel, std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) override {
    answers.emplace_back(channel, std::vector<uint8_t>(report.begin(), report.end()));
    return writes;
  }
  std::vector<std::pair<MediaChannel, std::vector<uint8_t>>> answers;
  bool writes = true;
};

const std::vector<std::string> kAllPackets = {"video 1168", "audio 1036", "video 1166", "audio 1036"};

// The answers are receiver reports to the right camera SSRC, with the highest
// sequence its stream's tracker saw.
void ExpectAnswers(const RecordingWriter& writer) {
  ASSERT_EQ(writer.answers.size(), 2u);
  const struct {
    MediaChannel channel;
    uint32_t cameraSsrc;
    uint32_t highest;
  } expected[] = {{MediaChannel::kVideoRtcp, kVideoSsrc, 0x55a0}, {MediaChannel::kAudioRtcp, kAudioSsrc, 0x4db2}};
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& report = writer.answers[i].second;
    EXPECT_EQ(writer.answers[i].first, expected[i].channel);
    EXPECT_EQ(report[0], 0x81);
    EXPECT_EQ(report[1], 201);
    EXPECT_EQ(Be32(report, 8), expected[i].cameraSsrc);
    EXPECT_EQ(Be32(report, 16) & 0xFFFF, expected[i].highest);
  }
}

TEST(RtspMediaRouterTest, InterleavedFramesSplitAcrossReads) {
  const std::vector<uint8_t> recording = Recording();
  ASSERT_EQ(recording.size(), 4590u);
  // 1 and 3 split every header; 1000 and 1170 cut inside and right behind a frame.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{1000}, size_t{1170}, recording.size()}) {
    SCOPED_TRACE(chunk);
    RecordingSink sink;
    RecordingWriter writer;
    test::ScriptedRtcpContext context;
    RtspMediaRouter router(sink, context);
    router.Reset({}, &writer);
    ByteBuffer buffer;
    for (size_t at = 0; at < recording.size(); at += chunk) {
      const size_t n = std::min(chunk, recording.size() - at);
      ASSERT_TRUE(buffer.Append(recording.data() + at, static_cast<int32_t>(n)));
      router.TakeInterleaved(buffer);
      ASSERT_LE(static_cast<size_t>(buffer.Length()), kInterleavedMaxFrame);
    }
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(sink.log, kAllPackets);
    ExpectAnswers(writer);
    EXPECT_EQ(router.ReportsSent(), 2);
  }
}

TEST(RtspMediaRouterTest, DatagramsOfEachSocket) {
  struct Case {
    const char* name;
    RtspMediaRouter::Options options;
    std::vector<std::string> packets;
    bool answers;
  };
  const Case cases[] = {
      {"unicast: everything used, RTCP answered", {}, kAllPackets, true},
      {"multicast: RTCP read and dropped", {.answerRtcp = false}, kAllPackets, false},
      {"video not played", {.answerRtcp = true, .video = false}, {"audio 1036", "audio 1036"}, true},
      {"audio not played", {.answerRtcp = false, .video = true, .audio = false}, {"video 1168", "video 1166"}, false},
  };
  const auto frames = Frames(Recording());
  ASSERT_EQ(frames.size(), 6u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    RecordingWriter writer;
    test::ScriptedRtcpContext context;
    RtspMediaRouter router(sink, context);
    router.Reset(c.options, &writer);
    for (const auto& [channel, payload] : frames) router.OnPacket(channel, payload);
    EXPECT_EQ(sink.log, c.packets);
    EXPECT_EQ(writer.answers.size(), c.answers ? 2u : 0u);
    if (c.answers && c.options.video && c.options.audio) ExpectAnswers(writer);
  }
}

TEST(RtspMediaRouterTest, GarbageUnknownChannelsAndFailedAnswers) {
  const std::vector<uint8_t> recording = Recording();
  // Garbage before the stream, a frame on channel 7 (skipped as garbage up to
  // the next '$'), and an RTCP frame whose answer cannot be written.
  std::vector<uint8_t> bytes = {'x', 'y', 'z'};
  const uint8_t unknown[] = {'$', 7, 0, 3, 0xAA, 0xBB, 0xCC};
  bytes.insert(bytes.end(), std::begin(unknown), std::end(unknown));
  bytes.insert(bytes.end(), recording.begin(), recording.end());

  RecordingSink sink;
  RecordingWriter writer;
  writer.writes = false;
  test::ScriptedRtcpContext context;
  RtspMediaRouter router(sink, context);
  router.Reset({}, &writer);
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Append(bytes.data(), static_cast<int32_t>(bytes.size())));
  router.TakeInterleaved(buffer);
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(sink.log, kAllPackets);
  EXPECT_EQ(writer.answers.size(), 2u);
  EXPECT_EQ(router.ReportsSent(), 0);

  // A datagram channel beyond the four is dropped; without a writer nothing
  // is answered (the attempt is over).
  const auto frames = Frames(recording);
  router.Reset({}, nullptr);
  router.OnPacket(4, frames[0].second);
  router.OnPacket(255, frames[0].second);
  router.OnPacket(1, frames[4].second);
  EXPECT_EQ(sink.log, kAllPackets);
  EXPECT_EQ(router.ReportsSent(), 0);
}

TEST(RtspMediaRouterTest, AnIncompleteFrameWaitsBounded) {
  RecordingSink sink;
  test::ScriptedRtcpContext context;
  RtspMediaRouter router(sink, context);
  router.Reset({}, nullptr);
  // The longest frame a length can announce, 100 bytes of it in.
  std::vector<uint8_t> bytes = {'$', 0, 0xFF, 0xFF};
  bytes.resize(104, 0x11);
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Append(bytes.data(), static_cast<int32_t>(bytes.size())));
  router.TakeInterleaved(buffer);
  EXPECT_EQ(buffer.Length(), 104);
  EXPECT_TRUE(sink.log.empty());
}

}  // namespace
}  // namespace velo
