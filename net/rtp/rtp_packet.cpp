#include "net/rtp/rtp_packet.h"

namespace velo {

int32_t RtpPayloadOffset(std::span<const uint8_t> packet) {
  if (packet.size() < static_cast<size_t>(kRtpHeaderBytes)) return -1;
  // The CSRC list is skipped too: a mixer's packet would otherwise show its
  // source list as the start of the payload.
  size_t offset = kRtpHeaderBytes + size_t{packet[0] & 0x0Fu} * 4;
  if (packet[0] & 0x10) {
    if (packet.size() < offset + 4) return -1;
    offset += 4 + (size_t{packet[offset + 2]} << 8 | packet[offset + 3]) * 4;
  }
  if (offset > packet.size()) return -1;
  return static_cast<int32_t>(offset);
}

std::optional<std::span<const uint8_t>> RtpPayload(std::span<const uint8_t> packet) {
  const int32_t offset = RtpPayloadOffset(packet);
  if (offset < 0) return std::nullopt;
  size_t end = packet.size();
  if (packet[0] & 0x20) {
    const size_t padding = packet[end - 1];
    if (padding == 0 || padding > end - static_cast<size_t>(offset)) return std::nullopt;
    end -= padding;
  }
  return packet.subspan(static_cast<size_t>(offset), end - static_cast<size_t>(offset));
}

}  // namespace velo
