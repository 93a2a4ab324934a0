#include "net/http/http_auth.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "net/http/md5.h"

namespace velo {
namespace {

using namespace std::string_literals;

// The client nonce of RFC 2617's worked example, so that its answer can be checked.
uint32_t RfcCnonce() { return 0x0a4f113b; }

TEST(HttpAuthTest, ParsesChallenges) {
  struct Case {
    const char* name;
    const char* header;
    HttpAuth::Scheme scheme;
    const char* realm;
    const char* nonce;
    const char* qop;
    const char* opaque;  // null: none received
  };
  const Case cases[] = {
      {"gstreamer digest", "WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"0123456789abcdef\"",
       HttpAuth::kDigest, "GStreamer RTSP Server", "0123456789abcdef", "", nullptr},
      // lighttpd: charset and algorithm are skipped, the nonce holds a colon.
      {"lighttpd digest",
       "WWW-Authenticate: Digest realm=\"velo\", charset=\"UTF-8\", algorithm=MD5, "
       "nonce=\"6b1d4602:09d5aa\", qop=\"auth\"",
       HttpAuth::kDigest, "velo", "6b1d4602:09d5aa", "auth", nullptr},
      {"rfc 2617 example",
       "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       HttpAuth::kDigest, "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "auth,auth-int",
       "5ccc069c403ebaf9f0171e9517f40e41"},
      {"basic", "WWW-Authenticate: Basic realm=\"cam\"", HttpAuth::kBasic, "cam", "", "", nullptr},
      {"scheme and keys ignore case", "www-authenticate: DIGEST Realm=\"r\", NONCE=\"n\"", HttpAuth::kDigest, "r", "n",
       "", nullptr},
      {"unquoted values end at comma or space", "WWW-Authenticate: Digest realm=r1,nonce=n1 qop=auth",
       HttpAuth::kDigest, "r1", "n1", "auth", nullptr},
      {"only the first line is read", "WWW-Authenticate: Digest realm=\"a\"\r\nX-Other: nonce=\"b\"",
       HttpAuth::kDigest, "a", "", "", nullptr},
      {"unknown scheme keeps its parameters", "WWW-Authenticate: Negotiate realm=\"x\", nonce=\"y\"",
       HttpAuth::kOtherScheme, "x", "y", "", nullptr},
      {"unterminated quote runs to the line end", "WWW-Authenticate: Digest realm=\"open", HttpAuth::kDigest, "open",
       "", "", nullptr},
      {"empty opaque still counts as received", "WWW-Authenticate: Digest realm=\"a\", opaque=\"\"", HttpAuth::kDigest,
       "a", "", "", ""},
      {"an empty key matches nothing", "WWW-Authenticate: Digest realm=\"a\", =\"b\"", HttpAuth::kDigest, "a", "", "",
       nullptr},
  };
  for (const auto& c : cases) {
    HttpAuth auth;
    auth.ParseChallenge(c.header);
    EXPECT_EQ(auth.scheme(), c.scheme) << c.name;
    EXPECT_EQ(auth.Realm(), c.realm) << c.name;
    EXPECT_EQ(auth.Nonce(), c.nonce) << c.name;
    EXPECT_EQ(auth.Qop(), c.qop) << c.name;
    EXPECT_EQ(auth.HasOpaque(), c.opaque != nullptr) << c.name;
    if (c.opaque != nullptr) {
      EXPECT_EQ(auth.Opaque(), c.opaque) << c.name;
    }
  }
}

TEST(HttpAuthTest, MalformedHeadersLeaveNothingBroken) {
  for (const char* header : {"", "WWW-Authenticate", "WWW-Authenticate:", ": :  ", "x: \"\"\"===,,,", "a b=",
                             "WWW-Authenticate: Digest realm"}) {
    HttpAuth auth;
    auth.SetCredentials("u", "p");
    auth.ParseChallenge(header);
    EXPECT_FALSE(auth.BuildHeader("GET").empty()) << header;
  }
}

TEST(HttpAuthTest, BuildsHeaders) {
  struct Case {
    const char* name;
    const char* challenge;
    const char* user;
    const char* password;
    const char* method;
    const char* uri;
    const char* header;
  };
  const Case cases[] = {
      {"basic", "WWW-Authenticate: Basic realm=\"cam\"", "user", "pass", "GET", "/", "Authorization: Basic dXNlcjpwYXNz\r\n"},
      {"basic keeps the colon of an empty password", "WWW-Authenticate: Basic realm=\"cam\"", "user", "", "GET", "/",
       "Authorization: Basic dXNlcjo=\r\n"},
      {"no user, no header", "WWW-Authenticate: Basic realm=\"cam\"", "", "pass", "GET", "/", ""},
      // Without qop: the three-part response and no qop, nc or cnonce.
      {"digest without qop",
       "WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"0123456789abcdef\"", "admin", "secret",
       "DESCRIBE", "rtsp://127.0.0.1:8554/test",
       "Authorization: Digest username=\"admin\", realm=\"GStreamer RTSP Server\", nonce=\"0123456789abcdef\", "
       "uri=\"rtsp://127.0.0.1:8554/test\", response=\"fdc10202116484e391f88191a40337c5\"\r\n"},
      // RFC 2617 section 3.5: the offered list "auth,auth-int" is answered with
      // qop=auth, and the digest is taken over "auth" as the header says.
      {"rfc 2617 worked example",
       "WWW-Authenticate: Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "Mufasa", "Circle Of Life", "GET", "/dir/index.html",
       "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=\"00000001\", "
       "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n"},
      // Neither Basic nor Digest: answered with Digest from what it carried.
      {"unknown scheme", "WWW-Authenticate: Custom realm=\"velo\", nonce=\"n1\"", "u", "p", "OPTIONS", "/x",
       "Authorization: Digest username=\"u\", realm=\"velo\", nonce=\"n1\", uri=\"/x\", "
       "response=\"74d3023a3555023064179145fc2fc505\"\r\n"},
  };
  for (const auto& c : cases) {
    HttpAuth auth(RfcCnonce);
    auth.SetCredentials(c.user, c.password);
    auth.SetUri(c.uri);
    auth.ParseChallenge(c.challenge);
    EXPECT_EQ(auth.BuildHeader(c.method), c.header) << c.name;
  }
}

// Reads an Authorization: Digest line back the way a strict server does:
// comma-separated key=value pairs, values bare or quoted-strings with
// quoted-pairs. Anything else (a repeated key, a stray byte, text behind the
// CR LF) is no parse.
std::optional<std::map<std::string, std::string>> ParseDigestLine(const std::string& line) {
  const std::string prefix = "Authorization: Digest ";
  if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2) return std::nullopt;
  if (line.compare(line.size() - 2, 2, "\r\n") != 0) return std::nullopt;
  const std::string body = line.substr(prefix.size(), line.size() - prefix.size() - 2);
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t equals = body.find('=', pos);
    if (equals == std::string::npos) return std::nullopt;
    const std::string key = body.substr(pos, equals - pos);
    if (key.empty() || key.find_first_of(" \",\"\\") != std::string::npos) return std::nullopt;
    std::string value;
    pos = equals + 1;
    if (pos < body.size() && body[pos] == '"') {
      ++pos;
      while (pos < body.size() && body[pos] != '"') {
        if (body[pos] == '\\') ++pos;
        if (pos >= body.size()) return std::nullopt;
        value += body[pos++];
      }
      if (pos >= body.size()) return std::nullopt;
      ++pos;
    } else {
      const size_t end = std::min(body.find(',', pos), body.size());
      value = body.substr(pos, end - pos);
      pos = end;
    }
    if (value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    if (!fields.emplace(key, value).second) return std::nullopt;
    if (pos == body.size()) break;
    if (body.compare(pos, 2, ", ") != 0) return std::nullopt;
    pos += 2;
  }
  return fields;
}

// Hostile bytes in the user name, the URI or the camera's values cannot add
// fields: the line reads back as exactly the fields sent, and the response is
// the digest of the values as given, not as escaped.
TEST(HttpAuthTest, DigestValuesAreQuotedStrings) {
  struct Case {
    const char* name;
    std::string user;
    std::string uri;
    std::string challenge;
    // The challenge's values as the server means them.
    std::string realm;
    std::string nonce;
    std::string opaque;
  };
  const std::string plain = "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\", opaque=\"o1\"";
  const Case cases[] = {
      {"quote in the user name", "a\", response=\"forged", "/v", plain, "cam", "n1", "o1"},
      {"backslash in the user name", "dom\\user", "/v", plain, "cam", "n1", "o1"},
      {"trailing backslash in the user name", "user\\", "/v", plain, "cam", "n1", "o1"},
      {"comma in the user name", "a,b", "/v", plain, "cam", "n1", "o1"},
      {"quote and backslash in the uri", "u", "/v?a=\"\\\"", plain, "cam", "n1", "o1"},
      {"escaped quote in the camera's values", "u", "/v",
       "WWW-Authenticate: Digest realm=\"a\\\"b\", nonce=\"n\\\\1\", qop=\"auth\", opaque=\"o\\\", x=\"1\"",
       "a\"b", "n\\1", "o\", x="},
      {"control bytes the camera sent are dropped", "u", "/v",
       "WWW-Authenticate: Digest realm=\"c\x01" "a\x7f" "m\", nonce=\"n\x00" "1\", qop=auth, opaque=\"o1\""s,
       "cam", "n1", "o1"},
  };
  for (const auto& c : cases) {
    HttpAuth auth(RfcCnonce);
    auth.SetCredentials(c.user, "pw");
    auth.SetUri(c.uri);
    auth.ParseChallenge(c.challenge);
    const std::string header = auth.BuildHeader("GET");
    const auto fields = ParseDigestLine(header);
    ASSERT_TRUE(fields.has_value()) << c.name << ": " << header;
    const std::string ha1 = Md5Hex(c.user + ":" + c.realm + ":pw");
    const std::string ha2 = Md5Hex("GET:" + c.uri);
    const std::map<std::string, std::string> expected = {
        {"username", c.user},
        {"realm", c.realm},
        {"nonce", c.nonce},
        {"uri", c.uri},
        {"qop", "auth"},
        {"nc", "00000001"},
        {"cnonce", "0a4f113b"},
        {"response", Md5Hex(ha1 + ":" + c.nonce + ":00000001:0a4f113b:auth:" + ha2)},
        {"opaque", c.opaque},
    };
    EXPECT_EQ(*fields, expected) << c.name << ": " << header;
  }
}

// A line break or other control byte of ours cannot be carried in a
// quoted-string: no answer is sent rather than a split or altered one.
TEST(HttpAuthTest, ControlBytesInOurValuesGetNoDigestAnswer) {
  struct Case {
    const char* name;
    std::string user;
    std::string uri;
  };
  const Case cases[] = {
      {"CR LF in the user name", "a\r\nX-Injected: 1", "/v"},
      {"bare LF in the user name", "a\nb", "/v"},
      {"NUL in the user name", std::string("a\0b", 3), "/v"},
      {"CR LF in the uri", "u", "/v\r\nX-Injected: 1"},
  };
  for (const auto& c : cases) {
    HttpAuth auth(RfcCnonce);
    auth.SetCredentials(c.user, "pw");
    auth.SetUri(c.uri);
    auth.ParseChallenge("WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"");
    EXPECT_EQ(auth.BuildHeader("GET"), "") << c.name;
  }
}

TEST(HttpAuthTest, ClientNonceIsFreshAndHexadecimal) {
  HttpAuth auth;
  auth.SetCredentials("u", "p");
  auth.ParseChallenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"");
  auto cnonceOf = [](const std::string& header) {
    const size_t at = header.find("cnonce=\"");
    return at == std::string::npos ? std::string() : header.substr(at + 8, 8);
  };
  const std::string a = cnonceOf(auth.BuildHeader("GET"));
  const std::string b = cnonceOf(auth.BuildHeader("GET"));
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velo
