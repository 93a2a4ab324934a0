#include "net/rtp/rtp_packet.h"

#include "common/byte_reader.h"

namespace velo {

int32_t RtpPayloadOffset(std::span<const uint8_t> packet) {
  ByteReader reader(packet);
  const uint8_t first = reader.U8();
  reader.Skip(kRtpHeaderBytes - 1);
  // The CSRC list is skipped too: a mixer's packet would otherwise show its
  // source list as the start of the payload.
  reader.Skip(size_t{first & 0x0Fu} * 4);
  if (first & 0x10) {
    reader.Skip(2);  // the profile's own 16 bits
    reader.Skip(size_t{reader.U16()} * 4);
  }
  if (reader.Failed()) return -1;
  return static_cast<int32_t>(reader.Offset());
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
