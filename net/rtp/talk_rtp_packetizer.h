#pragma once
// RTP packets of talk-back audio sent to the camera: the 12-byte header
// (version 2, SSRC 0, the marker on AAC packets, each one a whole access
// unit), the payload type of the audio format, a
// sequence number from 0 and a timestamp from 0 that advances by the
// format's step per packet. AAC packets carry RFC 3640 AU headers (one
// 16-bit header length, one AU of 13-bit size and 3-bit index) in front of
// the ADTS frame.
//
// Pure object over bytes: owned and used by the talk-back thread.

#include <cstdint>
#include <span>
#include <vector>

namespace velo {

class TalkRtpPacketizer {
 public:
  static constexpr size_t kHeaderBytes = 12;
  static constexpr size_t kAuHeaderBytes = 4;

  // The payload type for an audio format code: 8 PCMA, 0 PCMU, 98 G.726,
  // 96 AAC, 126 L16 (-1 for a code without one).
  static int PayloadTypeOf(int32_t format);

  // A new stream of `format`: numbering starts again from 0.
  void Begin(int32_t format);
  int32_t Format() const { return format_; }

  // Builds the next packet around `payload` into `out` (replacing its
  // contents) and advances the numbering by `timestampStep`. False (nothing
  // built) when the format has no payload type or an AAC frame is longer
  // than an AU size can say.
  bool Build(std::span<const uint8_t> payload, uint32_t timestampStep, std::vector<uint8_t>& out);

  uint16_t Sequence() const { return sequence_; }
  uint32_t Timestamp() const { return timestamp_; }

 private:
  int32_t format_ = -1;
  int payloadType_ = -1;
  uint16_t sequence_ = 0;
  uint32_t timestamp_ = 0;
};

}  // namespace velo
