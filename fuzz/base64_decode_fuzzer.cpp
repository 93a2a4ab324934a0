// Base64 text from the network (SDP parameter sets): decode, and what decodes
// re-encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = velo::Base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return 0;
  const auto again = velo::Base64Decode(velo::Base64Encode(*decoded));
  if (!again || *again != *decoded) __builtin_trap();
  return 0;
}
