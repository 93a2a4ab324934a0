#pragma once
// Random numbers from the kernel's cryptographic source, for nonces, cookies
// and anything a peer must not guess.

#include <cstdint>
#include <span>

namespace velo::platform {

// Fills `out`; never returns weaker bytes (it retries, and aborts only if the
// kernel has no random source at all).
void CryptoRandom(std::span<uint8_t> out);

uint32_t CryptoRandomU32();

}  // namespace velo::platform
