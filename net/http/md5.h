#pragma once
// The hash functions of HTTP Digest authentication (MD5, RFC 1321; SHA-256
// and SHA-512/256, RFC 7616) written the way the scheme writes them: lower-case
// hexadecimal digits.

#include <string>
#include <string_view>

namespace velo {

enum class HashAlgorithm { kMd5, kSha256, kSha512_256 };

// Empty only when the crypto library cannot compute the hash.
std::string HashHex(HashAlgorithm algorithm, std::string_view text);
std::string Md5Hex(std::string_view text);

}  // namespace velo
