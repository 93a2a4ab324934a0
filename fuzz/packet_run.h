#pragma once
// The packet runs of the RTP fuzz targets: each packet behind a 16-bit
// big-endian length (a length past the end takes what is left).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velo::fuzz {

template <typename Take>
void ForEachPacket(std::span<const uint8_t> rest, Take take) {
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
    take(rest.subspan(2, length));
    rest = rest.subspan(2 + length);
  }
}

}  // namespace velo::fuzz
