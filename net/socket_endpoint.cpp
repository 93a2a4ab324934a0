/*
 * Wraps one socket with the state kept around it: the host and port to resolve, the address list
 * from the last successful resolve, the last datagram sender, an optional TLS layer and the event
 * the socket is selected on. Create resolves or opens the socket, and Connect or ConnectByName
 * starts a connection. Send and Receive pass through TLS once StartTls has set it up, and tell the
 * selected event what the socket alone would not signal. ReceiveFrom records the peer that
 * SendToLastPeer, PeerAddress and LocalAddress use later.
 */
#include "net/socket_endpoint.h"

#include <cstring>

namespace velo {

using platform::kErrorInvalidArgument;
using platform::kInvalidSocket;

// Close leaves the resolved list in place, because Connect and PeerAddress read it; only
// destruction or a new resolve frees it.
SocketEndpoint::~SocketEndpoint() {
  Close();
  FreeResolved();
}

void SocketEndpoint::FreeResolved() {
  if (resolved_ != nullptr) ::freeaddrinfo(resolved_);
  resolved_ = nullptr;
}

// Selecting kInvalidSocket with mask 0 detaches the event from this socket before the pointer is
// dropped.
void SocketEndpoint::CancelSelection() {
  if (event_ != nullptr) event_->Select(kInvalidSocket, 0);
  event_ = nullptr;
}

void SocketEndpoint::SetAddress(std::string host, uint16_t port) {
  host_ = std::move(host);
  port_ = port;
}

int SocketEndpoint::Create(int family, int type, int protocol) {
  // Reopening clears the received flag, so a peer seen by the previous socket is not answered or
  // reported.
  Close();
  received_ = 0;
  // With an explicit family nothing is resolved, and any earlier resolved list is kept.
  if (family != 0) {
    socket_ = platform::OpenSocket(family, type, protocol);
    if (socket_ == kInvalidSocket) return platform::LastSocketError();
    family_ = family;
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_protocol = protocol;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port_);
  // The port is passed as a numeric service string: port 554 becomes "554".
  const int result = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &list);
  if (result != 0) return platform::ResolveErrorNumber(result);
  // The old list is freed only after a successful resolve; a failed resolve leaves the previous
  // list and family as they were.
  FreeResolved();
  resolved_ = list;
  // Only the first result is used, and its family becomes Family() even if opening the socket
  // below fails.
  family_ = list->ai_family;
  socket_ = platform::OpenSocket(list->ai_family, list->ai_socktype, list->ai_protocol);
  if (socket_ == kInvalidSocket) return platform::LastSocketError();
  return 0;
}

int SocketEndpoint::Connect() {
  // After a Create with an explicit family there is no resolved destination.
  if (resolved_ == nullptr) return platform::kErrorNoDestination;
  if (const int error = platform::StartConnect(socket_, resolved_->ai_addr, static_cast<int>(resolved_->ai_addrlen))) {
    return error;
  }
  // A connect that has started, even one still pending, is reported to the selected event.
  if (event_ != nullptr) event_->NoteConnectStarted();
  return 0;
}

int SocketEndpoint::ConnectByName(const std::string& name, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // A dotted IPv4 literal skips the resolver. Any other name is resolved as IPv4 only, and its
  // first address is used with the port set above.
  if (!platform::ParseIpv4Address(name.c_str(), address.sin_addr)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int result = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
    if (result != 0) return platform::ResolveErrorNumber(result);
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    ::freeaddrinfo(list);
  }
  if (const int error = platform::StartConnect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
    return error;
  }
  if (event_ != nullptr) event_->NoteConnectStarted();
  return 0;
}

int SocketEndpoint::StartTls(const TlsOptions& options) {
  // Each call replaces any earlier TLS layer. The options are copied so the endpoint's own port
  // goes in without changing the caller's options.
  tls_ = std::make_unique<TlsStream>();
  TlsOptions forThisPort = options;
  forThisPort.port = port_;
  return tls_->Start(socket_, forThisPort) ? 0 : platform::kErrorProtocol;
}

void SocketEndpoint::NoteTls(const TlsIo& io, bool reading) {
  if (event_ == nullptr) return;
  if (io.wantWrite) event_->NoteSendWouldBlock();
  uint32_t ready = 0;
  // A handshake that a read finished held back the writer's first bytes:
  // they may go now. (One that a write finished has sent them already; a
  // second report would send them twice.)
  if (io.handshakeDone && reading) ready |= platform::kFdWrite;
  // Decrypted bytes wait inside the TLS layer; and a read that must first
  // write (the handshake, a key update) is retried rather than left waiting
  // for a kFdWrite its reader does not act on.
  if (io.buffered || (reading && io.wantWrite)) ready |= platform::kFdRead;
  // A read served from the decrypted bytes alone left the socket untouched.
  // WinSock reports data waiting on a socket once, and again only after a
  // receive from it: the report this read answered is used up, and records
  // behind it would never be announced. One more read goes to the socket.
  if (reading && io.result > 0 && !io.socketRead) ready |= platform::kFdRead;
  if (ready != 0) event_->NoteReady(ready);
}

int SocketEndpoint::Send(const void* bytes, int n, int flags) {
  if (n < 0) {
    platform::SetLastSocketError(kErrorInvalidArgument);
    return -1;
  }
  // Over TLS the flags are not passed on; the TLS result and error become the return value and the
  // last socket error.
  if (tls_ != nullptr) {
    const TlsIo io = tls_->Write(bytes, n);
    NoteTls(io, false);
    if (io.result < 0) platform::SetLastSocketError(io.error);
    return io.result;
  }
  const int sent = platform::SendOnSocket(socket_, bytes, n, flags);
  if (sent < 0 && event_ != nullptr) {
    const int error = platform::LastSocketError();
    // Only a would-block send is reported to the event. The error is set again afterwards, so the
    // caller still reads it after the event has been told.
    if (platform::IsWouldBlock(error)) {
      event_->NoteSendWouldBlock();
      platform::SetLastSocketError(error);
    }
  }
  return sent;
}

bool SocketEndpoint::SendRemaining(std::string_view bytes, size_t& sent) {
  // Example: 100 bytes with sent at 0. A send of 60 moves sent to 60, and the next would-block
  // returns true; the caller resumes from 60 at the next write readiness.
  while (sent < bytes.size()) {
    const int n = Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n < 0) {
      return platform::IsWouldBlock(platform::LastSocketError());
    }
    // A zero-byte send makes no progress, so it counts as a failure rather than looping.
    if (n == 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int SocketEndpoint::Receive(void* buffer, int n, int flags) {
  if (n < 0) {
    platform::SetLastSocketError(kErrorInvalidArgument);
    return -1;
  }
  if (tls_ != nullptr) {
    const TlsIo io = tls_->Read(buffer, n);
    NoteTls(io, true);
    if (io.result < 0) platform::SetLastSocketError(io.error);
    return io.result;
  }
  // Without TLS this is the platform receive, flags included.
  return platform::ReceiveOnSocket(socket_, buffer, n, flags);
}

int SocketEndpoint::ReceiveFrom(void* buffer, int n, int flags) {
  if (n < 0) {
    platform::SetLastSocketError(kErrorInvalidArgument);
    return -1;
  }
  sockaddr* peer;
  int length;
  // Only the peer slot of the socket's family is cleared and refilled; the other slot keeps its
  // old contents.
  if (Family() == AF_INET6) {
    lastIpv6Peer_ = {};
    peer = reinterpret_cast<sockaddr*>(&lastIpv6Peer_);
    length = sizeof lastIpv6Peer_;
  } else {
    lastIpv4Peer_ = {};
    peer = reinterpret_cast<sockaddr*>(&lastIpv4Peer_);
    length = sizeof lastIpv4Peer_;
  }
  const int got = platform::ReceiveDatagram(socket_, buffer, n, flags, peer, length);
  received_ = 1;
  return got;
}

int SocketEndpoint::SendToLastPeer(const void* bytes, int n) {
  // With no ReceiveFrom since the last Create, there is no peer to answer.
  if (n < 0 || received_ == 0) {
    platform::SetLastSocketError(kErrorInvalidArgument);
    return -1;
  }
  const bool v6 = Family() == AF_INET6;
  const auto* peer = v6 ? reinterpret_cast<const sockaddr*>(&lastIpv6Peer_) : reinterpret_cast<const sockaddr*>(&lastIpv4Peer_);
  const int length = v6 ? sizeof lastIpv6Peer_ : sizeof lastIpv4Peer_;
  return platform::SendDatagram(socket_, bytes, n, peer, length);
}

int SocketEndpoint::Shutdown(platform::ShutdownMode mode) {
  // A closed socket has nothing to shut down and reports success.
  if (socket_ == kInvalidSocket) return 0;
  // The TLS layer is closed before the socket is shut down.
  if (tls_ != nullptr) tls_->Close();
  return platform::ShutdownSocket(socket_, mode);
}

int SocketEndpoint::Close() {
  // The selection and the TLS layer are dropped even when no socket is open.
  CancelSelection();
  tls_.reset();
  if (socket_ == kInvalidSocket) return 0;
  const int result = platform::CloseSocket(socket_);
  socket_ = kInvalidSocket;
  return result;
}

int SocketEndpoint::PeerAddress(void* out, int size) const {
  const bool v6 = Family() == AF_INET6;
  const int wanted = v6 ? static_cast<int>(sizeof(sockaddr_in6)) : static_cast<int>(sizeof(sockaddr_in));
  if (out == nullptr || size != wanted) return -1;
  // A resolved address wins over the datagram peer, but only when its length fits the socket
  // family.
  if (resolved_ != nullptr && static_cast<int>(resolved_->ai_addrlen) == wanted) {
    std::memcpy(out, resolved_->ai_addr, static_cast<size_t>(wanted));
    return 0;
  }
  if (received_ == 0) return -1;
  if (v6) {
    std::memcpy(out, &lastIpv6Peer_, sizeof lastIpv6Peer_);
  } else {
    std::memcpy(out, &lastIpv4Peer_, sizeof lastIpv4Peer_);
  }
  return 0;
}

int SocketEndpoint::JoinMulticast(const sockaddr* group, const sockaddr* interfaceAddress, const sockaddr* source) {
  if (group == nullptr || interfaceAddress == nullptr) return kErrorInvalidArgument;
  if (group->sa_family != Family()) return platform::kErrorFamilyNotSupported;
  return platform::JoinMulticastGroup(socket_, group, interfaceAddress, source);
}

int SocketEndpoint::LocalAddress(sockaddr_storage& out) const {
  out = {};
  if (const int error = platform::SocketLocalAddress(socket_, out)) return error;
  // A non-IPv4 address is returned just as the socket reports it.
  if (out.ss_family != AF_INET) return 0;

  auto& local = reinterpret_cast<sockaddr_in&>(out);
  const uint32_t own = ntohl(local.sin_addr.s_addr);
  // The comparison is in host order. Any other IPv4 address already names a usable interface.
  if (own != INADDR_LOOPBACK && own != INADDR_ANY) return 0;

  // Bound to no useful interface: take the one whose subnet holds the camera,
  // the narrowest if several do.
  sockaddr_in camera{};
  // If PeerAddress finds nothing, camera stays 0.0.0.0.
  PeerAddress(&camera, sizeof camera);
  in_addr best{};
  uint32_t bestMask = 0;
  bool found = false;
  for (const auto& entry : platform::ListIpv4Interfaces()) {
    const uint32_t mask = ntohl(entry.netmask.s_addr);
    const bool sameSubnet = ((ntohl(entry.address.s_addr) ^ ntohl(camera.sin_addr.s_addr)) & mask) == 0;
    if (sameSubnet && (!found || mask > bestMask)) {
      best = entry.address;
      bestMask = mask;
      found = true;
    }
  }
  local.sin_addr = best;
  return 0;
}

namespace {

// Binds to the wildcard address of the given family, with the port cast to 16 bits and put in
// network order.
int BindWildcard(platform::SocketHandle socket, int family, int port) {
  sockaddr_storage address{};
  int length;
  if (family == AF_INET6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof a;
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof a;
  }
  return platform::BindSocket(socket, reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace

int SocketEndpoint::BindPair(std::span<SocketEndpoint, 2> pair, int family, uint16_t port) {
  // Port 65535 has no port + 1 for RTCP.
  if (port == 65535) return kErrorInvalidArgument;  // port + 1 must exist
  for (int index = 0; index < 2; ++index) {
    SocketEndpoint& endpoint = pair[static_cast<size_t>(index)];
    // A failing step returns at once, and any socket of the pair already opened stays open.
    if (const int error = endpoint.Create(family, SOCK_DGRAM, 0)) return error;
    if (const int error = platform::SetSocketOption(endpoint.socket_, SOL_SOCKET, SO_REUSEADDR, 1)) return error;
    if (const int error = BindWildcard(endpoint.socket_, family, port + index)) return error;
  }
  return 0;
}

int SocketEndpoint::BindFreePair(std::span<SocketEndpoint, 2> pair, int family, int firstPort) {
  // Example: starting from 6300 it tries 6300/6301, then 6302/6303, and so on. Because p stays
  // below 65535, p + 1 is at most 65535.
  for (int p = firstPort > 0 ? firstPort : kDefaultFirstPort; p < 65535; p += 2) {
    bool bound = true;
    // The inner loop stops at the first failure, so the RTCP socket is never created after a
    // failed RTP bind.
    for (int index = 0; index < 2 && bound; ++index) {
      SocketEndpoint& endpoint = pair[static_cast<size_t>(index)];
      bound = endpoint.Create(family, SOCK_DGRAM, 0) == 0 && BindWildcard(endpoint.socket_, family, p + index) == 0;
    }
    if (bound) return p;
    // Both sockets are closed, so a half-bound pair does not hold a port while the next pair is
    // tried.
    pair[0].Close();
    pair[1].Close();
  }
  return 0;
}

int SocketEndpoint::ResolveDatagramAddress(const std::string& host, sockaddr_in& v4, sockaddr_in6& v6, int& family) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (result != 0) return platform::ResolveErrorNumber(result);
  // The address length must match the family's sockaddr size before it is copied.
  if (list->ai_family == AF_INET && list->ai_addrlen == sizeof v4) {
    std::memcpy(&v4, list->ai_addr, sizeof v4);
    family = AF_INET;
  } else if (list->ai_family == AF_INET6 && list->ai_addrlen == sizeof v6) {
    std::memcpy(&v6, list->ai_addr, sizeof v6);
    family = AF_INET6;
  } else {
    // Any other first result gives an all-zero IPv4 address with port 0.
    v4 = {};
    v4.sin_family = AF_INET;
    family = AF_INET;
  }
  ::freeaddrinfo(list);
  return 0;
}

unsigned SocketEndpoint::InterfaceIndexOf(const in6_addr& address) { return platform::InterfaceIndexOfIpv6(address); }

int SocketEndpoint::Select(platform::SocketEvent& event, uint32_t mask) {
  // Moving to another event detaches the old one first; selecting again on the same event only
  // changes the mask.
  if (event_ != nullptr && event_ != &event) CancelSelection();
  const int result = event.Select(socket_, mask);
  // The event is kept only when selection succeeded with a non-zero mask, so CancelSelection has
  // nothing to undo after mask 0 or a failure.
  event_ = result == 0 && mask != 0 ? &event : nullptr;
  return result;
}

bool SocketEndpoint::ReceiveAppend(ByteBuffer& buffer, int32_t n) {
  // The read goes through Receive, so TLS applies here too. A result of 0 or less gives false.
  return buffer.AppendFrom(n, [this](uint8_t* to, int32_t count) { return Receive(to, count); }) > 0;
}

int32_t SocketEndpoint::ReceiveFromAppend(ByteBuffer& buffer, int32_t n) {
  // Unlike ReceiveAppend, the count is returned, and each read records its sender for
  // SendToLastPeer.
  return buffer.AppendFrom(n, [this](uint8_t* to, int32_t count) { return ReceiveFrom(to, count); });
}

}  // namespace velo
