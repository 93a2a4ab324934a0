#pragma once
// A CGI request as its callers hand it to the command channel, and the
// sending side as a caller sees it (so that callers can be driven by a
// recording fake in tests). Plain values; no I/O.

#include <cstdint>
#include <string>

namespace velo {

// What a caller hands over: one GET to one target.
struct CommandRequest {
  std::string host;
  uint16_t port = 80;
  std::string path;
  std::string user;
  std::string password;
  int32_t budgetMs = 0;
  // HTTPS: TLS to `port`, the certificate checked unless the page accepts
  // an untrusted one.
  bool tls = false;
  bool tlsAcceptUntrusted = false;

  // The page switched HTTPS on: the request goes to its HTTPS port over TLS.
  void UseTls(uint16_t httpsPort, bool acceptUntrusted) {
    port = httpsPort;
    tls = true;
    tlsAcceptUntrusted = acceptUntrusted;
  }
  bool SameTarget(const CommandRequest& other) const {
    return host == other.host && port == other.port && user == other.user && password == other.password &&
           tls == other.tls && tlsAcceptUntrusted == other.tlsAcceptUntrusted;
  }
};

// The sending side as the PTZ command queue sees it, so that the queue can be
// driven by a recording fake in tests.
class HttpCommandSender {
 public:
  virtual ~HttpCommandSender() = default;
  // Queues the request (a waiting one is replaced). True when accepted.
  virtual bool SendRequest(const CommandRequest& request) = 0;
  // True while a request is waiting or in flight.
  virtual bool Busy() const = 0;
  // The last finished request's response text.
  virtual std::string Response() const = 0;
};

}  // namespace velo
