#pragma once
// MD5 (RFC 1321) as HTTP Digest authentication writes it: 32 lower-case
// hexadecimal digits.

#include <string>
#include <string_view>

namespace velo {

std::string Md5Hex(std::string_view text);

}  // namespace velo
