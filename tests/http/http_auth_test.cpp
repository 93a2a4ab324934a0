/*
 * Tests HttpAuth, which reads WWW-Authenticate challenges and builds the Authorization line that
 * answers them with Basic or Digest. Most tests set credentials and a URI, parse one or several
 * challenges, then call BuildHeader with the method. A fixed client nonce, given to the
 * constructor or through SetClientNonceSource, makes Digest responses comparable with RFC worked
 * examples. A strict reader of Digest lines checks that hostile bytes cannot add fields. Further
 * tests cover control bytes, fresh client nonces, the choice among offers, SHA-256, -sess and
 * userhash answers, the nonce count and bounded stale retries.
 */
#include "net/http/http_auth.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/limits.h"
#include "net/http/md5.h"

namespace velo {
namespace {

using namespace std::string_literals;

// The client nonce of RFC 2617's worked example, so that its answer can be checked.
uint32_t RfcCnonce() { return 0x0a4f113b; }

// A null opaque means none was received, which HasOpaque tells apart from an empty one that was
// received; other absent values read as "".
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
  // In these cases an unquoted value ends at a comma or space, and an unterminated quote runs to
  // the line end. Only the first line is read, and an unknown scheme still keeps its realm and
  // nonce as kOtherScheme.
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

// With credentials set, each of these broken headers must still leave BuildHeader returning a
// line.
TEST(HttpAuthTest, MalformedHeadersLeaveNothingBroken) {
  for (const char* header : {"", "WWW-Authenticate", "WWW-Authenticate:", ": :  ", "x: \"\"\"===,,,", "a b=",
                             "WWW-Authenticate: Digest realm"}) {
    HttpAuth auth;
    auth.SetCredentials("u", "p");
    auth.ParseChallenge(header);
    EXPECT_FALSE(auth.BuildHeader("GET").empty()) << header;
  }
}

// Each case builds a fresh HttpAuth with the fixed client nonce, so the whole expected line,
// digest included, can be compared as text.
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
  // Basic keeps the colon of an empty password and gives no line without a user.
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
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=auth, nc=00000001, "
       "cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n"},
      // Neither Basic nor Digest: answered with Digest from what it carried.
      {"unknown scheme", "WWW-Authenticate: Custom realm=\"velo\", nonce=\"n1\"", "u", "p", "OPTIONS", "/x",
       "Authorization: Digest username=\"u\", realm=\"velo\", nonce=\"n1\", uri=\"/x\", "
       "response=\"74d3023a3555023064179145fc2fc505\"\r\n"},
  };
  for (const auto& c : cases) {
    // RfcCnonce fixes the client nonce, which printed as eight hex digits is the "0a4f113b" in the
    // worked example's line.
    HttpAuth auth(RfcCnonce);
    auth.SetCredentials(c.user, c.password);
    // The URI is set beforehand because BuildHeader takes only the method; it appears both in the
    // uri field and in the digest.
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
  // The line must start with the prefix and leave room for the closing CR LF. That CR LF must end
  // it and is cut off together with the prefix.
  if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2) return std::nullopt;
  if (line.compare(line.size() - 2, 2, "\r\n") != 0) return std::nullopt;
  const std::string body = line.substr(prefix.size(), line.size() - prefix.size() - 2);
  std::map<std::string, std::string> fields;
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t equals = body.find('=', pos);
    if (equals == std::string::npos) return std::nullopt;
    const std::string key = body.substr(pos, equals - pos);
    // A key may not be empty nor hold a space, quote, comma or backslash.
    if (key.empty() || key.find_first_of(" \",\"\\") != std::string::npos) return std::nullopt;
    std::string value;
    pos = equals + 1;
    if (pos < body.size() && body[pos] == '"') {
      ++pos;
      while (pos < body.size() && body[pos] != '"') {
        // A backslash takes the next byte as it is; a backslash as the last byte, or a missing
        // closing quote, is no parse.
        if (body[pos] == '\\') ++pos;
        if (pos >= body.size()) return std::nullopt;
        value += body[pos++];
      }
      if (pos >= body.size()) return std::nullopt;
      ++pos;
    } else {
      // A bare value runs to the next comma or to the end of the body.
      const size_t end = std::min(body.find(',', pos), body.size());
      value = body.substr(pos, end - pos);
      pos = end;
    }
    // Even once unescaped, a value may not carry CR or LF.
    if (value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    // emplace fails on a key already present, so a repeated field is no parse.
    if (!fields.emplace(key, value).second) return std::nullopt;
    if (pos == body.size()) break;
    // Between fields only ", " is allowed, so any stray byte after a value fails here.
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
  // All but one case answer this challenge, whose qop brings qop, nc and cnonce into the line.
  const std::string plain = "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\", opaque=\"o1\"";
  // The camera's escapes are undone: in the opaque case the escaped quote keeps the string open to
  // the next bare quote, giving o", x=. The control-byte literal is split after \x01 and \x00 so
  // that the following "a" and "1", both hex digits, are not read into the escapes. The ""s suffix
  // keeps the NUL inside the std::string.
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
    // The expected response follows RFC 2617 with qop=auth, taken over the plain, unescaped
    // values. HA1 covers user, realm and password and HA2 covers method and URI. The response
    // covers HA1, nonce, nc, cnonce, qop and HA2.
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
    // Comparing whole maps checks both that every field is there and that no extra one was forged.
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
  // The NUL case builds its std::string with length 3, since a plain literal would end the text at
  // the NUL.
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
    // BuildHeader returns nothing instead of a line.
    EXPECT_EQ(auth.BuildHeader("GET"), "") << c.name;
  }
}

TEST(HttpAuthTest, ClientNonceIsFreshAndHexadecimal) {
  // No nonce source is given, so the client nonces come from HttpAuth's own default.
  HttpAuth auth;
  auth.SetCredentials("u", "p");
  auth.ParseChallenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"");
  auto cnonceOf = [](const std::string& header) {
    const size_t at = header.find("cnonce=\"");
    // at + 8 skips the eight characters of cnonce=", and the next eight are taken as the nonce.
    return at == std::string::npos ? std::string() : header.substr(at + 8, 8);
  };
  const std::string a = cnonceOf(auth.BuildHeader("GET"));
  const std::string b = cnonceOf(auth.BuildHeader("GET"));
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  // Two successive headers must carry different client nonces.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace velo

namespace velo {
namespace {

// Several offers, in several lines or one: the strongest answerable one wins.
TEST(HttpAuthTest, ChoosesTheStrongestChallenge) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    HttpAuth::Scheme scheme;
    const char* algorithm;  // as echoed
    const char* nonce;
  };
  // SHA-512-256 ranks above SHA-256, which ranks above MD5, and the plain form comes before the
  // -sess form of the same hash. A -sess form of a stronger hash still beats plain MD5, and Digest
  // beats Basic. Unknown schemes, token68 text and unknown algorithms are passed over, so Basic is
  // taken when no Digest offer can be answered. AlgorithmName keeps the offer's spelling and is ""
  // where none was named.
  const Case cases[] = {
      {"sha-256 line before md5", {"Digest realm=\"v\", algorithm=SHA-256, nonce=\"s\"", "Digest realm=\"v\", algorithm=MD5, nonce=\"m\""},
       HttpAuth::kDigest, "SHA-256", "s"},
      {"md5 line before sha-256", {"Digest realm=\"v\", algorithm=MD5, nonce=\"m\"", "Digest realm=\"v\", algorithm=SHA-256, nonce=\"s\""},
       HttpAuth::kDigest, "SHA-256", "s"},
      {"both in one line", {"Digest realm=\"v\", nonce=\"m\", Digest realm=\"v\", nonce=\"s\", algorithm=sha-256"},
       HttpAuth::kDigest, "sha-256", "s"},
      {"basic is not taken beside digest", {"Basic realm=\"v\"", "Digest realm=\"v\", nonce=\"d\""}, HttpAuth::kDigest, "", "d"},
      {"basic alone", {"Basic realm=\"v\""}, HttpAuth::kBasic, "", ""},
      {"unknown scheme and token68 skipped", {"Negotiate abc==, Bearer realm=\"x\", Digest realm=\"v\", nonce=\"d\""},
       HttpAuth::kDigest, "", "d"},
      {"unknown algorithm skipped for basic", {"Digest realm=\"v\", algorithm=SHA-1, nonce=\"x\"", "Basic realm=\"v\""},
       HttpAuth::kBasic, "", ""},
      {"plain before -sess", {"Digest realm=\"v\", algorithm=MD5-sess, nonce=\"a\", Digest realm=\"v\", nonce=\"b\""},
       HttpAuth::kDigest, "", "b"},
      {"-sess of a stronger hash", {"Digest realm=\"v\", nonce=\"a\"", "Digest realm=\"v\", algorithm=SHA-256-sess, nonce=\"b\""},
       HttpAuth::kDigest, "SHA-256-sess", "b"},
      {"sha-512/256 strongest", {"Digest realm=\"v\", algorithm=SHA-256, nonce=\"a\"", "Digest realm=\"v\", algorithm=SHA-512-256, nonce=\"b\""},
       HttpAuth::kDigest, "SHA-512-256", "b"},
      // Nothing answerable: the first offer's values, answered over MD5.
      {"only unknown algorithms", {"Digest realm=\"v\", algorithm=SHA-1, nonce=\"x\""}, HttpAuth::kDigest, "", "x"},
      {"parameters before any scheme are dropped", {"nonce=\"z\", Digest realm=\"v\""}, HttpAuth::kDigest, "", ""},
  };
  for (const auto& c : cases) {
    HttpAuth auth(RfcCnonce);
    // ParseChallenges takes header values without the "WWW-Authenticate:" name, one per received
    // line, and one line may hold several offers.
    auth.ParseChallenges(c.values);
    EXPECT_EQ(auth.scheme(), c.scheme) << c.name;
    EXPECT_EQ(auth.AlgorithmName(), c.algorithm) << c.name;
    EXPECT_EQ(auth.Nonce(), c.nonce) << c.name;
  }
}

// Known answers: RFC 7616 section 3.9.1 (its SHA-256 response as printed; its
// printed MD5 response has a known erratum, so the recomputed one is used),
// and, computed apart with Python's hashlib, userhash and a -sess variant.
TEST(HttpAuthTest, ModernDigestKnownAnswers) {
  const std::string rfcChallenge =
      "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=%s, "
      "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
  // Fills the algorithm in at the %s placeholder, so both RFC 7616 cases share one challenge text.
  auto rfc = [&](const char* algorithm) {
    std::string text = rfcChallenge;
    text.replace(text.find("%s"), 2, algorithm);
    return text;
  };
  // The expected line answers the offered "auth, auth-int" with qop=auth and repeats the algorithm
  // as given.
  auto rfcAnswer = [](const char* algorithm, const char* response) {
    return std::string("Authorization: Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
                       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", algorithm=") +
           algorithm +
           ", qop=auth, nc=00000001, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", response=\"" + response +
           "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"\r\n";
  };
  struct Case {
    const char* name;
    std::string challenge;
    const char* user;
    const char* password;
    const char* uri;
    const char* cnonce;
    std::string header;
  };
  const char* rfcCnonce = "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ";
  // In the userhash case the username field carries a 32-digit hex hash in place of the name, and
  // userhash=true is echoed at the end.
  const Case cases[] = {
      {"rfc 7616 sha-256", rfc("SHA-256"), "Mufasa", "Circle of Life", "/dir/index.html", rfcCnonce,
       rfcAnswer("SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1")},
      {"rfc 7616 md5", rfc("MD5"), "Mufasa", "Circle of Life", "/dir/index.html", rfcCnonce,
       rfcAnswer("MD5", "8ca523f5e9506fed4657c9700eebdbec")},
      {"md5 with userhash", "Digest realm=\"velo\", nonce=\"n1\", qop=\"auth\", userhash=true", "viewer", "s3cret pass",
       "/x", "0a4f113b",
       "Authorization: Digest username=\"b46a0e981fc926cd9ef42051555ea36a\", realm=\"velo\", nonce=\"n1\", uri=\"/x\", "
       "qop=auth, nc=00000001, cnonce=\"0a4f113b\", response=\"691d4b0df0083c7a199021dd56f6a8e9\", userhash=true\r\n"},
      {"sha-256-sess", "Digest realm=\"velo\", nonce=\"n1\", qop=auth, algorithm=SHA-256-sess", "viewer", "s3cret pass",
       "/x", "0a4f113b",
       "Authorization: Digest username=\"viewer\", realm=\"velo\", nonce=\"n1\", uri=\"/x\", algorithm=SHA-256-sess, "
       "qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
       "response=\"eff8d005caf42d975ee5c0c987a79af36d7ac2094fdd78562dfe1b7f5d543d89\"\r\n"},
  };
  for (const auto& c : cases) {
    HttpAuth auth;
    // The RFC's client nonce is not hexadecimal, so it is given as a string through
    // SetClientNonceSource; the lambda holds c by reference, which lives for the loop body.
    auth.SetClientNonceSource([&c] { return std::string(c.cnonce); });
    auth.SetCredentials(c.user, c.password);
    auth.SetUri(c.uri);
    auth.ParseChallenges(std::vector<std::string>{c.challenge});
    EXPECT_EQ(auth.BuildHeader("GET"), c.header) << c.name;
  }
}

// Returns the text after " key=" up to the next comma or CR, quotes included, so a nonce reads
// "\"m\"" while nc reads bare. For "nc" the start is the match plus 4, past the space, the two
// letters and "=". An absent field gives "".
std::string FieldOf(const std::string& header, const std::string& key) {
  const size_t at = header.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  return header.substr(from, header.find_first_of(",\r", from) - from);
}

// nc counts the answers per nonce, in hexadecimal, and starts again with a
// new nonce.
TEST(HttpAuthTest, NonceCountCountsPerNonce) {
  HttpAuth auth;
  auth.SetCredentials("u", "p");
  auth.ParseChallenge("WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"");
  // The tenth answer is 0000000a, so the count is written in hexadecimal.
  for (const char* expected : {"00000001", "00000002", "00000003", "00000004", "00000005", "00000006", "00000007",
                               "00000008", "00000009", "0000000a"}) {
    EXPECT_EQ(FieldOf(auth.BuildHeader("GET"), "nc"), expected);
  }
  const std::vector<std::string> same = {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\", stale=true"};
  // A stale challenge with the same nonce keeps the count going, while one with a new nonce starts
  // again at 00000001; stale=TRUE is taken like stale=true.
  ASSERT_TRUE(auth.TakeStaleChallenge(same));
  EXPECT_EQ(FieldOf(auth.BuildHeader("GET"), "nc"), "0000000b") << "the same nonce counts on";
  ASSERT_TRUE(auth.TakeStaleChallenge(std::vector<std::string>{"Digest realm=\"r\", nonce=\"m\", qop=auth, stale=TRUE"}));
  EXPECT_EQ(FieldOf(auth.BuildHeader("GET"), "nc"), "00000001");
  EXPECT_EQ(FieldOf(auth.BuildHeader("GET"), "nonce"), "\"m\"");
}

// A refusal of our answer is a wrong password unless the camera calls the
// nonce stale; stale ones are taken a bounded number of times in a row.
TEST(HttpAuthTest, StaleNoncesAreRetriedWithinBound) {
  // Only a chosen challenge marked stale=true is taken; otherwise the nonce stays. In "stale on a
  // challenge not chosen" the SHA-256 offer wins, and it has no stale flag.
  const std::vector<std::string> stale = {"Digest realm=\"r\", nonce=\"new\", qop=\"auth\", stale=true"};
  const struct {
    const char* name;
    std::vector<std::string> reply;
    bool retried;
  } cases[] = {
      {"stale", stale, true},
      {"stale=false", {"Digest realm=\"r\", nonce=\"new\", stale=false"}, false},
      {"no stale", {"Digest realm=\"r\", nonce=\"new\""}, false},
      {"stale on a challenge not chosen", {"Digest realm=\"r\", nonce=\"a\", algorithm=SHA-256", "Digest nonce=\"b\", stale=true"}, false},
      {"no challenge", {}, false},
  };
  for (const auto& c : cases) {
    HttpAuth auth;
    // Each case starts from a Digest challenge with the nonce "old" and no qop.
    auth.ParseChallenges(std::vector<std::string>{"Digest realm=\"r\", nonce=\"old\""});
    EXPECT_EQ(auth.TakeStaleChallenge(c.reply), c.retried) << c.name;
    EXPECT_EQ(auth.Nonce(), c.retried ? "new" : "old") << c.name;
  }

  HttpAuth auth;
  auth.ParseChallenges(stale);
  // Exactly kMaxStaleNonceRetries stale challenges in a row are taken before the next one is
  // refused.
  for (int i = 0; i < limits::kMaxStaleNonceRetries; ++i) EXPECT_TRUE(auth.TakeStaleChallenge(stale)) << i;
  EXPECT_FALSE(auth.TakeStaleChallenge(stale)) << "a camera that calls every nonce stale is refused in the end";
  auth.Accepted();
  EXPECT_TRUE(auth.TakeStaleChallenge(stale)) << "an accepted answer starts the count again";
}

}  // namespace
}  // namespace velo
