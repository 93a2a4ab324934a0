#pragma once
// Base64 of the standard alphabet (RFC 4648, section 4), with '=' padding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velo {

std::string Base64Encode(std::span<const uint8_t> bytes);
std::string Base64Encode(std::string_view text);

// Decodes padded or unpadded text; nullopt on a character outside the
// alphabet, a misplaced '=' or a length that cannot be Base64.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);

}  // namespace velo
