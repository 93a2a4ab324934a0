/*
 * Makes the test certificates by running tests/peers/tls-certs.sh in a fresh temp folder, points
 * SSL_CERT_FILE at its ca.pem on request, and writes lighttpd TLS socket lines for them.
 * TlsLighttpd then starts lighttpd on free ports with those lines and keeps it only once every
 * port accepts connections.
 */
#include "tests/support/test_tls.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace velo::test {

namespace {

const char* Stem(TestCert cert) {
  switch (cert) {
    case TestCert::kGood:
      return "good";
    case TestCert::kWrongName:
      return "wrongname";
    case TestCert::kSelfSigned:
      return "selfsigned";
  }
  // Reached only for a value outside the enum, which gives names like ".pem".
  return "";
}

}  // namespace

TestCertificates::TestCertificates() {
  // Without openssl, dir_ stays null and ready_ stays false.
  if (!HaveProgram("openssl")) return;
  dir_ = std::make_unique<TempDir>("velo-tls-certs");
  const std::string command =
      "bash '" + SourcePath("tests/peers/tls-certs.sh").string() + "' '" + dir_->path().string() + "'";
  // Ready only when the script exits with 0.
  ready_ = std::system(command.c_str()) == 0;
}

TestCertificates::~TestCertificates() {
  if (trusted_) ::unsetenv("SSL_CERT_FILE");
}

std::filesystem::path TestCertificates::Pem(TestCert cert) const {
  return dir_->path() / (std::string(Stem(cert)) + ".pem");
}

std::filesystem::path TestCertificates::Key(TestCert cert) const {
  return dir_->path() / (std::string(Stem(cert)) + ".key");
}

void TestCertificates::Trust() {
  ::setenv("SSL_CERT_FILE", (dir_->path() / "ca.pem").c_str(), 1);
  trusted_ = true;
}

void TestCertificates::WriteLighttpdTls(const std::filesystem::path& dir,
                                        const std::vector<std::pair<TestCert, uint16_t>>& sockets) const {
  std::filesystem::create_directories(dir);
  std::ofstream conf(dir / "tls.conf");
  conf << "server.modules += (\"mod_openssl\")\n";
  for (const auto& [cert, port] : sockets) {
    conf << "$SERVER[\"socket\"] == \"127.0.0.1:" << port << "\" { ssl.engine = \"enable\" ssl.pemfile = \""
         << Pem(cert).string() << "\" ssl.privkey = \"" << Key(cert).string() << "\" }\n";
  }
}

TlsLighttpd::TlsLighttpd(const TestCertificates& certificates, const std::string& script,
                         const std::filesystem::path& dir, const std::vector<TestCert>& certs,
                         const std::string& user, const std::string& password) {
  if (!certificates.Ready()) return;
  if (!std::filesystem::exists("/usr/sbin/lighttpd") && !HaveProgram("lighttpd")) return;
  // Each round picks fresh ports and stops once a round's server has answered on all of them.
  for (int attempt = 0; attempt < 3 && process_ == nullptr; ++attempt) {
    plainPort_ = FreeTcpPort();
    std::vector<std::pair<TestCert, uint16_t>> sockets;
    for (const TestCert cert : certs) {
      // Indexed by the enum's value, so each certificate has one slot among three.
      tlsPorts_[static_cast<size_t>(cert)] = FreeTcpPort();
      sockets.emplace_back(cert, TlsPort(cert));
    }
    certificates.WriteLighttpdTls(dir, sockets);
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"bash", SourcePath(script).string(), dir.string(), std::to_string(plainPort_), user,
                                 password},
        dir / "lighttpd.out");
    bool up = WaitForTcpPort(plainPort_, 10000);
    // The plain port gets 10 s and each TLS port 2 s more; once one fails, the rest are not waited
    // for.
    for (const auto& socket : sockets) up = up && WaitForTcpPort(socket.second, 2000);
    if (up) process_ = std::move(process);
  }
}

}  // namespace velo::test
