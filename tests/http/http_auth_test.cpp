#include "net/http/http_auth.h"

#include <gtest/gtest.h>

namespace velo {
namespace {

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
