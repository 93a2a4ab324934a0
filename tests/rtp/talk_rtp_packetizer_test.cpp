/*
 * Checks the talk-back RTP packetizer. For each format code it checks the payload type the
 * packetizer maps it to. It also checks that Build writes a 12-byte header (4 bytes more for
 * payload type 96) whose sequence and timestamp start at zero on every Begin, and that the
 * AudioDepacketizer reads the packets back to the same payload. Formats with payload type -1 make
 * Build fail.
 */
#include "net/rtp/talk_rtp_packetizer.h"

#include <gtest/gtest.h>

#include "net/rtp/audio_depacketizer.h"

namespace velo {
namespace {

TEST(TalkRtpPacketizer, HeaderNumbering) {
  struct Case {
    int32_t format;
    int payloadType;
    uint32_t step;
  };
  // Each case holds a format, its payload type and the timestamp step per packet. For {7, 126,
  // 718}, three packets carry timestamps 0, 718 and 1436. The step of the -1 cases is never used.
  const Case cases[] = {{0, 8, 512}, {1, 0, 512}, {2, 98, 512}, {5, 98, 512}, {6, 96, 1024}, {11, 96, 1024},
                        {14, 96, 1024}, {7, 126, 718}, {10, 126, 718}, {15, -1, 0}, {-1, -1, 0}};
  const std::vector<uint8_t> payload(100, 0xAB);
  for (const auto& c : cases) {
    EXPECT_EQ(TalkRtpPacketizer::PayloadTypeOf(c.format), c.payloadType) << c.format;
    TalkRtpPacketizer packetizer;
    packetizer.Begin(c.format);
    std::vector<uint8_t> out;
    if (c.payloadType < 0) {
      EXPECT_FALSE(packetizer.Build(payload, c.step, out)) << c.format;
      continue;
    }
    for (uint32_t n = 0; n < 3; ++n) {
      ASSERT_TRUE(packetizer.Build(payload, c.step, out));
      const bool aac = c.payloadType == 96;
      ASSERT_EQ(out.size(), 12 + (aac ? 4u : 0u) + payload.size());
      EXPECT_EQ(out[0], 0x80);
      // Byte 1 holds the marker bit only for payload type 96, so it reads 0xE0 there and plain
      // 0x08 for format 0.
      EXPECT_EQ(out[1], c.payloadType | (aac ? 0x80 : 0)) << c.format;
      // Each Build advances the sequence by one from the 0 that Begin set, so packet n carries n.
      EXPECT_EQ((out[2] << 8) | out[3], static_cast<int>(n));
      const uint32_t timestamp = (uint32_t{out[4]} << 24) | (out[5] << 16) | (out[6] << 8) | out[7];
      EXPECT_EQ(timestamp, n * c.step);
      EXPECT_EQ(out[8] | out[9] | out[10] | out[11], 0) << "SSRC 0";
    }
    // A new stream numbers from 0 again.
    packetizer.Begin(c.format);
    EXPECT_EQ(packetizer.Sequence(), 0);
    EXPECT_EQ(packetizer.Timestamp(), 0u);
  }
}

// Our own receiving side reads what the sender builds: speech payloads as
// they are, an ADTS frame as one access unit passed through.
TEST(TalkRtpPacketizer, ReadByTheAudioDepacketizer) {
  std::vector<uint8_t> adts = {0xFF, 0xF1, 0x6C, 0x40, 0x0D, 0x7F, 0xFC};  // 8 kHz, 107 bytes
  // The 100 bytes after the seven header bytes give the 107-byte length the comment states.
  for (int i = 0; i < 100; ++i) adts.push_back(static_cast<uint8_t>(i));
  const std::vector<uint8_t> speech(512, 0x5A);
  struct Case {
    int32_t format;
    const std::vector<uint8_t>* payload;
    uint32_t step;
  };
  const Case cases[] = {{1, &speech, 512}, {0, &speech, 512}, {4, &speech, 512}, {11, &adts, 1024}};
  for (const auto& c : cases) {
    TalkRtpPacketizer packetizer;
    packetizer.Begin(c.format);
    AudioDepacketizer depacketizer(c.format);
    // AAC formats are given a config before their first packet, so the depacketizer can split the
    // access unit.
    if (AudioDepacketizer::IsAac(c.format)) depacketizer.ApplyAacConfig(0x1588);
    std::vector<uint8_t> packet;
    for (int n = 0; n < 2; ++n) {
      ASSERT_TRUE(packetizer.Build(*c.payload, c.step, packet));
      ASSERT_EQ(depacketizer.OnPacket(packet), AudioDepacketizer::kFrameReady) << c.format;
      const auto frame = depacketizer.Frame().View();
      EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end()), *c.payload) << c.format;
      // Clearing the frame makes the second packet's frame compare alone, not appended to the
      // first.
      depacketizer.Frame().Clear();
    }
  }
  // An AU size has 13 bits: a larger frame is not sent.
  TalkRtpPacketizer packetizer;
  packetizer.Begin(6);
  std::vector<uint8_t> packet;
  // 8192 is one past 8191, the largest size 13 bits hold, so Build refuses it.
  EXPECT_FALSE(packetizer.Build(std::vector<uint8_t>(8192, 0), 1024, packet));
}

}  // namespace
}  // namespace velo
