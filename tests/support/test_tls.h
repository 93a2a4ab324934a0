#pragma once
// Certificates for TLS tests: a throw-away authority and server certificates
// made by tests/peers/tls-certs.sh in a temp folder, the lighttpd lines that
// serve them, and trust in the authority for this process and its children
// (OpenSSL's default store honours SSL_CERT_FILE; nothing is installed).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace velo::test {

enum class TestCert {
  kGood,        // from the authority, for 127.0.0.1 and localhost
  kWrongName,   // from the authority, for another host only
  kSelfSigned,  // for 127.0.0.1 and localhost, signed by itself
};

class TestCertificates {
 public:
  // Makes the certificates (openssl must be installed); Ready() tells.
  TestCertificates();
  // Ends the trust if Trust() gave it.
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool Ready() const { return ready_; }
  std::filesystem::path Pem(TestCert cert) const;
  std::filesystem::path Key(TestCert cert) const;
  // Sets SSL_CERT_FILE to the authority, for this process and the children
  // it starts from now on.
  void Trust();
  // Writes `dir`/tls.conf, which tests/peers/lighttpd-auth.sh includes: one
  // TLS socket on 127.0.0.1 per (certificate, port).
  void WriteLighttpdTls(const std::filesystem::path& dir,
                        const std::vector<std::pair<TestCert, uint16_t>>& sockets) const;

 private:
  std::unique_ptr<TempDir> dir_;
  bool ready_ = false;
  bool trusted_ = false;
};

// lighttpd started by `script` (tests/peers/lighttpd-auth.sh or a script
// that ends in it) as `script DIR PORT USER PASSWORD`, on a free plain port
// with one TLS socket per certificate in `certs` on free ports beside it; a
// few port choices are tried.
class TlsLighttpd {
 public:
  TlsLighttpd(const TestCertificates& certificates, const std::string& script, const std::filesystem::path& dir,
              const std::vector<TestCert>& certs, const std::string& user, const std::string& password);

  bool Ready() const { return process_ != nullptr; }
  uint16_t PlainPort() const { return plainPort_; }
  uint16_t TlsPort(TestCert cert) const { return tlsPorts_[static_cast<size_t>(cert)]; }

 private:
  std::unique_ptr<ChildProcess> process_;
  uint16_t plainPort_ = 0;
  std::array<uint16_t, 3> tlsPorts_{};
};

}  // namespace velo::test
