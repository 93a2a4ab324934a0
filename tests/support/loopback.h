#pragma once
// Loopback TCP helpers for tests that play the camera themselves. Built on the
// platform's socket calls, so that the same tests run on Windows (under Wine)
// as on Linux.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/net.h"

namespace velo::test {

// A TCP listener on a free port of 127.0.0.1. With a receive buffer size,
// the connections it takes get that small a window (a camera that stops
// reading fills it quickly); they are taken by the system before Accept.
class LoopbackListener {
 public:
  explicit LoopbackListener(int receiveBuffer = 0);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t Port() const { return port_; }
  // The next connection's socket (the caller closes it with
  // platform::CloseSocket), or platform::kInvalidSocket when none came within
  // `timeoutMs`.
  platform::SocketHandle Accept(uint32_t timeoutMs = 2000);

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
  uint16_t port_ = 0;
};

// One blocking TCP connection on loopback with bounded waits: a client of a
// peer on 127.0.0.1, or the camera's side of a connection a listener took.
class LoopbackConnection {
 public:
  // Connects to 127.0.0.1:port; Open() tells whether it did.
  explicit LoopbackConnection(uint16_t port);
  // Takes over an accepted socket (closed with the object).
  explicit LoopbackConnection(platform::SocketHandle accepted) : socket_(accepted) {}
  ~LoopbackConnection() { Close(); }
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool Open() const { return socket_ != platform::kInvalidSocket; }
  platform::SocketHandle Handle() const { return socket_; }
  // Sends all of it; false when the connection failed.
  bool Send(std::span<const uint8_t> bytes);
  bool Send(std::string_view text) { return Send({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }
  // Appends what arrives within `ms` (one read) to `into`; false once the
  // peer closed or the connection failed.
  bool Receive(std::vector<uint8_t>& into, uint32_t ms);
  void Close();

 private:
  platform::SocketHandle socket_ = platform::kInvalidSocket;
};

// Whether `socket` becomes readable within `ms` (select(), on both systems).
bool WaitReadable(platform::SocketHandle socket, uint32_t ms);

// True when this Windows program runs under Wine (which runs the Windows
// suites here), for the few cases where Wine's sockets differ from Windows'.
bool UnderWine();

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t FreeTcpPort();

}  // namespace velo::test
