/*
 * Checks the Base64 codec both ways against the RFC 4648 vectors, its use of the standard
 * alphabet, its acceptance of unpadded text and its refusal of malformed text, and checks the MD5
 * hex digest against RFC 1321 reference values.
 */
#include <gtest/gtest.h>

#include "common/base64.h"
#include "net/http/md5.h"

namespace velo {
namespace {

// RFC 4648 section 10.
TEST(Base64Test, StandardVectorsRoundTrip) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(std::string_view(plain)), encoded);
    const auto decoded = Base64Decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
  }
  // The two characters that differ between alphabets are the standard ones.
  const uint8_t high[] = {0xFB, 0xFF, 0xBF};
  // The three bytes split into the 6-bit groups 62, 63, 62 and 63, the two indices where the
  // standard and URL-safe alphabets differ.
  EXPECT_EQ(Base64Encode(high), "+/+/");
  // Unpadded text, as SDP parameter sets often come.
  const auto unpadded = Base64Decode("Zm9vYg");
  ASSERT_TRUE(unpadded.has_value());
  EXPECT_EQ(std::string(unpadded->begin(), unpadded->end()), "foob");
}

TEST(Base64Test, RejectsMalformedText) {
  // Each breaks a different rule: a lone character, padding inside the text, a space, URL-safe
  // characters, short or excess padding, and five characters whose last one makes no byte.
  for (const char* bad : {"Z", "Zm9=v", "Zm 9v", "Zm9v-_", "Zg=", "Z===", "Zm9vY"}) {
    EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
  }
}

// RFC 1321 appendix A.5.
TEST(Md5Test, ReferenceDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

}  // namespace
}  // namespace velo
