#pragma once
// A client's stream socket together with its event object: the RTSP
// transport workers' and the HTTP exchange's. Waiting for room to send
// consumes the event's report; the other bits seen then (a read, the close,
// which is reported only once) are carried over to the worker's next Take, so
// that nothing is lost.
//
// Threads: owned by one worker and used on that worker's thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "net/socket_endpoint.h"
#include "platform/net.h"

namespace velo {

class WatchedSocket {
 public:
  WatchedSocket() = default;
  ~WatchedSocket() { Close(); }
  WatchedSocket(const WatchedSocket&) = delete;
  WatchedSocket& operator=(const WatchedSocket&) = delete;

  // How the camera's address is found: the first address of any family the
  // name resolves to (the RTSP client), or IPv4 only, a dotted address taken
  // as it is (the HTTP clients, SocketEndpoint::ConnectByName).
  enum class Lookup { kAnyFamily, kIpv4 };

  // A TCP socket to host:port, selected for `mask`, its connect started (the
  // outcome comes as kFdConnect), with TLS over it when `tls` is given.
  // False on any failure.
  bool OpenStream(const std::string& host, uint16_t port, uint32_t mask,
                  const std::optional<TlsOptions>& tls = std::nullopt, Lookup lookup = Lookup::kAnyFamily);
  // Selects the (already created) endpoint's events.
  bool Select(uint32_t mask) { return endpoint_.Select(event_, mask) == 0; }

  // The events since the last Take, those carried over included.
  platform::NetworkEvents Take();
  // Keeps events seen elsewhere for the next Take.
  void Carry(const platform::NetworkEvents& events);

  // Shuts a connected stream down in both directions and closes the socket.
  void Close();

  SocketEndpoint& Endpoint() { return endpoint_; }
  const SocketEndpoint& Endpoint() const { return endpoint_; }
  platform::SocketEvent& Event() { return event_; }

 private:
  platform::SocketEvent event_;  // declared first: the endpoint's selection ends before it goes
  SocketEndpoint endpoint_;
  platform::NetworkEvents carried_;
};

// Sets the receive buffer of a socket that takes a video stream.
void SetVideoReceiveBuffer(const SocketEndpoint& socket);

}  // namespace velo
