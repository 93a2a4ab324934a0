/*
 * The POSIX side of the socket calls and of SocketEvent, built on poll(). Select makes the socket
 * non-blocking and picks a State from the socket's type and whether it already has a peer;
 * NoteConnectStarted and NoteSendWouldBlock then move that State or arm writes. PollEventsLocked
 * turns the State into poll() interest for PrepareWait and Enumerate. RecordLocked turns poll()'s
 * revents back into kFd* bits in pending_, which Enumerate hands out and clears. All of this state
 * is guarded by stateLock_, so Note calls from other threads can meet the worker's wait.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velo::platform {

// errno is per thread, so this is the calling thread's own last error.
int LastSocketError() { return errno; }

void SetLastSocketError(int error) { errno = error; }

bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

SocketHandle OpenSocket(int family, int type, int protocol) {
  // SOCK_CLOEXEC keeps the socket out of any program this process later executes.
  const int socket = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return socket >= 0 ? socket : kInvalidSocket;
}

int CloseSocket(SocketHandle socket) {
  // A negative handle, kInvalidSocket included, gets EBADF without a system call.
  if (socket < 0) return EBADF;
  // The descriptor is gone after close() even when it reports an error.
  return ::close(socket) == 0 ? 0 : errno;
}

int SendOnSocket(SocketHandle socket, const void* bytes, int n, int flags) {
  // With MSG_NOSIGNAL, a send to a peer that has gone fails with EPIPE instead of raising SIGPIPE.
  return static_cast<int>(::send(socket, bytes, static_cast<size_t>(n), flags | MSG_NOSIGNAL));
}

int ReceiveOnSocket(SocketHandle socket, void* buffer, int n, int flags) {
  return static_cast<int>(::recv(socket, buffer, static_cast<size_t>(n), flags));
}

int ReceiveDatagram(SocketHandle socket, void* buffer, int n, int flags, sockaddr* from, int& fromLength) {
  socklen_t length = static_cast<socklen_t>(fromLength);
  const ssize_t got = ::recvfrom(socket, buffer, static_cast<size_t>(n), flags, from, &length);
  fromLength = static_cast<int>(length);
  return static_cast<int>(got);
}

int SendDatagram(SocketHandle socket, const void* bytes, int n, const sockaddr* to, int toLength) {
  return static_cast<int>(
      ::sendto(socket, bytes, static_cast<size_t>(n), MSG_NOSIGNAL, to, static_cast<socklen_t>(toLength)));
}

int StartConnect(SocketHandle socket, const sockaddr* address, int length) {
  // A non-blocking connect answers EINPROGRESS, which is reported as 0. Its outcome arrives as
  // kFdConnect once NoteConnectStarted has moved the event to kConnecting.
  if (::connect(socket, address, static_cast<socklen_t>(length)) == 0 || errno == EINPROGRESS) return 0;
  return errno;
}

int BindSocket(SocketHandle socket, const sockaddr* address, int length) {
  return ::bind(socket, address, static_cast<socklen_t>(length)) == 0 ? 0 : errno;
}

int ShutdownSocket(SocketHandle socket, ShutdownMode mode) {
  return ::shutdown(socket, mode == ShutdownMode::kBoth ? SHUT_RDWR : SHUT_WR) == 0 ? 0 : errno;
}

int SetSocketOption(SocketHandle socket, int level, int name, const void* value, int length) {
  return ::setsockopt(socket, level, name, value, static_cast<socklen_t>(length)) == 0 ? 0 : errno;
}

int SocketLocalAddress(SocketHandle socket, sockaddr_storage& out) {
  socklen_t length = sizeof out;
  return ::getsockname(socket, reinterpret_cast<sockaddr*>(&out), &length) == 0 ? 0 : errno;
}

std::string SocketErrorText(int error) { return std::strerror(error); }

bool ParseIpv4Address(const char* text, in_addr& out) { return ::inet_aton(text, &out) != 0; }

// getaddrinfo's EAI codes are not errno values; they are folded into errno numbers here. For
// example, an unknown name falls to the default, ENXIO, which is kErrorUnknownHost.
int ResolveErrorNumber(int eaiCode) {
  switch (eaiCode) {
    case 0: return 0;
    // EAI_SYSTEM keeps its reason in errno; when errno holds nothing, the answer is EIO.
    case EAI_SYSTEM: return errno != 0 ? errno : EIO;
    case EAI_MEMORY: return ENOMEM;
    case EAI_AGAIN: return EAGAIN;
    case EAI_FAMILY: return EAFNOSUPPORT;
    case EAI_SOCKTYPE: return ESOCKTNOSUPPORT;
    case EAI_SERVICE: return EINVAL;
    default: return ENXIO;  // unknown name, no address, resolver failure
  }
}

namespace {

// SO_ERROR reads the socket's pending error and clears it. If getsockopt itself fails, its own
// errno is answered.
int PendingSocketError(SocketHandle socket) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

// Everything the POSIX event needs is in its state; systemEvent_ is Windows'.
SocketEvent::SocketEvent() = default;
SocketEvent::~SocketEvent() = default;

int SocketEvent::Select(SocketHandle socket, uint32_t mask) {
  // Everything is reset first, so an early error return leaves the event unselected rather than
  // half set up.
  LeafMutexLock lock(stateLock_);
  socket_ = kInvalidSocket;
  mask_ = 0;
  state_ = State::kNone;
  writeArmed_ = false;
  pending_ = {};
  if (socket < 0 || mask == 0) return 0;

  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return errno;

  socket_ = socket;
  mask_ = mask;
  // Any type other than a stream is treated as a datagram socket.
  if (type != SOCK_STREAM) {
    state_ = State::kDatagram;
    pending_.events |= mask & kFdWrite;  // a datagram socket can always send
    return 0;
  }
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  // getpeername succeeds only for a connected stream. A fresh socket stays kUnconnected, with no
  // poll interest, until NoteConnectStarted.
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
    // Selected after a blocking connect: the connection is up and writable.
    state_ = State::kConnected;
    pending_.events |= mask & kFdWrite;
  } else {
    state_ = State::kUnconnected;
  }
  return 0;
}

void SocketEvent::NoteConnectStarted() {
  LeafMutexLock lock(stateLock_);
  // kDatagram, kClosed and kNone ignore the note.
  if (state_ == State::kUnconnected || state_ == State::kConnected) state_ = State::kConnecting;
}

void SocketEvent::NoteSendWouldBlock() {
  LeafMutexLock lock(stateLock_);
  // The next POLLOUT on a connected socket turns this into one kFdWrite and disarms it
  // (RecordLocked).
  writeArmed_ = true;
}

short SocketEvent::PollEventsLocked() const {
  switch (state_) {
    case State::kDatagram:
      return (mask_ & kFdRead) != 0 ? POLLIN : 0;
    case State::kConnecting:
      // Only POLLOUT is asked for; a failed connect still wakes poll(), because POLLERR and
      // POLLHUP are always reported.
      return POLLOUT;
    case State::kConnected: {
      short events = POLLIN | POLLRDHUP;  // data, and the peer's close
      if (writeArmed_) events |= POLLOUT;
      return events;
    }
    case State::kNone:
    case State::kUnconnected:  // poll() would report hang-up for a fresh socket
    case State::kClosed:
      break;
  }
  return 0;
}

WaitTarget SocketEvent::PrepareWait() {
  LeafMutexLock lock(stateLock_);
  const short events = PollEventsLocked();
  // With no interest, kNoWaitHandle is returned, so no descriptor is waited on.
  return WaitTarget{events != 0 ? socket_ : kNoWaitHandle, events};
}

bool SocketEvent::UnreadDataLocked() const {
  int available = 0;
  // FIONREAD counts the bytes still queued. It is only asked when kFdRead is selected.
  return (mask_ & kFdRead) != 0 && ::ioctl(socket_, FIONREAD, &available) == 0 && available > 0;
}

void SocketEvent::RecordLocked(short revents) {
  switch (state_) {
    case State::kDatagram:
      if ((revents & POLLIN) != 0) pending_.events |= kFdRead;
      // An ICMP error queued on a datagram socket would keep poll() awake;
      // taking it clears it (a datagram receiver has no use for it).
      if ((revents & POLLERR) != 0) PendingSocketError(socket_);
      break;
    case State::kConnecting:
      // A finished connect shows as any of these bits, and SO_ERROR tells which way it went. For
      // example, a refused connect gives POLLERR with ECONNREFUSED: kFdConnect with that
      // connectError, state kClosed, and no kFdWrite.
      if ((revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        const int error = PendingSocketError(socket_);
        pending_.events |= kFdConnect;
        pending_.connectError = error;
        if (error == 0) {
          state_ = State::kConnected;
          pending_.events |= kFdWrite;
        } else {
          state_ = State::kClosed;
        }
      }
      break;
    case State::kConnected:
      if ((revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0) {
        pending_.events |= kFdClose;
        // A POLLRDHUP alone (the peer's orderly end) gives 0. Only an error or hang-up reads
        // SO_ERROR, e.g. ECONNRESET.
        pending_.closeError = (revents & (POLLERR | POLLHUP)) != 0 ? PendingSocketError(socket_) : 0;
        state_ = State::kClosed;
        // Bytes that arrived before the close stay readable, so kFdRead comes with kFdClose.
        if (UnreadDataLocked()) pending_.events |= kFdRead;
      } else if ((revents & POLLIN) != 0) {
        pending_.events |= kFdRead;
      }
      if ((revents & POLLOUT) != 0 && writeArmed_) {
        writeArmed_ = false;
        pending_.events |= kFdWrite;
      }
      break;
    case State::kClosed:
      // After a close, kFdRead keeps coming while bytes remain; callers reach this with revents 0
      // because kClosed has no poll interest.
      if (socket_ >= 0 && UnreadDataLocked()) pending_.events |= kFdRead;
      break;
    case State::kNone:
    case State::kUnconnected:
      break;
  }
  // Unselected bits are dropped here, whichever branch set them.
  pending_.events &= mask_;
}

bool SocketEvent::ReadyWithoutWait() {
  LeafMutexLock lock(stateLock_);
  // A kClosed event is never polled, so leftover data is checked here before a wait is decided.
  if (state_ == State::kClosed) RecordLocked(0);
  return pending_.events != 0;
}

bool SocketEvent::CompleteWait(short revents) {
  LeafMutexLock lock(stateLock_);
  // A timed-out wait (revents 0) records nothing, but bits noted by NoteReady still make it ready.
  if (revents != 0) RecordLocked(revents);
  return pending_.events != 0;
}

NetworkEvents SocketEvent::Enumerate() {
  LeafMutexLock lock(stateLock_);
  const short events = PollEventsLocked();
  if (events != 0) {
    pollfd fd{socket_, events, 0};
    // A zero timeout looks at the socket once without blocking.
    if (::poll(&fd, 1, 0) > 0) RecordLocked(fd.revents);
  } else if (state_ == State::kClosed) {
    RecordLocked(0);
  }
  NetworkEvents result = pending_;
  pending_ = {};
  return result;
}

std::vector<Ipv4Interface> ListIpv4Interfaces() {
  std::vector<Ipv4Interface> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // Entries without an address or netmask, and non-IPv4 entries, are skipped.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET || it->ifa_netmask == nullptr) continue;
    Ipv4Interface entry;
    entry.address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
    entry.netmask = reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr;
    result.push_back(entry);
  }
  ::freeifaddrs(list);
  return result;
}

unsigned InterfaceIndexOfIpv6(const in6_addr& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  unsigned index = 0;
  // The search stops at the first match that gives a nonzero index; if_nametoindex answers 0 on
  // failure, so the search then goes on.
  for (const ifaddrs* it = list; it != nullptr && index == 0; it = it->ifa_next) {
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET6) continue;
    const auto* candidate = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
    if (std::memcmp(&candidate->sin6_addr, &address, sizeof address) == 0) index = ::if_nametoindex(it->ifa_name);
  }
  ::freeifaddrs(list);
  return index;
}

}  // namespace velo::platform
