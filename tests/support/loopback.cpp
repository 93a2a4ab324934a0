#include "tests/support/loopback.h"

namespace velo::test {

LoopbackListener::LoopbackListener(int receiveBuffer) {
  socket_ = platform::OpenSocket(AF_INET, SOCK_STREAM, 0);
  if (socket_ == platform::kInvalidSocket) return;
  // Set before listening, so that the accepted connections inherit it.
  if (receiveBuffer > 0) platform::SetSocketOption(socket_, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_storage bound{};
  if (platform::BindSocket(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(socket_, 4) == 0 && platform::SocketLocalAddress(socket_, bound) == 0) {
    port_ = ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  }
}

LoopbackListener::~LoopbackListener() {
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
}

platform::SocketHandle LoopbackListener::Accept(uint32_t timeoutMs) {
  if (socket_ == platform::kInvalidSocket) return platform::kInvalidSocket;
  // select() is on both systems; one listening socket is far below its limit.
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(socket_, &ready);
  timeval wait{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
  if (::select(static_cast<int>(socket_) + 1, &ready, nullptr, nullptr, &wait) <= 0) return platform::kInvalidSocket;
#if defined(_WIN32)
  return ::accept(socket_, nullptr, nullptr);  // non-inheritable, as the listener is
#else
  return ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);  // not for the peers the tests start
#endif
}

// The listener goes at once: its port is free again.
uint16_t FreeTcpPort() { return LoopbackListener().Port(); }

}  // namespace velo::test
