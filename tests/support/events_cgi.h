#pragma once
// lighttpd playing a camera's event streams from scripts the test writes
// (tests/peers/lighttpd-events-cgi.sh, the named peer "events-cgi"): /open/,
// /basic/ and /digest/ events.cgi?NAME play the script NAME, the last two for
// the user "viewer" with the password kPassword. The same is served over TLS
// on TlsPort() too, with a certificate from Authority().

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/named_peer.h"

namespace velo::test {

class EventsCgiServer {
 public:
  static constexpr const char* kUser = "viewer";
  static constexpr const char* kPassword = "s3cret pass";

  EventsCgiServer() : peer_(std::make_unique<NamedPeer>("events-cgi")) {}

  bool Ready() const { return peer_->Ready(); }
  const std::string& Problem() const { return peer_->Problem(); }
  uint16_t Port() const { return peer_->Port(); }
  uint16_t TlsPort() const { return peer_->Port("tls_good"); }
  // The certificate authority of the TLS port (for TrustAuthorities).
  std::filesystem::path Authority() const { return peer_->Path("ca"); }
  // Writes the script `name`, one line each (the forms the CGI reads). Lines
  // end in a bare line feed on every system: the CGI is a shell script.
  void Script(const std::string& name, const std::vector<std::string>& lines) const {
    std::ofstream out(peer_->Path() / "scripts" / name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\n";
  }
  // "http://127.0.0.1:PORT/AREA/events.cgi?NAME"
  std::string Url(const std::string& area, const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/" + area + "/events.cgi?" + name;
  }

 private:
  std::unique_ptr<NamedPeer> peer_;
};

}  // namespace velo::test
