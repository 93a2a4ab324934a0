#include "platform/random.h"

#include <windows.h>
// bcrypt.h needs windows.h's types first.
#include <bcrypt.h>

#include <cstdlib>

namespace velo::platform {

// The system's preferred generator (the one CryptGenRandom also draws on).
// It takes a ULONG count, so large requests go in pieces.
void CryptoRandom(std::span<uint8_t> out) {
  constexpr size_t kMaxPiece = 1u << 20;
  size_t done = 0;
  while (done < out.size()) {
    const size_t piece = out.size() - done < kMaxPiece ? out.size() - done : kMaxPiece;
    const NTSTATUS status = ::BCryptGenRandom(nullptr, out.data() + done, static_cast<ULONG>(piece),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) std::abort();
    done += piece;
  }
}

}  // namespace velo::platform
