#pragma once
// Sockets as the workers expect them: the system's own error numbers (errno
// values on POSIX, WinSock's WSAE* numbers on Windows), the socket calls in
// one form for both, and a socket event object with the network-event
// semantics the receive loops are written for.
//
// SocketEvent semantics (one socket per event object):
//  - kFdConnect once when a non-blocking connect completes, with its result;
//  - kFdWrite once when the connection is up (or at Select on a connected or
//    datagram socket), and again only after a send would have blocked and room
//    has come back;
//  - kFdRead while unread data is waiting (a reader that leaves data behind
//    is told again);
//  - kFdClose once when the peer closes or resets, with 0 or the error; data
//    still unread then keeps reporting kFdRead until it is read (WinSock
//    reports the close of an orderly end once the data before it is read).
// On Windows these are WinSock's own FD_* events through WSAEventSelect. On
// POSIX, poll() shows less, so the owner of the socket tells the event what
// the kernel cannot: that a connect was started and that a send would have
// blocked. Either way the owner tells what a TLS layer above the socket holds
// (net's SocketEndpoint does all of this for every socket it selects).
//
// Threads: the worker waits and enumerates; other threads may call the Note
// functions while it waits (a send from a keep-alive timer). The bounded waits
// of the workers pick such a change up on their next round. The socket calls
// are the system's, with its rules: one sender and one receiver at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket_address.h"
#include "platform/sync.h"

#if !defined(_WIN32)
#include <cerrno>
#endif

namespace velo::platform {

#if defined(_WIN32)
using SocketHandle = SOCKET;
inline constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
// The error numbers the shared code names.
inline constexpr int kErrorWouldBlock = WSAEWOULDBLOCK;
inline constexpr int kErrorInvalidArgument = WSAEINVAL;
inline constexpr int kErrorNoDestination = WSAEDESTADDRREQ;
inline constexpr int kErrorFamilyNotSupported = WSAEAFNOSUPPORT;
inline constexpr int kErrorInterrupted = WSAEINTR;
inline constexpr int kErrorConnectionRefused = WSAECONNREFUSED;
inline constexpr int kErrorConnectionReset = WSAECONNRESET;
// A host name that does not resolve (WinSock's lookup result as it is).
inline constexpr int kErrorUnknownHost = WSAHOST_NOT_FOUND;
// WinSock has no protocol-error number; a TLS layer that failed has aborted
// the connection, which is what this one says.
inline constexpr int kErrorProtocol = WSAECONNABORTED;
// An orderly close is reported once the data before it has been read.
inline constexpr bool kCloseWaitsForUnreadData = true;
#else
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr int kErrorWouldBlock = EWOULDBLOCK;
inline constexpr int kErrorInvalidArgument = EINVAL;
inline constexpr int kErrorNoDestination = EDESTADDRREQ;
inline constexpr int kErrorFamilyNotSupported = EAFNOSUPPORT;
inline constexpr int kErrorInterrupted = EINTR;
inline constexpr int kErrorConnectionRefused = ECONNREFUSED;
inline constexpr int kErrorConnectionReset = ECONNRESET;
// A host name that does not resolve (ResolveErrorNumber's mapping).
inline constexpr int kErrorUnknownHost = ENXIO;
inline constexpr int kErrorProtocol = EPROTO;
// The close is reported as soon as it comes, with data still unread.
inline constexpr bool kCloseWaitsForUnreadData = false;
#endif

// The error number of the calling thread's last failing socket call (errno,
// or WSAGetLastError()), and setting it for a caller that reads it so.
int LastSocketError();
void SetLastSocketError(int error);
// True for the error of a non-blocking call that would have had to wait.
bool IsWouldBlock(int error);
// Maps a getaddrinfo() result to an error number (POSIX: ENXIO for an unknown
// name; WinSock's lookup results are error numbers already).
int ResolveErrorNumber(int lookupResult);

// The socket calls. A new socket is not inherited by programs this process
// starts. Send, Receive and their datagram forms answer as the system call
// does: a byte count, or -1 with LastSocketError(); a send never raises
// SIGPIPE. The others answer 0 or the error number.
SocketHandle OpenSocket(int family, int type, int protocol);
// The handle is gone afterwards even when an error is reported.
int CloseSocket(SocketHandle socket);
int SendOnSocket(SocketHandle socket, const void* bytes, int n, int flags);
int ReceiveOnSocket(SocketHandle socket, void* buffer, int n, int flags);
// `fromLength` holds the room at `from` and receives the sender's length.
int ReceiveDatagram(SocketHandle socket, void* buffer, int n, int flags, sockaddr* from, int& fromLength);
int SendDatagram(SocketHandle socket, const void* bytes, int n, const sockaddr* to, int toLength);
// 0 also for a non-blocking connect that is under way (its outcome is the
// socket event's kFdConnect).
int StartConnect(SocketHandle socket, const sockaddr* address, int length);
int BindSocket(SocketHandle socket, const sockaddr* address, int length);
enum class ShutdownMode { kSend, kBoth };
int ShutdownSocket(SocketHandle socket, ShutdownMode mode);
int SetSocketOption(SocketHandle socket, int level, int name, const void* value, int length);
inline int SetSocketOption(SocketHandle socket, int level, int name, int value) {
  return SetSocketOption(socket, level, name, &value, static_cast<int>(sizeof value));
}
int SocketLocalAddress(SocketHandle socket, sockaddr_storage& out);
// The system's words for an error number, for the log.
std::string SocketErrorText(int error);
// A dotted IPv4 address; false when the text is not one.
bool ParseIpv4Address(const char* text, in_addr& out);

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
  SocketEvent();
  ~SocketEvent() override;
  SocketEvent(const SocketEvent&) = delete;
  SocketEvent& operator=(const SocketEvent&) = delete;

  // Binds the socket to this event for the kFd* bits of `mask` and makes it
  // non-blocking; mask 0 or an invalid socket cancels the selection (the
  // socket stays non-blocking). 0 or the error number.
  int Select(SocketHandle socket, uint32_t mask);

  // Needed by the POSIX backend only; WinSock tracks both itself.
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
  // POSIX: what poll() cannot tell, and how poll()'s answer becomes events.
  // Windows: only kConnected (connected before the selection) and kNone.
  enum class State { kNone, kDatagram, kUnconnected, kConnecting, kConnected, kClosed };
  short PollEventsLocked() const VELO_REQUIRES(stateLock_);
  void RecordLocked(short revents) VELO_REQUIRES(stateLock_);
  bool UnreadDataLocked() const VELO_REQUIRES(stateLock_);
  // Windows: takes WinSock's recorded events into pending_ (and resets the
  // event object).
  void TakeSystemEventsLocked() VELO_REQUIRES(stateLock_);

  mutable LeafMutex stateLock_;
  SocketHandle socket_ VELO_GUARDED_BY(stateLock_) = kInvalidSocket;
  uint32_t mask_ VELO_GUARDED_BY(stateLock_) = 0;
  State state_ VELO_GUARDED_BY(stateLock_) = State::kNone;
  bool writeArmed_ VELO_GUARDED_BY(stateLock_) = false;
  NetworkEvents pending_ VELO_GUARDED_BY(stateLock_);
  // Windows: the WinSock event object the socket is selected on.
  std::intptr_t systemEvent_ = kNoWaitHandle;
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
