#pragma once
// Random numbers from the kernel's cryptographic source, for nonces, cookies
// and anything a peer must not guess.

#include <cstdint>
#include <span>

namespace velo::platform {

// Fills `out`; never returns weaker bytes (it retries, and aborts only if the
// kernel has no random source at all).
void CryptoRandom(std::span<uint8_t> out);

inline uint32_t CryptoRandomU32() {
  uint8_t bytes[4];
  CryptoRandom(bytes);
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace velo::platform
