// Basic and Digest answers built from a real server's challenges: lighttpd on
// loopback, started by the test.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <memory>
#include <vector>

#include "net/http/http_auth.h"
#include "tests/support/named_peer.h"
#include "tools/http_fetch.h"

namespace velo {
namespace {

class LighttpdAuthTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::NamedPeer>("lighttpd-auth");
    port_ = server_->Port();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->Ready()) GTEST_SKIP() << "lighttpd could not be started: " << server_->Problem();
  }

  static tools::FetchResult Get(const std::string& path, const std::string& user, const std::string& password) {
    tools::FetchRequest request;
    request.port = port_;
    request.path = path;
    request.user = user;
    request.password = password;
    return tools::FetchWithAuth(request);
  }

  static inline std::unique_ptr<test::NamedPeer> server_;
  static inline uint16_t port_ = 0;
};

TEST_F(LighttpdAuthTest, ChallengesAreParsedFromTheRealServer) {
  const auto basic = Get("/basic/", "", "");
  ASSERT_EQ(basic.status, 401) << basic.head;
  HttpAuth basicAuth;
  basicAuth.ParseChallenge(tools::FindHeaderLine(basic.head, "WWW-Authenticate"));
  EXPECT_EQ(basicAuth.scheme(), HttpAuth::kBasic);
  EXPECT_EQ(basicAuth.Realm(), "velo");

  const auto digest = Get("/digest/", "", "");
  ASSERT_EQ(digest.status, 401) << digest.head;
  HttpAuth digestAuth;
  digestAuth.ParseChallenge(tools::FindHeaderLine(digest.head, "WWW-Authenticate"));
  EXPECT_EQ(digestAuth.scheme(), HttpAuth::kDigest);
  EXPECT_EQ(digestAuth.Realm(), "velo");
  EXPECT_EQ(digestAuth.Qop(), "auth");
  EXPECT_NE(digestAuth.Nonce().find(':'), std::string::npos) << "lighttpd's nonce holds a colon";
}

TEST_F(LighttpdAuthTest, RightCredentialsAreAcceptedWrongOnesRefused) {
  struct Case {
    const char* path;
    const char* password;
    int status;
    const char* body;
    const char* scheme;
  };
  const Case cases[] = {
      {"/basic/", "s3cret pass", 200, "basic page\n", "Authorization: Basic "},
      {"/digest/", "s3cret pass", 200, "digest page\n", "Authorization: Digest "},
      {"/sha256/", "s3cret pass", 200, "sha256 page\n", "Authorization: Digest "},
      {"/both/", "s3cret pass", 200, "both page\n", "Authorization: Digest "},
      {"/basic/", "wrong", 401, nullptr, "Authorization: Basic "},
      {"/digest/", "wrong", 401, nullptr, "Authorization: Digest "},
      {"/both/", "wrong", 401, nullptr, "Authorization: Digest "},
      {"/digest/", "", 401, nullptr, "Authorization: Digest "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " with '" + c.password + "'");
    const auto result = Get(c.path, "viewer", c.password);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.status, c.status) << result.head;
    EXPECT_EQ(result.sentAuthorization.rfind(c.scheme, 0), 0u) << result.sentAuthorization;
    if (c.body != nullptr) {
      EXPECT_EQ(result.body, c.body);
    }
  }
  // An open page needs no answer at all.
  const auto open = Get("/", "viewer", "s3cret pass");
  EXPECT_EQ(open.status, 200);
  EXPECT_TRUE(open.sentAuthorization.empty());
}

// lighttpd offers SHA-256 and MD5 as two challenges: the answer uses SHA-256,
// and lighttpd, which checks it against the password, takes it. Offered only
// one of them, that one is used.
TEST_F(LighttpdAuthTest, StrongestOfferedDigestIsAnswered) {
  const struct {
    const char* path;
    size_t challenges;
    const char* algorithm;
  } cases[] = {
      {"/both/", 2, "algorithm=SHA-256,"},
      {"/sha256/", 1, "algorithm=SHA-256,"},
      {"/digest/", 1, "algorithm=MD5,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto offer = Get(c.path, "", "");
    ASSERT_EQ(offer.status, 401) << offer.head;
    size_t lines = 0;
    for (size_t at = offer.head.find("WWW-Authenticate:"); at != std::string::npos;
         at = offer.head.find("WWW-Authenticate:", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.challenges) << offer.head;
    const auto answer = Get(c.path, "viewer", "s3cret pass");
    EXPECT_EQ(answer.status, 200) << answer.head;
    EXPECT_NE(answer.sentAuthorization.find(c.algorithm), std::string::npos) << answer.sentAuthorization;
    EXPECT_NE(answer.sentAuthorization.find("nc=00000001,"), std::string::npos) << "nc unquoted";
  }
}

// lighttpd calls a nonce older than its lifetime stale (it reads the time from
// the nonce's first field): the answer on such a nonce is refused with
// stale=true, and the request goes through again with the new nonce, without
// counting as a wrong password. With a wrong password the stale retry gets an
// honest 401.
TEST_F(LighttpdAuthTest, StaleNonceIsAnsweredAgainWithTheNewOne) {
  char aged[32];
  std::snprintf(aged, sizeof aged, "%llx", static_cast<unsigned long long>(std::time(nullptr) - 3600));
  const struct {
    const char* password;
    int status;
  } cases[] = {{"s3cret pass", 200}, {"wrong", 401}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    HttpAuth auth;
    auth.SetCredentials("viewer", c.password);
    auth.SetUri("/both/");
    auth.ParseChallenges(std::vector<std::string>{"Digest realm=\"velo\", algorithm=SHA-256, qop=\"auth\", nonce=\"" +
                                                  std::string(aged) + ":0123456789abcdef\""});
    tools::FetchRequest request;
    request.port = port_;
    request.path = "/both/";
    const auto first = tools::Fetch(request, auth.BuildHeader("GET"));
    ASSERT_EQ(first.status, 401) << first.head;
    EXPECT_NE(first.head.find("stale=true"), std::string::npos) << first.head;
    ASSERT_TRUE(auth.TakeStaleChallenge(tools::ChallengesOf(first)));
    const auto again = tools::Fetch(request, auth.BuildHeader("GET"));
    EXPECT_EQ(again.status, c.status) << again.head;
    if (c.status == 401) {
      EXPECT_EQ(again.head.find("stale=true"), std::string::npos) << again.head;
    }
  }
}

}  // namespace
}  // namespace velo
