#pragma once
// lighttpd playing a camera's event streams from scripts the test writes
// (tests/peers/lighttpd-events-cgi.sh): /open/, /basic/ and /digest/
// events.cgi?NAME play the script NAME, the last two for the user "viewer"
// with the password kPassword. Given certificates, the same is served over
// TLS on TlsPort() too, with the authority's good certificate.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_tls.h"

namespace velo::test {

class EventsCgiServer {
 public:
  static constexpr const char* kUser = "viewer";
  static constexpr const char* kPassword = "s3cret pass";

  // Starts lighttpd (a few ports are tried); Ready() tells whether it runs.
  explicit EventsCgiServer(const TestCertificates* tls = nullptr) {
    if (!std::filesystem::exists("/usr/sbin/lighttpd") && !HaveProgram("lighttpd")) return;
    dir_ = std::make_unique<TempDir>("velo-events-cgi");
    for (int attempt = 0; attempt < 3 && server_ == nullptr; ++attempt) {
      port_ = FreeTcpPort();
      if (tls != nullptr) {
        tlsPort_ = FreeTcpPort();
        tls->WriteLighttpdTls(dir_->path(), {{TestCert::kGood, tlsPort_}});
      }
      auto server = std::make_unique<ChildProcess>(
          std::vector<std::string>{"bash", SourcePath("tests/peers/lighttpd-events-cgi.sh").string(),
                                   dir_->path().string(), std::to_string(port_), kUser, kPassword},
          dir_->path() / "lighttpd.out");
      if (WaitForTcpPort(port_, 10000) && (tls == nullptr || WaitForTcpPort(tlsPort_, 2000))) {
        server_ = std::move(server);
      }
    }
  }

  bool Ready() const { return server_ != nullptr; }
  uint16_t Port() const { return port_; }
  uint16_t TlsPort() const { return tlsPort_; }
  // Writes the script `name`, one line each (the forms the CGI reads).
  void Script(const std::string& name, const std::vector<std::string>& lines) const {
    std::ofstream out(dir_->path() / "scripts" / name);
    for (const std::string& line : lines) out << line << "\n";
  }
  // "http://127.0.0.1:PORT/AREA/events.cgi?NAME"
  std::string Url(const std::string& area, const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + area + "/events.cgi?" + name;
  }

 private:
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ChildProcess> server_;
  uint16_t port_ = 0;
  uint16_t tlsPort_ = 0;
};

}  // namespace velo::test
