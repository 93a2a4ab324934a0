// Basic and Digest answers built from a real server's challenges: lighttpd on
// loopback, started by the test.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "net/http/http_auth.h"
#include "tests/support/process.h"
#include "tools/http_fetch.h"

namespace velo {
namespace {

class LighttpdAuthTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists("/usr/sbin/lighttpd") && !test::HaveProgram("lighttpd")) return;
    dir_ = std::make_unique<test::TempDir>("velo-lighttpd");
    for (int attempt = 0; attempt < 3 && server_ == nullptr; ++attempt) {
      port_ = test::FreeTcpPort();
      auto server = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"bash", test::SourcePath("tests/peers/lighttpd-auth.sh").string(),
                                   dir_->path().string(), std::to_string(port_), "viewer", "s3cret pass"},
          dir_->path() / "lighttpd.out");
      if (test::WaitForTcpPort(port_, 5000)) server_ = std::move(server);
    }
  }
  static void TearDownTestSuite() {
    server_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "lighttpd could not be started (is it installed?)";
  }

  static tools::FetchResult Get(const std::string& path, const std::string& user, const std::string& password) {
    tools::FetchRequest request;
    request.port = port_;
    request.path = path;
    request.user = user;
    request.password = password;
    return tools::FetchWithAuth(request);
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<test::ChildProcess> server_;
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
      {"/basic/", "wrong", 401, nullptr, "Authorization: Basic "},
      {"/digest/", "wrong", 401, nullptr, "Authorization: Digest "},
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

}  // namespace
}  // namespace velo
