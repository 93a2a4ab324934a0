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
  return "";
}

}  // namespace

TestCertificates::TestCertificates() {
  if (!HaveProgram("openssl")) return;
  dir_ = std::make_unique<TempDir>("velo-tls-certs");
  const std::string command =
      "bash '" + SourcePath("tests/peers/tls-certs.sh").string() + "' '" + dir_->path().string() + "'";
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

}  // namespace velo::test
