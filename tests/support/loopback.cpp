#include "tests/support/loopback.h"

#include "platform/module.h"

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

bool WaitReadable(platform::SocketHandle socket, uint32_t ms) {
  // select() is on both systems; one socket is far below its limit.
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(socket, &ready);
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  return ::select(static_cast<int>(socket) + 1, &ready, nullptr, nullptr, &wait) > 0;
}

platform::SocketHandle LoopbackListener::Accept(uint32_t timeoutMs) {
  if (socket_ == platform::kInvalidSocket || !WaitReadable(socket_, timeoutMs)) return platform::kInvalidSocket;
#if defined(_WIN32)
  return ::accept(socket_, nullptr, nullptr);  // non-inheritable, as the listener is
#else
  return ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);  // not for the peers the tests start
#endif
}

LoopbackConnection::LoopbackConnection(uint16_t port) {
  socket_ = platform::OpenSocket(AF_INET, SOCK_STREAM, 0);
  if (socket_ == platform::kInvalidSocket) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A blocking socket: the connect is done (or failed) when the call returns.
  if (platform::StartConnect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) Close();
}

bool LoopbackConnection::Send(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const int n = platform::SendOnSocket(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

bool LoopbackConnection::Receive(std::vector<uint8_t>& into, uint32_t ms) {
  if (!WaitReadable(socket_, ms)) return true;
  uint8_t chunk[4096];
  const int n = platform::ReceiveOnSocket(socket_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  into.insert(into.end(), chunk, chunk + n);
  return true;
}

void LoopbackConnection::Close() {
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  socket_ = platform::kInvalidSocket;
}

bool UnderWine() {
  const platform::Module ntdll("ntdll.dll");
  return ntdll && ntdll.Symbol("wine_get_version") != nullptr;
}

// The listener goes at once: its port is free again.
uint16_t FreeTcpPort() { return LoopbackListener().Port(); }

}  // namespace velo::test
