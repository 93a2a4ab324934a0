// The command channel and the motion event stream over HTTPS against lighttpd
// with TLS sockets beside its plain port. The certificates come from a
// throw-away authority this process trusts (SSL_CERT_FILE); one for another
// name or a self-signed one is refused unless accepted, and a plain server
// given as the HTTPS port never gets a plain-text request.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/http/http_cmd_handler.h"
#include "net/http/motion_state.h"
#include "platform/clock.h"
#include "platform/repeat_collapser.h"
#include "tests/support/events_cgi.h"
#include "tests/support/process.h"

namespace velo {
namespace {

// Static pages (/digest/index.html "digest page") on one TLS port per
// certificate, and the event streams' own TLS port; this process trusts the
// authorities of both.
class HttpsPeerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    events_ = std::make_unique<test::EventsCgiServer>();
    pages_ = std::make_unique<test::NamedPeer>("lighttpd-tls-pages");
    if (events_->Ready() && pages_->Ready()) test::TrustAuthorities({events_->Authority(), pages_->Path("ca")});
  }
  static void TearDownTestSuite() {
    pages_.reset();
    events_.reset();
  }
  void SetUp() override {
    if (!events_->Ready()) GTEST_SKIP() << "lighttpd with TLS could not be started: " << events_->Problem();
    if (!pages_->Ready()) GTEST_SKIP() << "lighttpd with TLS could not be started: " << pages_->Problem();
  }
  // The pages' TLS port with the certificate `cert`: "good" (from the
  // authority, for 127.0.0.1), "wrongname" (from the authority, for another
  // host), "selfsigned".
  static uint16_t TlsPort(const std::string& cert) { return pages_->Port("tls_" + cert); }

  static inline std::unique_ptr<test::EventsCgiServer> events_;
  static inline std::unique_ptr<test::NamedPeer> pages_;
};

TEST_F(HttpsPeerTest, CommandChannelAnswersOverTrustedTlsOnly) {
  struct Case {
    const char* name;
    const char* cert;
    bool plainPort;  // the plain port as the HTTPS port: TLS fails, no fallback
    bool acceptUntrusted;
    int32_t status;
  };
  constexpr int32_t kTimedOut = IPCamera_Http_Cmd_Handler::kStatusTimedOut;
  const Case cases[] = {
      {"trusted", "good", false, false, 200},
      {"wrong_name_refused", "wrongname", false, false, kTimedOut},
      {"wrong_name_accepted", "wrongname", false, true, 200},
      {"self_signed_refused", "selfsigned", false, false, kTimedOut},
      {"self_signed_accepted", "selfsigned", false, true, 200},
      {"plain_server", "good", true, true, kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IPCamera_Http_Cmd_Handler channel;
    CommandRequest request{"127.0.0.1", 80, "/digest/index.html", test::EventsCgiServer::kUser,
                           test::EventsCgiServer::kPassword, 2000};
    request.UseTls(c.plainPort ? pages_->Port() : TlsPort(c.cert), c.acceptUntrusted);
    ASSERT_TRUE(channel.SendRequest(request));
    ASSERT_TRUE(test::WaitUntil([&] { return !channel.Busy(); }, 6000));
    EXPECT_EQ(channel.Status(), c.status);
    if (c.status == 200) {
      EXPECT_NE(channel.Response().find("digest page"), std::string::npos) << channel.Response();
    }
  }
}

TEST_F(HttpsPeerTest, MotionEventsStreamOverTlsBehindDigest) {
  events_->Script("tls", {"Enabled=1;Sensitivity=80;Level=45;", "Enabled=1;Sensitivity=70;Level=21;", "hold 10"});
  for (const bool plainPort : {false, true}) {
    SCOPED_TRACE(plainPort ? "plain server as the HTTPS port" : "TLS");
    ConnectionSettings settings;
    settings.SetHost("127.0.0.1");
    settings.httpPort = events_->Port();
    settings.useHttps = true;
    settings.httpsPort = plainPort ? events_->Port() : events_->TlsPort();
    settings.user = test::EventsCgiServer::kUser;
    settings.password = test::EventsCgiServer::kPassword;
    MotionState motion("127.0.0.1", "/digest/events.cgi?tls", settings);
    ASSERT_TRUE(motion.Start());
    std::vector<int32_t> levels;
    test::WaitUntil(
        [&] {
          const MotionState::Reading reading = motion.Take();
          levels.insert(levels.end(), reading.levels.begin(), reading.levels.end());
          return levels.size() >= 2;
        },
        plainPort ? 1500 : 8000);
    if (plainPort) {
      EXPECT_TRUE(levels.empty());
      EXPECT_NE(motion.Client().State(), EventStreamClient::ConnectionState::kStreaming);
    } else {
      ASSERT_GE(levels.size(), 2u);
      EXPECT_EQ(std::vector<int32_t>(levels.begin(), levels.begin() + 2), (std::vector<int32_t>{45, 21}));
      EXPECT_EQ(motion.Client().State(), EventStreamClient::ConnectionState::kStreaming);
    }
  }
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A refused certificate comes back on every retry of the event stream (twice
// a second, for as long as it runs) and on every request a page sends in a
// loop: its log line is written once, then once per interval with a count.
TEST_F(HttpsPeerTest, RefusedCertificatesAreLoggedCollapsed) {
  const uint16_t refusing = TlsPort("selfsigned");
  const uint32_t interval = platform::RepeatCollapser::kDefaultIntervalMs;

  ConnectionSettings settings;
  settings.SetHost("127.0.0.1");
  settings.useHttps = true;
  settings.httpsPort = refusing;
  MotionState motion("127.0.0.1", "/digest/events.cgi", settings);
  testing::internal::CaptureStderr();
  uint32_t started = platform::TickCount();
  ASSERT_TRUE(motion.Start());
  const bool retried = test::WaitUntil([&] { return motion.Client().Connections() >= 6; }, 15000);
  motion.Stop();
  uint32_t elapsed = platform::TickDiff(platform::TickCount(), started);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(retried) << err;
  EXPECT_GE(Count(err, "EventStreamClient"), 1u);
  EXPECT_LE(Count(err, "EventStreamClient"), 1u + elapsed / interval) << err;

  IPCamera_Http_Cmd_Handler channel;
  testing::internal::CaptureStderr();
  started = platform::TickCount();
  for (int i = 0; i < 6; ++i) {
    CommandRequest request{"127.0.0.1", 80, "/digest/index.html", "", "", 400};
    request.UseTls(refusing, false);
    ASSERT_TRUE(channel.SendRequest(request));
    ASSERT_TRUE(test::WaitUntil([&] { return !channel.Busy(); }, 6000));
  }
  elapsed = platform::TickDiff(platform::TickCount(), started);
  err = testing::internal::GetCapturedStderr();
  EXPECT_GE(Count(err, "http-cmd"), 1u);
  EXPECT_LE(Count(err, "http-cmd"), 1u + elapsed / interval) << err;
}

}  // namespace
}  // namespace velo
