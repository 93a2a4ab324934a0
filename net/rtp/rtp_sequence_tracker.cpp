/*
 * Classifies the packets of one RTP stream by sequence number and SSRC, counting losses and 16-bit
 * sequence cycles; the first packet after Reset adopts its SSRC and sequence, and each later one
 * is compared with the highest sequence seen.
 */
#include "net/rtp/rtp_sequence_tracker.h"

#include "common/byte_reader.h"

namespace velo {
namespace {

// A sequence this close below 65536 followed by one this close above 0 is a
// wrap with loss, not an old packet.
constexpr uint32_t kWrapHigh = 55536;
constexpr uint32_t kWrapLow = 10000;

}  // namespace

void RtpSequenceTracker::Reset() {
  first_ = true;
  lost_ = 0;
  cycles_ = 0;
}

uint32_t RtpSequenceTracker::Track(std::span<const uint8_t> packet) {
  if (packet.size() < 12) return kOld;
  const uint32_t sequence = ReadU16(packet, 2).value_or(0);
  const uint32_t ssrc = ReadU32(packet, 8).value_or(0);
  uint32_t flags = 0;
  if (first_) {
    ssrc_ = ssrc;
    highest_ = sequence;
    first_ = false;
  } else if (ssrc != ssrc_) {
    return kOtherSsrc;
  } else if (sequence == ((highest_ + 1) & 0xFFFF)) {
    highest_ = sequence;
    if (sequence == 0) cycles_ = (cycles_ + 1) & 0xFFFF;
  } else if (highest_ >= kWrapHigh && sequence <= kWrapLow) {
    cycles_ = (cycles_ + 1) & 0xFFFF;
    lost_ += sequence - highest_ + 65535;
    highest_ = sequence;
    flags |= kGap;
  } else if (sequence > highest_) {
    lost_ += sequence - highest_ - 1;
    highest_ = sequence;
    flags |= kGap;
  } else {
    flags |= kOld;
  }
  // Old packets still update the timestamp and report the marker; a foreign SSRC returned above
  // does not.
  lastTimestamp_ = ReadU32(packet, 4).value_or(0);
  if (packet[1] & 0x80) flags |= kMarker;
  return flags;
}

}  // namespace velo
