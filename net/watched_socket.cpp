/*
 * Keeps a client stream socket with its event object. OpenStream creates the socket, adds TLS when
 * asked, selects the events and then starts the connect, in that order. Take merges a fresh
 * enumeration with what Carry kept from reports used up elsewhere, so each bit and its error reach
 * the worker once.
 */
#include "net/watched_socket.h"

namespace velo {

namespace {

// Room for a burst of a key frame at a few Mbit/s between two wake-ups.
constexpr int kVideoReceiveBuffer = 0x80000;

}  // namespace

bool WatchedSocket::OpenStream(const std::string& host, uint16_t port, uint32_t mask,
                               const std::optional<TlsOptions>& tls, Lookup lookup) {
  // Leftovers from an earlier connection must not show up as this one's connect or close.
  carried_ = {};
  endpoint_.SetAddress(host, port);
  if (endpoint_.Create(lookup == Lookup::kIpv4 ? AF_INET : 0, SOCK_STREAM, 0) != 0) return false;
  if (tls && endpoint_.StartTls(*tls) != 0) return false;
  if (!Select(mask)) return false;
  return (lookup == Lookup::kIpv4 ? endpoint_.ConnectByName(host, port) : endpoint_.Connect()) == 0;
}

platform::NetworkEvents WatchedSocket::Take() {
  platform::NetworkEvents events = event_.Enumerate();
  if (carried_.events != 0) {
    // A fresh report of the same bit wins, because its error number is the newer one.
    if (carried_.Has(platform::kFdConnect) && !events.Has(platform::kFdConnect)) {
      events.connectError = carried_.connectError;
    }
    if (carried_.Has(platform::kFdClose) && !events.Has(platform::kFdClose)) events.closeError = carried_.closeError;
    events.events |= carried_.events;
    carried_ = {};
  }
  return events;
}

void WatchedSocket::Carry(const platform::NetworkEvents& events) {
  // A second Carry of the same bit before a Take replaces the error kept earlier.
  if (events.Has(platform::kFdConnect)) carried_.connectError = events.connectError;
  if (events.Has(platform::kFdClose)) carried_.closeError = events.closeError;
  carried_.events |= events.events;
}

void WatchedSocket::Close() {
  if (endpoint_.IsOpen()) endpoint_.Shutdown();
  endpoint_.Close();
  carried_ = {};
}

void SetVideoReceiveBuffer(const SocketEndpoint& socket) {
  platform::SetSocketOption(socket.Handle(), SOL_SOCKET, SO_RCVBUF, kVideoReceiveBuffer);
}

}  // namespace velo
