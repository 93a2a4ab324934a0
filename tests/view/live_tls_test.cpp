// The live picture over TLS through a page in velo-host: MJPEG over HTTPS
// from lighttpd (Basic and Digest behind TLS) and RTSP over TLS from
// GStreamer's RTSP server (media interleaved in the TLS connection). The
// certificates come from a throw-away authority that velo-host trusts through
// SSL_CERT_FILE; a certificate for another name, or a self-signed one, is
// asked about (the test answers the question, or leaves it to the headless
// No) unless the page chose to accept it, and a refused camera never gets a
// plain-text request.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/test_tls.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

using test::Decode;
using test::Picture;

const char kNewControl[] = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n";

using Cert = test::TestCert;

// What one page run saw: the screenshot of the picture area and the output.
struct Seen {
  Picture picture;
  std::string output;
};

// The authority and certificates, made once for the whole program; velo-host
// (a child: it inherits the environment) trusts the authority.
class TlsCertificates : public testing::Environment {
 public:
  void SetUp() override {
    certificates_ = std::make_unique<test::TestCertificates>();
    if (certificates_->Ready()) certificates_->Trust();
  }
  void TearDown() override { certificates_.reset(); }
  static bool Ready() { return certificates_ != nullptr && certificates_->Ready(); }
  static const test::TestCertificates& Get() { return *certificates_; }

 private:
  static inline std::unique_ptr<test::TestCertificates> certificates_;
};

const testing::Environment* const kCertificates = testing::AddGlobalTestEnvironment(new TlsCertificates);

// Runs the page (its lines between making the control and the screenshot) and
// takes the picture area once it shows the picture or, when it `shows` none,
// once the attempt has ended; the output says the outcome and the boxes
// shown (answered ones too) then.
Seen RunAndShoot(const fs::path& folder, const std::string& lines, bool shows) {
  fs::create_directories(folder);
  const std::string shot = (folder / "live.png").string();
  const std::string page = std::string(kNewControl) + lines + test::PageWaitsForOutcome(shows) +
                           "print('outcome ' + cam.GetAttrStr('LINK_OUTCOME'));\n"
                           "print(host.messages());\n"
                           "host.screenshot('" + shot + "');\n"
                           "if (cam.Stop() !== 0) exit(3);\n"
                           "print('page done');\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, folder, {"--size", "640x480"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("page done"), std::string::npos) << run.output;
  return {Decode(shot, folder), run.output};
}

void ExpectOutcome(const Seen& seen, bool shows, int barLevel) {
  ASSERT_EQ(seen.picture.width, 640) << seen.output;
  test::ExpectHostArea(seen.picture, shows, barLevel);
}

// The page line that answers the question about an untrusted certificate
// ahead ("yes" or "no"); none leaves it to headless, where no one answers.
std::string AnswerLine(const char* answer) {
  return answer != nullptr ? std::string("host.answer('") + answer + "');\n" : std::string();
}

// A refused certificate: the log line, the outcome, and, unless the page
// accepted any certificate, the question that showed it.
void ExpectCertificateRefused(const Seen& seen, bool asked) {
  EXPECT_NE(seen.output.find("certificate refused"), std::string::npos) << seen.output;
  EXPECT_NE(seen.output.find("outcome certificate-refused"), std::string::npos) << seen.output;
  EXPECT_EQ(seen.output.find("SHA-256 fingerprint: ") != std::string::npos, asked) << seen.output;
}

// lighttpd streaming the colour bars from a CGI on a plain port and on one
// TLS port per certificate, open, behind Basic and behind Digest, for
// "viewer" with "s3cret pass".
class LiveHttpsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TlsCertificates::Ready() || !test::HaveProgram("ffmpeg")) return;
    dir_ = std::make_unique<test::TempDir>("velo-live-https");
    server_ = std::make_unique<test::TlsLighttpd>(
        TlsCertificates::Get(), "tests/peers/lighttpd-mjpeg-cgi.sh", dir_->path() / "server",
        std::vector<Cert>{Cert::kGood, Cert::kWrongName, Cert::kSelfSigned}, "viewer", "s3cret pass");
  }
  static void TearDownTestSuite() {
    server_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (server_ == nullptr || !server_->Ready()) {
      GTEST_SKIP() << "lighttpd with TLS could not be started (lighttpd-mod-openssl, openssl, ffmpeg installed?)";
    }
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<test::TlsLighttpd> server_;
};

TEST_F(LiveHttpsTest, TrustedCertificatesShowTheBarsOthersOnlyWhenThePageAcceptsThem) {
  struct Case {
    const char* name;
    const char* path;
    Cert cert;
    bool plainPort;  // the "HTTPS port" is the plain one: TLS must fail, not fall back
    bool acceptUntrusted;
    const char* answer;  // to the question about the certificate; null: headless, unanswered
    bool shows;
  };
  const Case cases[] = {
      {"basic", "/basic/stream.cgi", Cert::kGood, false, false, nullptr, true},
      {"digest", "/digest/stream.cgi", Cert::kGood, false, false, nullptr, true},
      {"wrong_name_refused", "/basic/stream.cgi", Cert::kWrongName, false, false, nullptr, false},
      {"wrong_name_accepted", "/digest/stream.cgi", Cert::kWrongName, false, true, nullptr, true},
      {"wrong_name_answered_yes", "/digest/stream.cgi", Cert::kWrongName, false, false, "yes", true},
      {"self_signed_refused", "/open/stream.cgi", Cert::kSelfSigned, false, false, nullptr, false},
      {"self_signed_answered_no", "/open/stream.cgi", Cert::kSelfSigned, false, false, "no", false},
      {"self_signed_answered_yes", "/basic/stream.cgi", Cert::kSelfSigned, false, false, "yes", true},
      {"self_signed_accepted", "/basic/stream.cgi", Cert::kSelfSigned, false, true, nullptr, true},
      {"plain_server_no_downgrade", "/open/stream.cgi", Cert::kGood, true, true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t httpsPort = c.plainPort ? server_->PlainPort() : server_->TlsPort(c.cert);
    const std::string lines = std::string("cam.SetAttrStr('USER', 'viewer');\n") +
                              "cam.SetAttrStr('PASS', 's3cret pass');\n"
                              "cam.SetAttrInt('EN_HTTPS', 1);\n"
                              "cam.SetAttrInt('HTTPSPORT', " + std::to_string(httpsPort) + ");\n" +
                              (c.acceptUntrusted ? "cam.SetAttrInt('TLS_ACCEPT_UNTRUSTED', 1);\n" : "") +
                              AnswerLine(c.answer) +
                              "if (cam.Play('http://127.0.0.1:" + std::to_string(server_->PlainPort()) + c.path +
                              "', 2) !== 0) exit(2);\n";
    const Seen seen = RunAndShoot(dir_->path() / c.name, lines, c.shows);
    ExpectOutcome(seen, c.shows, test::kFfmpegBarLevel);
    if (!c.shows && !c.plainPort) ExpectCertificateRefused(seen, true);
    if (c.answer != nullptr) {
      EXPECT_NE(seen.output.find("SHA-256 fingerprint: "), std::string::npos) << "the question was asked";
    }
  }
}

// One answer per camera and certificate for the whole process: a new
// connection to the camera (a stop and a play) is not asked about again, a
// camera elsewhere with another certificate is.
TEST_F(LiveHttpsTest, AnAcceptedCertificateIsNotAskedAboutAgainUntilTheProcessEnds) {
  const std::string plain = std::to_string(server_->PlainPort());
  const auto play = [&](Cert cert) {
    return "cam.SetAttrInt('HTTPSPORT', " + std::to_string(server_->TlsPort(cert)) + ");\n"
           "if (cam.Play('http://127.0.0.1:" + plain + "/open/stream.cgi', 2) !== 0) exit(2);\n" +
           test::PageWaitsForPicture();
  };
  const std::string questions =
      "function questions() { return host.messages().split('SHA-256 fingerprint: ').length - 1; }\n";
  const std::string page = std::string(kNewControl) + questions +
                           "cam.SetAttrInt('EN_HTTPS', 1);\n"
                           "host.answer('yes'); host.answer('yes');\n" + play(Cert::kSelfSigned) +
                           "assertEqual(questions(), 1, 'asked once');\n"
                           "cam.Stop();\n" + test::PageWaitsForEmptyArea() + play(Cert::kSelfSigned) +
                           "assertEqual(questions(), 1, 'not asked again');\n"
                           "cam.Stop();\n" + test::PageWaitsForEmptyArea() + play(Cert::kWrongName) +
                           "assertEqual(questions(), 2, 'another camera and certificate asked about');\n"
                           "cam.Stop();\n"
                           "print('page done');\n";
  const fs::path folder = dir_->path() / "asked_once";
  fs::create_directories(folder);
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, folder, {"--size", "640x480"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("page done"), std::string::npos) << run.output;
}

// Watching from the command line: over https:// a certificate no one can
// accept (headless) ends the run with its own line and exit status; one the
// system trusts plays until --timeout.
TEST_F(LiveHttpsTest, WatchingAnUntrustedCameraHeadlessEndsWithCertificateRefused) {
  struct Case {
    const char* name;
    Cert cert;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"self-signed", Cert::kSelfSigned, 8, ": the camera's certificate is not trusted and was not accepted"},
      {"for another name", Cert::kWrongName, 8, ": the camera's certificate is not trusted and was not accepted"},
      {"trusted", Cert::kGood, 124, "time-out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_->path() / (std::string("watch_") + std::to_string(static_cast<int>(c.cert)));
    fs::create_directories(folder);
    const std::string url = "https://127.0.0.1:" + std::to_string(server_->TlsPort(c.cert)) + "/open/stream.cgi";
    const test::HostRun run =
        test::RunHost({"--headless", "--timeout", "6", "--url", url}, VELO_BUILD_REGISTRY, folder, 30);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
  }
}

// GStreamer's RTSP server over TLS, one per certificate; H.264 over TCP, so
// the media comes inside the TLS connection (the RTSP one, or the tunnel's
// GET).
class LiveRtspsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!TlsCertificates::Ready() || !test::HaveRtspCamera()) return;
    dir_ = std::make_unique<test::TempDir>("velo-live-rtsps");
    for (const Cert cert : {Cert::kGood, Cert::kSelfSigned}) {
      test::RtspCamera::Options options;
      options.mounts = {"/h264=h264"};
      options.extra = {"--tls-cert", TlsCertificates::Get().Pem(cert).string(), "--tls-key",
                       TlsCertificates::Get().Key(cert).string()};
      auto camera = std::make_unique<test::RtspCamera>(dir_->path(), options);
      if (!camera->Ready()) {
        problem_ = camera->Problem();
        return;
      }
      cameras_[cert == Cert::kGood ? 0 : 1] = std::move(camera);
    }
  }
  static void TearDownTestSuite() {
    for (auto& camera : cameras_) camera.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (cameras_[1] == nullptr) GTEST_SKIP() << "the RTSP camera with TLS could not be started: " << problem_;
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<test::RtspCamera> cameras_[2];
  static inline std::string problem_;
};

TEST_F(LiveRtspsTest, InterleavedAndTunnelledOverTlsShowTheBarsUntrustedOnlyWhenAccepted) {
  struct Case {
    const char* name;
    Cert cert;
    int type;  // 12: RTP interleaved in the RTSP connection; 14: the HTTP tunnel
    bool streamingSsl;
    bool acceptUntrusted;
    const char* answer;  // to the question about the certificate; null: headless, unanswered
    bool shows;
  };
  const Case cases[] = {
      {"trusted", Cert::kGood, 12, true, false, nullptr, true},
      {"self_signed_refused", Cert::kSelfSigned, 12, true, false, nullptr, false},
      {"self_signed_answered_yes", Cert::kSelfSigned, 12, true, false, "yes", true},
      {"self_signed_accepted", Cert::kSelfSigned, 12, true, true, nullptr, true},
      {"tunnel_trusted", Cert::kGood, 14, true, false, nullptr, true},
      {"tunnel_self_signed_refused", Cert::kSelfSigned, 14, true, false, nullptr, false},
      // Without the switch the request goes out in plain text, which a TLS
      // server cannot take: no picture, and no TLS on its own either.
      {"switch_off", Cert::kGood, 12, false, true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::RtspCamera& camera = *cameras_[c.cert == Cert::kGood ? 0 : 1];
    const std::string lines = std::string(c.streamingSsl ? "cam.SetAttrInt('EN_STREAMING_SSL', 1);\n" : "") +
                              (c.acceptUntrusted ? "cam.SetAttrInt('TLS_ACCEPT_UNTRUSTED', 1);\n" : "") +
                              AnswerLine(c.answer) +
                              "if (cam.Play('" + camera.Url("/h264") + "', " + std::to_string(c.type) +
                              ") !== 0) exit(2);\n";
    const Seen seen = RunAndShoot(dir_->path() / c.name, lines, c.shows);
    ExpectOutcome(seen, c.shows, test::kGstreamerBarLevel);
    if (!c.shows && c.streamingSsl) ExpectCertificateRefused(seen, true);
  }
}

}  // namespace
}  // namespace velo
