// The protocol text helpers and the big-endian reader: what they accept at
// the edges (empty input, a value at the very end, one byte short).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/ascii_text.h"
#include "common/byte_reader.h"
#include "common/ip_address.h"

namespace velo {
namespace {

TEST(AsciiText, TrimAndCompare) {
  struct TrimCase {
    std::string_view in, out;
  };
  const TrimCase trims[] = {
      {"", ""}, {" \t\r\n", ""}, {"  a b \r\n", "a b"}, {"x", "x"}, {"\tvalue\t", "value"},
  };
  for (const auto& c : trims) EXPECT_EQ(ascii::Trim(c.in), c.out) << "[" << c.in << "]";

  struct CompareCase {
    std::string_view text, word;
    bool equals, startsWith;
    size_t found;
  };
  constexpr size_t npos = std::string_view::npos;
  const CompareCase compares[] = {
      {"Content-Length", "content-length", true, true, 0},
      {"CONTENT-LENGTH: 5", "content-length", false, true, 0},
      {"Content-Lengt", "content-length", false, false, npos},
      {"a=MPEG4-GENERIC/8000", "mpeg4-generic", false, false, 2},
      {"", "", true, true, 0},
      {"abc", "", false, true, 0},
      {"[\xC4]", "[\xE4]", false, false, npos},  // only ASCII letters fold
  };
  for (const auto& c : compares) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.word));
    EXPECT_EQ(ascii::EqualsNoCase(c.text, c.word), c.equals);
    EXPECT_EQ(ascii::StartsWithNoCase(c.text, c.word), c.startsWith);
    EXPECT_EQ(ascii::FindNoCase(c.text, c.word), c.found);
    EXPECT_EQ(ascii::ContainsNoCase(c.text, c.word), c.found != npos);
  }
}

TEST(AsciiText, ListParameter) {
  struct Case {
    std::string_view list, name;
    char separator;
    std::optional<std::string_view> value;
  };
  const Case cases[] = {
      {"RTP/AVP;unicast;client_port=4588-4589", "client_port", ';', "4588-4589"},
      {"RTP/AVP;multicast;destination=224.2.0.1;port=5000-5001", "PORT", ';', "5000-5001"},
      {"profile-level-id=42; config = 000001B0 ;x", "config", ';', "000001B0"},
      {"a;port", "port", ';', std::nullopt},  // a flag, not a parameter
      {"a;port=", "port", ';', ""},
      {"", "port", ';', std::nullopt},
      {"client_port=1-2", "port", ';', std::nullopt},  // a name is matched whole
      {"url=rtsp://a/b, seq = 1", "SEQ", ',', "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + std::string(c.name));
    EXPECT_EQ(ascii::ListParameter(c.list, c.name, c.separator), c.value);
  }
}

TEST(AsciiText, ParseDecimalTakesPlainDigitsOnly) {
  struct Case {
    const char* text;
    size_t maxDigits;
    int64_t value;
  };
  const Case cases[] = {
      {"0", 12, 0},          {"4096", 12, 4096},       {"000123", 12, 123},
      {"", 12, -1},          {"+1", 12, -1},           {"-1", 12, -1},
      {"1 2", 12, -1},       {"12a", 12, -1},          {"1234567890123", 12, -1},
      // Never more than 18 digits, whatever the caller allows: the value fits.
      {"999999999999999999", 30, 999999999999999999}, {"1000000000000000000", 30, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ascii::ParseDecimal(c.text, c.maxDigits), c.value);
  }
}

TEST(ByteReader, ReadsBigEndianWithinTheSpanOnly) {
  const std::vector<uint8_t> b{0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(ReadU16(b, 0), 0x1234);
  EXPECT_EQ(ReadU16(b, 3), 0x789A);
  EXPECT_EQ(ReadU16(b, 4), std::nullopt);
  EXPECT_EQ(ReadU16(b, 99), std::nullopt);
  EXPECT_EQ(ReadU24(b, 2), 0x56789Au);
  EXPECT_EQ(ReadU32(b, 1), 0x3456789Au);
  EXPECT_EQ(ReadU32(b, 2), std::nullopt);
  EXPECT_EQ(ReadU32({}, 0), std::nullopt);
  EXPECT_EQ(ReadBigEndian(b, 0, 5), std::nullopt);

  ByteReader reader(b);
  EXPECT_EQ(reader.U8(), 0x12);
  EXPECT_EQ(reader.U16(), 0x3456);
  EXPECT_EQ(reader.Remaining(), 2u);
  EXPECT_EQ(reader.U24(), 0u) << "one byte short";
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.U8(), 0) << "a failed reader stays failed";
  EXPECT_TRUE(reader.Bytes(1).empty());
  EXPECT_EQ(reader.Offset(), 3u);

  ByteReader exact(b);
  EXPECT_EQ(exact.Bytes(1).size(), 1u);
  EXPECT_EQ(exact.U32(), 0x3456789Au);
  EXPECT_FALSE(exact.Failed());
  EXPECT_EQ(exact.Remaining(), 0u);
}

// Addresses from a camera are read in their numeric forms only: a name,
// even one the resolver knows (localhost), is no address, so none is ever
// looked up.
TEST(IpAddressTest, OnlyNumericFormsAreAddresses) {
  const struct {
    const char* text;
    int family;  // 0: refused
  } cases[] = {
      {"239.255.12.1", AF_INET}, {"10.20.3.1", AF_INET},         {"ff15::1234", AF_INET6},
      {"::ffff:10.0.0.1", AF_INET6}, {"localhost", 0},            {"camera.example", 0},
      {"239.1.2.3/16", 0},       {"239.1.2.3:5000", 0},          {" 239.1.2.3", 0},
      {"[::1]", 0},              {"1.2.3", 0},                   {"", 0},
      {"1111:2222:3333:4444:5555:6666:123.123.123.123.1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = ParseNumericAddress(c.text);
    ASSERT_EQ(address.has_value(), c.family != 0);
    if (!address) continue;
    EXPECT_EQ(address->family, c.family);
    // Round trip through a socket address, as a datagram's sender arrives.
    const sockaddr_storage socket = address->ToSocketAddress(5000);
    const auto back = c.family == AF_INET ? IpAddress::Of(reinterpret_cast<const sockaddr_in&>(socket))
                                          : IpAddress::Of(reinterpret_cast<const sockaddr_in6&>(socket));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == *address);
  }
  EXPECT_FALSE(*ParseNumericAddress("10.0.0.1") == *ParseNumericAddress("10.0.0.2"));
  EXPECT_FALSE(*ParseNumericAddress("::ffff:10.0.0.1") == *ParseNumericAddress("10.0.0.1"));
}

}  // namespace
}  // namespace velo
