/*
 * Computes a digest through OpenSSL's one-shot EVP interface and returns it as lower-case
 * hexadecimal text.
 */
#include "net/http/md5.h"

#include <openssl/evp.h>

namespace velo {

std::string HashHex(HashAlgorithm algorithm, std::string_view text) {
  // Any value other than the two SHA variants falls through to MD5.
  const EVP_MD* md = algorithm == HashAlgorithm::kSha256       ? EVP_sha256()
                     : algorithm == HashAlgorithm::kSha512_256 ? EVP_sha512_256()
                                                               : EVP_md5();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // When no digest could be computed, the result is the empty string.
  if (md == nullptr || EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  // Each digest byte gives two characters, high nibble first; a 16-byte MD5 digest gives 32.
  std::string out(size * 2, '0');
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string Md5Hex(std::string_view text) { return HashHex(HashAlgorithm::kMd5, text); }

}  // namespace velo
