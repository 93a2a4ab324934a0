#include "net/rtp/talk_rtp_packetizer.h"

namespace velo {

namespace {

bool IsAac(int32_t format) { return format == 6 || (format >= 11 && format <= 14); }

constexpr size_t kMaxAuSize = (1u << 13) - 1;

}  // namespace

int TalkRtpPacketizer::PayloadTypeOf(int32_t format) {
  if (format == 0) return 8;
  if (format == 1) return 0;
  if (format >= 2 && format <= 5) return 98;
  if (IsAac(format)) return 96;
  if (format >= 7 && format <= 10) return 126;
  return -1;
}

void TalkRtpPacketizer::Begin(int32_t format) {
  format_ = format;
  payloadType_ = PayloadTypeOf(format);
  sequence_ = 0;
  timestamp_ = 0;
}

bool TalkRtpPacketizer::Build(std::span<const uint8_t> payload, uint32_t timestampStep, std::vector<uint8_t>& out) {
  if (payloadType_ < 0) return false;
  const bool aac = IsAac(format_);
  if (aac && payload.size() > kMaxAuSize) return false;
  out.clear();
  out.reserve(kHeaderBytes + kAuHeaderBytes + payload.size());
  const uint8_t header[kHeaderBytes] = {
      0x80,
      // Each AAC packet holds one whole access unit, so each is its last
      // packet: RFC 3640 receivers emit an access unit at the marker.
      static_cast<uint8_t>(payloadType_ | (aac ? 0x80 : 0)),
      static_cast<uint8_t>(sequence_ >> 8),
      static_cast<uint8_t>(sequence_),
      static_cast<uint8_t>(timestamp_ >> 24),
      static_cast<uint8_t>(timestamp_ >> 16),
      static_cast<uint8_t>(timestamp_ >> 8),
      static_cast<uint8_t>(timestamp_),
      0, 0, 0, 0,  // SSRC
  };
  out.insert(out.end(), header, header + kHeaderBytes);
  if (aac) {
    // 16 bits of AU headers; one AU whose size is the whole ADTS frame
    // (a receiver that knows ADTS finds the header, one that does not
    // still finds the AU's true length).
    const auto size = static_cast<uint16_t>(payload.size() << 3);
    const uint8_t au[kAuHeaderBytes] = {0x00, 0x10, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    out.insert(out.end(), au, au + kAuHeaderBytes);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  ++sequence_;
  timestamp_ += timestampStep;
  return true;
}

}  // namespace velo
