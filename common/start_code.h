#pragma once
// The start code of the MPEG family of bitstreams (H.264 Annex B, MPEG-4
// Part 2): the bytes 00 00 01 in front of each unit, whose first byte
// follows them. Shared by the parsers that walk such streams.
//
// Pure.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo {

// Offset of the first start code at or after `from` that has its unit's
// first byte behind it (00 00 01 xx); -1 when none.
inline int64_t FindStartCode(std::span<const uint8_t> bytes, size_t from = 0) {
  for (size_t i = from; i + 3 < bytes.size(); ++i) {
    // Most bytes are not zero: step past them two at a time.
    if (bytes[i + 1] != 0) {
      ++i;
      continue;
    }
    if (bytes[i] == 0 && bytes[i + 2] == 1) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace velo
