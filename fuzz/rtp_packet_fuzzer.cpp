// Any datagram as an RTP packet: the payload view, when there is one, lies
// inside the packet behind the header, CSRC list and extension, and ends
// before the padding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/rtp/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> packet(data, size);
  const int32_t offset = velo::RtpPayloadOffset(packet);
  const auto payload = velo::RtpPayload(packet);
  if (offset < 0) {
    if (payload) __builtin_trap();
    return 0;
  }
  if (offset < velo::kRtpHeaderBytes || static_cast<size_t>(offset) > size) __builtin_trap();
  if (!payload) return 0;
  if (payload->data() != data + offset) __builtin_trap();
  if (static_cast<size_t>(offset) + payload->size() > size) __builtin_trap();
  if ((data[0] & 0x20) != 0 && static_cast<size_t>(offset) + payload->size() + data[size - 1] != size) __builtin_trap();
  (void)velo::RtpTimestamp(packet);
  (void)velo::RtpMarker(packet);
  return 0;
}
