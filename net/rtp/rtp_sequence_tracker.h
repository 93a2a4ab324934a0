#pragma once
// Sequence tracking of one RTP stream: wraps, losses, old or repeated
// packets, the marker bit and foreign SSRCs, from the 12-byte fixed header.
//
// Packets are used in arrival order (no reordering); the flags tell the
// depacketizer what to do with each one. Pure state over header bytes.
//
// Owned by one depacketizer and used only on the RTSP client's thread.

#include <cstdint>
#include <span>

namespace velo {

class RtpSequenceTracker {
 public:
  // Flags returned by Track (a set, several may be combined).
  static constexpr uint32_t kOld = 1;        // old or repeated packet
  static constexpr uint32_t kGap = 2;        // packets were lost before this one
  static constexpr uint32_t kMarker = 4;     // marker bit set
  static constexpr uint32_t kOtherSsrc = 8;  // not the stream's SSRC

  RtpSequenceTracker() { Reset(); }

  // The next packet starts a new stream: it sets the SSRC and the sequence.
  void Reset();

  // Classifies one packet by its fixed header (the first 12 bytes of
  // `packet`). A packet shorter than that changes nothing and is reported
  // as old, so that no caller uses it.
  uint32_t Track(std::span<const uint8_t> packet);

  uint32_t HighestSequence() const { return highest_; }
  uint32_t Cycles() const { return cycles_; }
  uint32_t Lost() const { return lost_; }
  uint32_t LastTimestamp() const { return lastTimestamp_; }
  uint32_t Ssrc() const { return ssrc_; }

 private:
  uint32_t highest_ = 0;
  uint32_t cycles_ = 0;  // kept to 16 bits, as the receiver report carries it
  uint32_t lost_ = 0;
  uint32_t lastTimestamp_ = 0;
  uint32_t ssrc_ = 0;
  bool first_ = true;
};

}  // namespace velo
