// The payload offset and payload of RTP packets: CSRC lists, extensions,
// padding, and packets whose lengths do not fit.

#include "net/rtp/rtp_packet.h"

#include <gtest/gtest.h>

#include "tests/rtp/rtp_builder.h"

namespace velo {
namespace {

using test::Bytes;

struct Case {
  const char* name;
  Bytes packet;
  int32_t offset;       // RtpPayloadOffset
  int32_t payloadSize;  // RtpPayload size, -1 for nullopt
};

TEST(RtpPacket, OffsetAndPayloadOfEveryHeaderShape) {
  const Case cases[] = {
      {"header only", {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, 12, 0},
      {"short header", {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0}, -1, -1},
      {"plain payload", {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB}, 12, 2},
      // CC = 2: two CSRC words before the payload.
      {"two CSRC", {0x82, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 0xAA}, 20, 1},
      {"CSRC past the end", {0x82, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, -1, -1},
      // X: profile 0xBEDE, one word of extension data.
      {"extension", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 0xAA}, 20, 1},
      {"extension header cut", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE}, -1, -1},
      {"extension length past the end", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0, 2, 9, 9, 9, 9},
       -1, -1},
      {"extension length 0xFFFF", {0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xBE, 0xDE, 0xFF, 0xFF}, -1, -1},
      // P: the last byte counts the padding, itself included.
      {"padding", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB, 0, 0, 3}, 12, 2},
      {"padding of zero", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0}, 12, -1},
      {"padding into the header", {0xA0, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 4}, 12, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RtpPayloadOffset(c.packet), c.offset);
    const auto payload = RtpPayload(c.packet);
    ASSERT_EQ(payload.has_value(), c.payloadSize >= 0);
    if (payload) {
      EXPECT_EQ(static_cast<int32_t>(payload->size()), c.payloadSize);
      if (!payload->empty()) {
        EXPECT_EQ((*payload)[0], 0xAA);
      }
    }
  }
}

TEST(RtpPacket, HeaderFields) {
  const Bytes p = test::MakeRtp({.sequence = 7, .timestamp = 0x01020304, .marker = true, .payloadType = 26}, {});
  EXPECT_TRUE(RtpMarker(p));
  EXPECT_EQ(RtpPayloadType(p), 26);
  EXPECT_EQ(RtpTimestamp(p), 0x01020304u);
}

}  // namespace
}  // namespace velo
