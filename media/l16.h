#pragma once
// L16 (RFC 3551): 16-bit linear PCM sent in network byte order.
//
// Pure functions: any thread.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo::l16 {

// Turns big-endian sample pairs into host samples. Converts
// min(bytes / 2, pcm) samples and returns how many; an odd trailing byte is
// not a sample and is ignored.
size_t ToHost(std::span<const uint8_t> bytes, std::span<int16_t> pcm);
// The reverse, for sending: min(pcm, bytes / 2) samples, returns how many.
size_t ToNetwork(std::span<const int16_t> pcm, std::span<uint8_t> bytes);

}  // namespace velo::l16
