/*
 * Tests RtpSequenceTracker by feeding it 12-byte headers from Header and checking the flags Track
 * returns, the highest sequence, the wrap count, the loss count, the kept SSRC and timestamp, and
 * that Reset starts over.
 */
#include "net/rtp/rtp_sequence_tracker.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velo {
namespace {

std::array<uint8_t, 12> Header(uint16_t sequence, uint32_t ssrc = 0x11223344, bool marker = false,
                               uint32_t timestamp = 0) {
  // Byte 1 is payload type 96 (0x60), with 0x80 added as the marker bit; timestamp and SSRC follow
  // big-endian.
  return {0x80, static_cast<uint8_t>(marker ? 0xE0 : 0x60), static_cast<uint8_t>(sequence >> 8),
          static_cast<uint8_t>(sequence), static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
          static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp), static_cast<uint8_t>(ssrc >> 24),
          static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
}

TEST(RtpSequenceTracker, SequencesTable) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sequences;
    uint32_t lastFlags;
    uint32_t highest;
    uint32_t cycles;
    uint32_t lost;
  };
  // In wrap with loss, 5 is (5 - 65000) mod 65536 = 541 steps past 65000, so 540 are missing; in
  // late packet, 103 already counted 101 and 102 as lost and the late 102 does not lower that.
  const Case cases[] = {
      {"in order", {10, 11, 12}, 0, 12, 0, 0},
      {"wrap without loss", {65534, 65535, 0}, 0, 0, 1, 0},
      {"wrap with loss", {65000, 5}, RtpSequenceTracker::kGap, 5, 1, 540},
      {"gap", {100, 104}, RtpSequenceTracker::kGap, 104, 0, 3},
      {"repeated highest is old, not lost", {100, 101, 101}, RtpSequenceTracker::kOld, 101, 0, 0},
      {"late packet is old", {100, 103, 102}, RtpSequenceTracker::kOld, 103, 0, 2},
      {"far below without wrap range is old", {30000, 20000}, RtpSequenceTracker::kOld, 30000, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpSequenceTracker tracker;
    // Only the last packet's flags are checked.
    uint32_t flags = 0;
    for (const uint16_t s : c.sequences) flags = tracker.Track(Header(s));
    EXPECT_EQ(flags, c.lastFlags);
    EXPECT_EQ(tracker.HighestSequence(), c.highest);
    EXPECT_EQ(tracker.Cycles(), c.cycles);
    EXPECT_EQ(tracker.Lost(), c.lost);
  }
}

TEST(RtpSequenceTracker, MarkerForeignSsrcShortPacketsAndReset) {
  RtpSequenceTracker tracker;
  EXPECT_EQ(tracker.Track(Header(7, 0xAA, true, 1234)), RtpSequenceTracker::kMarker);
  EXPECT_EQ(tracker.Ssrc(), 0xAAu);
  EXPECT_EQ(tracker.LastTimestamp(), 1234u);
  // Another source changes nothing.
  EXPECT_EQ(tracker.Track(Header(500, 0xBB)), RtpSequenceTracker::kOtherSsrc);
  EXPECT_EQ(tracker.HighestSequence(), 7u);
  // A packet shorter than the header is never used.
  const uint8_t shortPacket[5] = {0x80, 0x60, 0, 8, 0};
  EXPECT_EQ(tracker.Track(shortPacket), RtpSequenceTracker::kOld);
  EXPECT_EQ(tracker.Track(Header(10, 0xAA)), RtpSequenceTracker::kGap);
  // Only 8 and 9 are missing between 7 and 10; the short packet carrying 8 did not count.
  EXPECT_EQ(tracker.Lost(), 2u);
  // A new stream starts with its own first packet.
  tracker.Reset();
  // Zero flags: after Reset the first packet sets the SSRC instead of being kOtherSsrc.
  EXPECT_EQ(tracker.Track(Header(40000, 0xBB)), 0u);
  EXPECT_EQ(tracker.Lost(), 0u);
  EXPECT_EQ(tracker.Ssrc(), 0xBBu);
}

}  // namespace
}  // namespace velo
