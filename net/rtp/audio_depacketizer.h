#pragma once
// Audio RTP depacketizer: one RTP packet in, at most one audio frame out.
//
// G.711, G.726 and L16 frames are the packet's payload as it is. AAC
// ("mpeg4-generic", RFC 3640 AAC-hbr: AU headers of 13-bit size and 3-bit
// index) becomes self-describing ADTS: each access unit is given a 7-byte
// ADTS header built from the stream's AudioSpecificConfig (the SDP "config"),
// unless the camera already sends ADTS-framed units, which pass unchanged.
// A packet with several access units gives one frame holding one ADTS frame
// per unit, back to back; an access unit fragmented over several packets
// (no marker until its last fragment) is reassembled, and dropped whole when
// a fragment is lost.
//
// Pure object over packet bytes: no socket, clock or log. The frame waits in
// Frame() until the receiver takes it; the receiver empties it after every
// hand-over.
//
// Owned by the RTSP client and used only on its thread.

#include <array>
#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

class AudioDepacketizer {
 public:
  // OnPacket results.
  static constexpr int kFrameReady = 0;
  static constexpr int kNoFrame = 1;

  // Audio format codes (the audio name table of the stream information).
  static constexpr int32_t kPcma = 0;
  static constexpr int32_t kPcmu = 1;
  static constexpr int32_t kAac48000 = 6;
  static constexpr int32_t kLastFormat = 14;
  static constexpr bool IsAac(int32_t format) { return format == kAac48000 || (format >= 11 && format <= 14); }

  // ADTS frame length is a 13-bit field: the largest access unit that fits
  // behind a 7-byte header.
  static constexpr size_t kMaxAdtsFrame = 8191;

  explicit AudioDepacketizer(int32_t format);

  // A code outside 0-14 is stored as 0 (PCMA).
  void SetFormat(int32_t format);
  int32_t Format() const { return format_; }

  // The 16-bit AudioSpecificConfig (its first four hex digits in the SDP).
  // Builds the ADTS template when the configuration is mono, of an AAC object
  // type ADTS can carry, and of the rate the format code announces.
  void ApplyAacConfig(uint16_t config);

  // A new connection attempt: new sequence, empty frame, no template.
  void Reset();

  // kFrameReady when Frame() holds the packet's audio (possibly no bytes, for
  // a repeated packet), kNoFrame when the packet gave nothing.
  int OnPacket(std::span<const uint8_t> packet);

  ByteBuffer& Frame() { return frame_; }
  const ByteBuffer& Frame() const { return frame_; }
  // RTP timestamp of the packet last tracked.
  uint32_t LastTimestamp() const { return tracker_.LastTimestamp(); }
  const RtpSequenceTracker& Tracker() const { return tracker_; }

  int32_t AacRate() const { return aacRate_; }
  int32_t AacObjectType() const { return aacObjectType_; }
  int32_t AacChannels() const { return aacChannels_; }
  bool HasAdtsTemplate() const { return adtsTemplate_[0] == 0xFF; }
  const std::array<uint8_t, 7>& AdtsTemplate() const { return adtsTemplate_; }

 private:
  int OnAacPayload(std::span<const uint8_t> payload, uint32_t flags);
  // Appends the access units as ADTS frames; all or none.
  bool AppendAccessUnits(std::span<const uint8_t> data, std::span<const uint32_t> sizes);
  void DropFragment();

  RtpSequenceTracker tracker_;
  ByteBuffer frame_;
  int32_t format_ = kPcmu;
  int32_t aacRate_ = 0;
  int32_t aacObjectType_ = 0;
  int32_t aacChannels_ = 0;
  std::array<uint8_t, 7> adtsTemplate_{};  // valid while byte 0 is 0xFF

  // The access unit being reassembled from fragments.
  ByteBuffer fragment_;
  uint32_t fragmentSize_ = 0;  // its announced size; 0 when none is pending
  uint32_t fragmentTimestamp_ = 0;
};

}  // namespace velo
