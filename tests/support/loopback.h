#pragma once
// Loopback TCP helpers for tests that play the camera themselves. Built on the
// platform's socket calls, so that the same tests run on Windows (under Wine)
// as on Linux.

#include <cstdint>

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

// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t FreeTcpPort();

}  // namespace velo::test
