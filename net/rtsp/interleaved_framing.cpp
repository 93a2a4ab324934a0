#include "net/rtsp/interleaved_framing.h"

#include <algorithm>

namespace velo {

size_t ParseInterleaved(std::span<const uint8_t> buffer, const InterleavedFrameHandler& onFrame) {
  constexpr uint8_t kDollar = 0x24;
  size_t at = 0;
  while (buffer.size() - at >= kInterleavedHeaderSize) {
    const std::span<const uint8_t> rest = buffer.subspan(at);
    if (rest[0] != kDollar || rest[1] >= kInterleavedChannels) {
      // Garbage (a stray reply, a damaged frame): resynchronise on the next
      // '$', or drop everything when there is none.
      const auto next = std::find(rest.begin() + 1, rest.end(), kDollar);
      at += static_cast<size_t>(next - rest.begin());
      continue;
    }
    const size_t length = size_t{rest[2]} << 8 | rest[3];
    if (rest.size() - kInterleavedHeaderSize < length) break;
    if (onFrame) onFrame(rest[1], rest.subspan(kInterleavedHeaderSize, length));
    at += kInterleavedHeaderSize + length;
  }
  return at;
}

std::array<uint8_t, 56> FrameInterleaved(uint8_t channel, std::span<const uint8_t, 52> report) {
  std::array<uint8_t, 56> frame{};
  frame[0] = 0x24;
  frame[1] = channel;
  frame[2] = 0;
  frame[3] = static_cast<uint8_t>(report.size());
  std::copy(report.begin(), report.end(), frame.begin() + kInterleavedHeaderSize);
  return frame;
}

size_t LeadingInterleavedFrame(std::span<const uint8_t> buffer) {
  if (buffer.size() < kInterleavedHeaderSize || buffer[0] != '$' || buffer[1] >= kInterleavedChannels) return 0;
  const size_t length = kInterleavedHeaderSize + (size_t{buffer[2]} << 8 | buffer[3]);
  return buffer.size() >= length ? length : 0;
}

}  // namespace velo
