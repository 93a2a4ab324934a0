#pragma once
// MPEG-4 Part 2 video over RTP (RFC 3016): the payloads of one frame are
// joined until the marker and the stream is entered at an I-VOP. The
// configuration helpers take the SDP's "config" (the visual object sequence
// and video object layer headers; the picture size in them is read by
// media/picture_headers.h); PrepareMpeg4Frame is what the decode thread does
// to a frame before the decoder sees it. Pure over bytes.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "net/rtp/assembly_result.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

namespace mpeg4 {
inline constexpr uint8_t kVisualObjectSequence = 0xB0;
inline constexpr uint8_t kVop = 0xB6;

// The most configuration bytes kept (as many as the stream facts keep).
inline constexpr size_t kMaxConfigBytes = 544;

// The bytes of a "config" value from the visual object sequence start code
// ("000001B0", any case) on, as far as the hex digits go (at most
// kMaxConfigBytes). Empty when there is no such start code.
std::vector<uint8_t> ConfigFromHex(std::string_view hex);

// Offset of the first start code (00 00 01 and its code byte) at or after
// `from`; -1 when none.
int32_t FindStartCode(std::span<const uint8_t> bytes, size_t from = 0);
// True when the first VOP in `bytes` is intra coded (vop_coding_type 0).
// False when no whole VOP header start is there.
bool FirstVopIsIntra(std::span<const uint8_t> bytes);
}  // namespace mpeg4

// Not thread-safe: one owner (a depacketizer, on the RTSP client's thread)
// calls every method.
class Mpeg4Assembler {
 public:
  static constexpr int32_t kMaxFrameBytes = limits::kMaxMpeg4FrameBytes;

  struct Frame {
    std::span<const uint8_t> bytes;  // valid until the next OnPacket or Reset
    uint32_t timestamp = 0;
    uint32_t arrivalTick = 0;
    bool key = false;  // starts with an I-VOP
  };

  Mpeg4Assembler() { Reset(); }
  void Reset();
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now);
  const Frame& Completed() const { return completed_; }
  const RtpSequenceTracker& Tracker() const { return tracker_; }
  bool WaitingForKeyFrame() const { return waiting_; }
  int32_t Oversized() const { return oversized_; }

 private:
  void Discard();

  RtpSequenceTracker tracker_;
  ByteBuffer frame_;
  uint32_t frameTick_ = 0;
  bool waiting_ = true;
  // The next packet starts a frame, and that frame is checked for an I-VOP.
  bool checkNext_ = true;
  Frame completed_;
  int32_t oversized_ = 0;
};

// The decode thread's view of one queued frame: what to hand to the decoder,
// built in `out`. Anything before the first start code is cut; a frame
// without a VOP is dropped; until the first picture only I-VOPs pass, and
// one that does not carry its own configuration gets `config` in front.
// Returns false to drop the frame.
bool PrepareMpeg4Frame(std::span<const uint8_t> frame, bool hadPicture, std::span<const uint8_t> config,
                       ByteBuffer& out);

}  // namespace velo
