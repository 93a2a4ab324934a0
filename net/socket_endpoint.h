#pragma once
// One socket with its host, port, resolved addresses and last datagram peer:
// the few operations the camera clients need. Every operation returns 0 or the
// system's error number (errno values; WinSock's on Windows, see
// platform/net.h), unless it says otherwise; nothing throws.
//
// An RTP/RTCP transport uses two endpoints side by side (index 0 RTP, 1 RTCP);
// BindPair and BindFreePair take the pair.
//
// A stream endpoint may carry TLS (StartTls after Create): Send, Receive and
// the functions built on them then move plain bytes through the TLS layer,
// which runs its handshake inside them, and the selected event is told what
// the socket cannot show (see TlsStream and SocketEvent::NoteReady). Without
// StartTls every call is the socket call itself.
//
// Threads: an endpoint belongs to one client; its worker receives while other
// threads may send through it (one sender and one receiver at a time, as the
// socket API allows). There is no lock here; the TLS layer has its own, so a
// sender and a receiver may still overlap on a TLS endpoint. Create, StartTls,
// Shutdown and Close are the owner's, with no send or receive under way.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "net/tls_stream.h"
#include "platform/net.h"

namespace velo {

class SocketEndpoint {
 public:
  // The first port BindFreePair tries when given none.
  static constexpr int kDefaultFirstPort = 6300;

  SocketEndpoint() = default;
  ~SocketEndpoint();
  SocketEndpoint(const SocketEndpoint&) = delete;
  SocketEndpoint& operator=(const SocketEndpoint&) = delete;

  void SetAddress(std::string host, uint16_t port);

  // Closes an open socket first. With a family, creates a socket of it; with
  // family 0, resolves the stored host and port and creates a socket for the
  // first result (later results are never tried). Clears the received flag.
  int Create(int family, int type, int protocol);
  // Connects to the first resolved address. A non-blocking connect that is
  // under way returns 0: its outcome arrives as kFdConnect.
  int Connect();
  // IPv4: connects the existing socket to a dotted address, or else to the
  // first address the name resolves to.
  int ConnectByName(const std::string& name, uint16_t port);

  // Puts TLS over the created stream socket, before or after Connect; its
  // handshake starts with the first Send or Receive. The certificate is
  // checked for the endpoint's host name in `options` and its own port. 0, or
  // platform::kErrorProtocol with TlsFailure() when it cannot be set up.
  int StartTls(const TlsOptions& options);
  bool UsesTls() const { return tls_ != nullptr; }
  // The TLS handshake failed (a refused certificate among others): every
  // later Send and Receive fails with platform::kErrorProtocol; TlsFailure()
  // says why.
  bool TlsFailed() const { return tls_ != nullptr && tls_->Failed(); }
  std::string TlsFailure() const { return tls_ != nullptr ? tls_->FailureText() : std::string(); }
  // The failure was the camera's certificate, refused.
  bool TlsCertificateRefused() const { return tls_ != nullptr && tls_->CertificateRefused(); }
  // TLS is on and its handshake has neither finished nor failed: a peer that
  // took the connection and never answered the ClientHello stays here.
  bool TlsHandshakeDone() const { return tls_ != nullptr && tls_->HandshakeDone(); }
  bool TlsHandshakePending() const { return tls_ != nullptr && !tls_->HandshakeDone() && !tls_->Failed(); }

  // The results of send/recv (a send never raises SIGPIPE). Over TLS, flags
  // are ignored and a blocked handshake reads as would-block.
  int Send(const void* bytes, int n, int flags = 0);
  // A request on a non-blocking stream socket, in as many sends as it takes:
  // sends `bytes` from `sent` on and advances `sent`. True when all went out
  // or the rest must wait for the next write readiness; false when the send
  // failed.
  bool SendRemaining(std::string_view bytes, size_t& sent);
  int Receive(void* buffer, int n, int flags = 0);
  // recvfrom, noting the sender as the last datagram peer and setting the
  // received flag.
  int ReceiveFrom(void* buffer, int n, int flags = 0);
  // A datagram back to the sender of the last one received (-1 before any).
  int SendToLastPeer(const void* bytes, int n);
  int Shutdown(platform::ShutdownMode mode = platform::ShutdownMode::kBoth);
  // Closes the socket (the handle is gone even when close reports an error)
  // and cancels an event selection.
  int Close();

  // Copies the peer address for the socket's family into `out` (16 bytes for
  // IPv4, 28 for IPv6): the first resolved address, else the last datagram
  // peer. 0, or -1 when there is neither or the size does not fit.
  int PeerAddress(void* out, int size) const;

  // Joins a multicast group on the interface that owns `interfaceAddress`;
  // with a `source`, only that source's datagrams to the group arrive (a
  // source-specific join). The addresses are of the socket's family.
  int JoinMulticast(const sockaddr* group, const sockaddr* interfaceAddress, const sockaddr* source = nullptr);

  // The local address facing the camera (the peer): the socket's own address,
  // or, when that is a loopback or wildcard IPv4 address, the address of the
  // interface whose subnet holds the camera (the narrowest such subnet;
  // 0.0.0.0 when none does).
  int LocalAddress(sockaddr_storage& out) const;

  // Binds datagram sockets to port and port + 1 on the wildcard address, with
  // address reuse (multicast ports are fixed by the camera).
  static int BindPair(std::span<SocketEndpoint, 2> pair, int family, uint16_t port);
  // Finds a free pair p, p + 1 from `firstPort` (or kDefaultFirstPort when it
  // is 0 or less) in steps of 2, binds it without reuse and returns p; 0 when
  // no pair below 65535 is free.
  static int BindFreePair(std::span<SocketEndpoint, 2> pair, int family, int firstPort);

  // Resolves a host for datagrams: the first result goes to the IPv4 or IPv6
  // output and its family to `family` (another family gives AF_INET with the
  // address 0). On failure the outputs are untouched.
  static int ResolveDatagramAddress(const std::string& host, sockaddr_in& v4, sockaddr_in6& v6, int& family);
  // The index of the interface that owns the IPv6 address, 0 when none does.
  static unsigned InterfaceIndexOf(const in6_addr& address);

  // Binds the socket to an event object for the kFd* bits (non-blocking from
  // then on); mask 0 cancels. The event must outlive the selection, which ends
  // with Close, Create or a new Select.
  int Select(platform::SocketEvent& event, uint32_t mask);

  // Reads up to n bytes behind the buffer's data: true when at least one came
  // (false: the peer closed or an error; the socket tells which).
  bool ReceiveAppend(ByteBuffer& buffer, int32_t n);
  // The same for a datagram through ReceiveFrom: the byte count, 0 for none.
  int32_t ReceiveFromAppend(ByteBuffer& buffer, int32_t n);

  platform::SocketHandle Handle() const { return socket_; }
  bool IsOpen() const { return socket_ != platform::kInvalidSocket; }
  // AF_INET until a socket exists.
  int Family() const { return family_ != 0 ? family_ : AF_INET; }
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }
  bool Received() const { return received_ != 0; }
  const sockaddr_in& LastIpv4Peer() const { return lastIpv4Peer_; }
  const sockaddr_in6& LastIpv6Peer() const { return lastIpv6Peer_; }

 private:
  void FreeResolved();
  void CancelSelection();
  // Tells the selected event what a TLS call left behind.
  void NoteTls(const TlsIo& io, bool reading);

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  int32_t received_ = 0;
  sockaddr_in lastIpv4Peer_{};
  sockaddr_in6 lastIpv6Peer_{};
  std::string host_;
  uint16_t port_ = 0;
  addrinfo* resolved_ = nullptr;
  int family_ = 0;
  platform::SocketEvent* event_ = nullptr;
  std::unique_ptr<TlsStream> tls_;
};

}  // namespace velo
