#pragma once
// Sockets as the workers expect them: errno-style error numbers, and a socket
// event object with the network-event semantics the receive loops are written
// for.
//
// SocketEvent semantics (one socket per event object):
//  - kFdConnect once when a non-blocking connect completes, with its result;
//  - kFdWrite once when the connection is up (or at Select on a connected or
//    datagram socket), and again only after a send would have blocked and room
//    has come back;
//  - kFdRead while unread data is waiting (level-triggered: a reader that
//    leaves data behind is told again);
//  - kFdClose once when the peer closes or resets, with 0 or the error; data
//    still unread then keeps reporting kFdRead until it is read.
// The owner of the socket tells the event what the kernel cannot: that a
// connect was started, that a send would have blocked, and what a TLS layer
// above the socket holds (net's SocketEndpoint does this for every socket it
// selects).
//
// Threads: the worker waits and enumerates; other threads may call the Note
// functions while it waits (a send from a keep-alive timer). The bounded waits
// of the workers pick such a change up on their next round.

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "platform/sync.h"

namespace velo::platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// errno of the calling thread: the error number of the last failing socket call.
int LastSocketError();
// Closes the handle; 0 or the error number.
int CloseSocket(SocketHandle socket);
// Maps a getaddrinfo() result to an error number (ENXIO for an unknown name).
int ResolveErrorToErrno(int eaiCode);

enum NetworkEventBit : uint32_t {
  kFdRead = 1,
  kFdWrite = 2,
  kFdConnect = 16,
  kFdClose = 32,
};

struct NetworkEvents {
  uint32_t events = 0;   // kFd* bits recorded since the last enumeration
  int connectError = 0;  // with kFdConnect: 0 connected, else why not
  int closeError = 0;    // with kFdClose: 0 orderly close, else the error (reset)
  bool Has(uint32_t bit) const { return (events & bit) != 0; }
};

class SocketEvent final : public Waitable {
 public:
  SocketEvent() = default;
  ~SocketEvent() override = default;
  SocketEvent(const SocketEvent&) = delete;
  SocketEvent& operator=(const SocketEvent&) = delete;

  // Binds the socket to this event for the kFd* bits of `mask` and makes it
  // non-blocking; mask 0 or an invalid socket cancels the selection. 0 or the
  // error number.
  int Select(SocketHandle socket, uint32_t mask);

  void NoteConnectStarted();
  void NoteSendWouldBlock();
  // Readiness the socket cannot show (selected bits only): bytes a TLS layer
  // decrypted and holds (kFdRead), or a TLS handshake that finished and left
  // the connection ready for the request the worker holds back (kFdWrite).
  // Reported at the next wait or enumeration.
  void NoteReady(uint32_t bits);

  // The events recorded since the last call (looking at the socket once more
  // first), and clears them.
  NetworkEvents Enumerate();

  SocketHandle Socket() const;

  WaitTarget PrepareWait() override;
  bool ReadyWithoutWait() override;
  bool CompleteWait(short revents) override;

 private:
  enum class State { kNone, kDatagram, kUnconnected, kConnecting, kConnected, kClosed };
  short PollEventsLocked() const VELO_REQUIRES(stateLock_);
  void RecordLocked(short revents) VELO_REQUIRES(stateLock_);
  bool UnreadDataLocked() const VELO_REQUIRES(stateLock_);

  mutable LeafMutex stateLock_;
  SocketHandle socket_ VELO_GUARDED_BY(stateLock_) = kInvalidSocket;
  uint32_t mask_ VELO_GUARDED_BY(stateLock_) = 0;
  State state_ VELO_GUARDED_BY(stateLock_) = State::kNone;
  bool writeArmed_ VELO_GUARDED_BY(stateLock_) = false;
  NetworkEvents pending_ VELO_GUARDED_BY(stateLock_);
};

// The IPv4 interfaces with their netmasks, in the system's order.
struct Ipv4Interface {
  in_addr address{};
  in_addr netmask{};
};
std::vector<Ipv4Interface> ListIpv4Interfaces();

// The index of the interface owning the IPv6 address, 0 when none does.
unsigned InterfaceIndexOfIpv6(const in6_addr& address);

// Joins the multicast `group` on `socket`, on the interface that owns
// `interfaceAddress`. With a `source`, a source-specific join: only datagrams
// that source sends to the group are delivered. Without one (null), any
// source's. The addresses are of one family, AF_INET or AF_INET6; 0 or the
// error number.
int JoinMulticastGroup(SocketHandle socket, const sockaddr* group, const sockaddr* interfaceAddress,
                       const sockaddr* source);

}  // namespace velo::platform
