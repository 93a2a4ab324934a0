#pragma once
// One HTTP exchange over a watched socket: the socket side that every HTTP
// client of the system (the MJPEG stream, the command channel, the event
// streams, the talk-back upload) does the same way. It opens a TCP connection
// (IPv4, TLS over it when asked) selected for read, write, connect and close,
// with the connect started; sends what is pending as the socket takes it (the
// first write readiness says the connection is up, and what waits goes out
// then); hands whatever arrives to the client's reader; and when the peer
// closes, drains what it sent before within limits::kMaxDrainRounds reads,
// so that a peer that keeps the socket readable cannot hold a worker there.
// It carries the client's HttpAuthStep, the one rule for answering a 401.
//
// What the bytes mean, and what an outcome leads to (a reconnect, a retry
// after a pause, the end), is the client's.
//
// Threads: owned by one client and used on its worker thread only (the
// talk-back thread for the upload); the reader is called on that thread,
// inside Service.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "net/http/http_auth_step.h"
#include "net/socket_endpoint.h"
#include "net/watched_socket.h"
#include "platform/net.h"

namespace velo {

class HttpExchange {
 public:
  // Takes the bytes of one read; false when nothing more is to be read now
  // (the response it waited for is complete, or the bytes are unreadable).
  using Reader = std::function<bool(std::span<const uint8_t> bytes)>;

  // What one round of socket events came to.
  enum class Outcome {
    kOpen,           // nothing ended: wait for the next events
    kConnectFailed,  // the connect was refused or failed
    kSendFailed,     // a send failed (the connection is of no further use)
    kTlsFailed,      // the TLS handshake failed (a refused certificate among others)
    kStopped,        // the reader said it is done; the connection stays open
    kClosed,         // the peer closed; what it sent before went to the reader (unless it had stopped)
  };

  // `receiveChunk`: the bytes taken per read.
  HttpExchange(int32_t receiveChunk, Reader reader);
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // A new connection to host:port (a name or a dotted IPv4 address), over TLS
  // when `tls` is given; nothing is pending on it. False when the socket, its
  // selection or the connect could not even be started.
  bool Open(const std::string& host, uint16_t port, const std::optional<TlsOptions>& tls = std::nullopt);
  // Shuts the connection down and closes it; what was pending is dropped.
  void Close();
  bool IsOpen() const { return socket_.Endpoint().IsOpen(); }
  // The connection is up: what is handed over from now on goes out at once.
  bool Connected() const { return connected_; }

  // Makes `text` (a request) all that is pending and sends what the socket
  // takes now, once connected. False when a send failed.
  bool Send(std::string_view text);
  // Adds `bytes` (a body in pieces) to what is pending, and sends likewise.
  bool Append(std::span<const uint8_t> bytes);
  // Bytes handed over and not yet sent.
  size_t Pending() const { return pending_.size() - sent_; }

  // The event a worker waits on for this connection.
  platform::SocketEvent& Event() { return socket_.Event(); }
  // Takes the socket's events and does what they ask: notes the connection
  // up, sends what is pending, reads one chunk into the reader, and after a
  // close drains into it within the bound. Call it after Event() was
  // signalled (or on a client's own pace).
  Outcome Service();
  // For a connection kept while no request is out: takes the events without
  // reading. True while it stays usable; false when the peer closed it, sent
  // what nobody asked for, or the connect failed.
  bool KeepIdle();

  HttpAuthStep& Auth() { return auth_; }
  bool TlsFailed() const { return socket_.Endpoint().TlsFailed(); }
  bool TlsHandshakeDone() const { return socket_.Endpoint().TlsHandshakeDone(); }
  std::string TlsFailure() const { return socket_.Endpoint().TlsFailure(); }
  bool TlsCertificateRefused() const { return socket_.Endpoint().TlsCertificateRefused(); }
  SocketEndpoint& Endpoint() { return socket_.Endpoint(); }

 private:
  bool SendPending();
  // Up to `rounds` reads into the reader; false when the reader said stop.
  bool Receive(int rounds);

  const int32_t receiveChunk_;
  const Reader reader_;
  WatchedSocket socket_;
  ByteBuffer receive_;  // one read's bytes on their way to the reader
  std::string pending_;
  size_t sent_ = 0;  // bytes of pending_ already sent
  bool connected_ = false;
  HttpAuthStep auth_;
};

}  // namespace velo
