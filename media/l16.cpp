/*
 * Converts 16-bit samples between big-endian byte pairs and host values; each call handles as many
 * whole samples as both spans hold and returns that count.
 */
#include "media/l16.h"

#include <algorithm>

namespace velo::l16 {

size_t ToHost(std::span<const uint8_t> bytes, std::span<int16_t> pcm) {
  const size_t n = std::min(bytes.size() / 2, pcm.size());
  for (size_t i = 0; i < n; ++i) {
    // The first byte is the high byte; going through uint16_t turns pairs from 0x80 0x00 up into
    // negative samples, so 0xFF 0xFE gives -2.
    pcm[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]));
  }
  return n;
}

size_t ToNetwork(std::span<const int16_t> pcm, std::span<uint8_t> bytes) {
  const size_t n = std::min(bytes.size() / 2, pcm.size());
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint16_t>(pcm[i]);
    bytes[2 * i] = static_cast<uint8_t>(v >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(v & 0xFF);
  }
  return n;
}

}  // namespace velo::l16
