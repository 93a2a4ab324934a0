// The sockets on WinSock 2.2: error numbers are WinSock's, and the socket
// event is a WinSock event object with WSAEventSelect, whose FD_* events are
// the semantics the header describes (the kFd* bits have their values).

#include "platform/net.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace velo::platform {

static_assert(kFdRead == FD_READ && kFdWrite == FD_WRITE && kFdConnect == FD_CONNECT && kFdClose == FD_CLOSE,
              "the event bits are WinSock's");

namespace {

// WinSock 2.2 for the life of the module: started while the module loads,
// before any worker can make a socket call, and ended when it unloads. A
// module that links any socket call links this file, and so this object.
class WinSockSession {
 public:
  WinSockSession() {
    WSADATA data;
    started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinSockSession() {
    if (started_) ::WSACleanup();
  }
  WinSockSession(const WinSockSession&) = delete;
  WinSockSession& operator=(const WinSockSession&) = delete;

 private:
  bool started_ = false;
};
const WinSockSession winSockSession;

WSAEVENT AsEvent(std::intptr_t handle) { return reinterpret_cast<WSAEVENT>(handle); }

// Windows reports an ICMP port-unreachable for an earlier datagram as a reset
// of the next receive on the socket; a datagram receiver has no use for it,
// and it would end the receive loops (POSIX keeps such errors off recv()).
void IgnoreDatagramResets(SOCKET socket) {
  BOOL report = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

// Each unicast address of the interfaces of `family` with its interface.
void ForEachUnicastAddress(ULONG family,
                           const std::function<void(const IP_ADAPTER_ADDRESSES&, const IP_ADAPTER_UNICAST_ADDRESS&)>& visit) {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list's size is known only by asking; it may grow between two calls,
  // so a few rounds are allowed.
  ULONG size = 16 * 1024;
  std::unique_ptr<unsigned char[]> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int round = 0; round < 4 && result == ERROR_BUFFER_OVERFLOW; ++round) {
    buffer = std::make_unique<unsigned char[]>(size);
    result = ::GetAdaptersAddresses(family, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()),
                                    &size);
  }
  if (result != NO_ERROR) return;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter != nullptr;
       adapter = adapter->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* address = adapter->FirstUnicastAddress; address != nullptr;
         address = address->Next) {
      const sockaddr* raw = address->Address.lpSockaddr;
      if (raw != nullptr && raw->sa_family == family) visit(*adapter, *address);
    }
  }
}

}  // namespace

int LastSocketError() { return ::WSAGetLastError(); }

void SetLastSocketError(int error) { ::WSASetLastError(error); }

bool IsWouldBlock(int error) { return error == WSAEWOULDBLOCK; }

// getaddrinfo answers WinSock error numbers itself (WSAHOST_NOT_FOUND for an
// unknown name).
int ResolveErrorNumber(int lookupResult) { return lookupResult; }

SocketHandle OpenSocket(int family, int type, int protocol) {
  SOCKET socket = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
    // Systems before Windows 7 SP1 do not know the flag: the handle is made
    // non-inheritable afterwards.
    socket = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (socket != INVALID_SOCKET) {
      ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    }
  }
  if (socket != INVALID_SOCKET && type == SOCK_DGRAM) IgnoreDatagramResets(socket);
  return socket;
}

int CloseSocket(SocketHandle socket) {
  if (socket == INVALID_SOCKET) return WSAENOTSOCK;
  return ::closesocket(socket) == 0 ? 0 : ::WSAGetLastError();
}

int SendOnSocket(SocketHandle socket, const void* bytes, int n, int flags) {
  return ::send(socket, static_cast<const char*>(bytes), n, flags);
}

int ReceiveOnSocket(SocketHandle socket, void* buffer, int n, int flags) {
  return ::recv(socket, static_cast<char*>(buffer), n, flags);
}

int ReceiveDatagram(SocketHandle socket, void* buffer, int n, int flags, sockaddr* from, int& fromLength) {
  const int got = ::recvfrom(socket, static_cast<char*>(buffer), n, flags, from, &fromLength);
  // A datagram longer than the buffer fills it and is cut, as on POSIX; WinSock
  // says so with an error the callers would take for a failure.
  if (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEMSGSIZE) return n;
  return got;
}

int SendDatagram(SocketHandle socket, const void* bytes, int n, const sockaddr* to, int toLength) {
  return ::sendto(socket, static_cast<const char*>(bytes), n, 0, to, toLength);
}

int StartConnect(SocketHandle socket, const sockaddr* address, int length) {
  if (::connect(socket, address, length) == 0) return 0;
  const int error = ::WSAGetLastError();
  return error == WSAEWOULDBLOCK ? 0 : error;
}

int BindSocket(SocketHandle socket, const sockaddr* address, int length) {
  return ::bind(socket, address, length) == 0 ? 0 : ::WSAGetLastError();
}

int ShutdownSocket(SocketHandle socket, ShutdownMode mode) {
  return ::shutdown(socket, mode == ShutdownMode::kBoth ? SD_BOTH : SD_SEND) == 0 ? 0 : ::WSAGetLastError();
}

int SetSocketOption(SocketHandle socket, int level, int name, const void* value, int length) {
  return ::setsockopt(socket, level, name, static_cast<const char*>(value), length) == 0 ? 0 : ::WSAGetLastError();
}

int SocketLocalAddress(SocketHandle socket, sockaddr_storage& out) {
  int length = sizeof out;
  return ::getsockname(socket, reinterpret_cast<sockaddr*>(&out), &length) == 0 ? 0 : ::WSAGetLastError();
}

std::string SocketErrorText(int error) {
  char text[256] = {};
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(error),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  std::string result(text, length);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  return result.empty() ? "WinSock error " + std::to_string(error) : result;
}

bool ParseIpv4Address(const char* text, in_addr& out) { return ::inet_pton(AF_INET, text, &out) == 1; }

SocketEvent::SocketEvent() {
  const WSAEVENT event = ::WSACreateEvent();
  // As for Event: without kernel objects no worker can run.
  if (event == WSA_INVALID_EVENT) std::abort();
  systemEvent_ = reinterpret_cast<std::intptr_t>(event);
}

SocketEvent::~SocketEvent() { ::WSACloseEvent(AsEvent(systemEvent_)); }

int SocketEvent::Select(SocketHandle socket, uint32_t mask) {
  LeafMutexLock lock(stateLock_);
  // The old socket's selection ends (it may be closed already: nothing to
  // cancel then), and nothing it recorded is reported.
  if (socket_ != kInvalidSocket) ::WSAEventSelect(socket_, nullptr, 0);
  socket_ = kInvalidSocket;
  mask_ = 0;
  state_ = State::kNone;
  pending_ = {};
  ::WSAResetEvent(AsEvent(systemEvent_));
  if (socket == kInvalidSocket || mask == 0) return 0;

  // The selection makes the socket non-blocking, and WinSock records at once
  // what is already true of it: FD_WRITE for a connected or datagram socket.
  const long events = static_cast<long>(mask & (kFdRead | kFdWrite | kFdConnect | kFdClose));
  // A socket connected before (the command channel connects, then selects)
  // has no connect to report; Wine records one all the same.
  sockaddr_storage peer{};
  int peerLength = sizeof peer;
  const bool connected = ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  if (::WSAEventSelect(socket, AsEvent(systemEvent_), events) != 0) return ::WSAGetLastError();
  socket_ = socket;
  mask_ = mask;
  state_ = connected ? State::kConnected : State::kNone;
  return 0;
}

// WinSock follows the connect and the blocked sends itself.
void SocketEvent::NoteConnectStarted() {}
void SocketEvent::NoteSendWouldBlock() {}

void SocketEvent::TakeSystemEventsLocked() {
  if (socket_ == kInvalidSocket) return;
  WSANETWORKEVENTS recorded{};
  if (::WSAEnumNetworkEvents(socket_, AsEvent(systemEvent_), &recorded) != 0) return;
  uint32_t bits = static_cast<uint32_t>(recorded.lNetworkEvents) & mask_;
  if (state_ == State::kConnected) bits &= ~static_cast<uint32_t>(kFdConnect);
  if ((bits & kFdConnect) != 0) pending_.connectError = recorded.iErrorCode[FD_CONNECT_BIT];
  if ((bits & kFdClose) != 0) pending_.closeError = recorded.iErrorCode[FD_CLOSE_BIT];
  pending_.events |= bits;
}

WaitTarget SocketEvent::PrepareWait() {
  LeafMutexLock lock(stateLock_);
  return WaitTarget{socket_ != kInvalidSocket ? systemEvent_ : kNoWaitHandle, 0};
}

bool SocketEvent::ReadyWithoutWait() {
  LeafMutexLock lock(stateLock_);
  return pending_.events != 0;
}

// The event object is manual-reset: enumerating the recorded events resets it,
// so a signal is taken once.
bool SocketEvent::CompleteWait(short revents) {
  LeafMutexLock lock(stateLock_);
  if (revents != 0) TakeSystemEventsLocked();
  return pending_.events != 0;
}

NetworkEvents SocketEvent::Enumerate() {
  LeafMutexLock lock(stateLock_);
  TakeSystemEventsLocked();
  NetworkEvents result = pending_;
  pending_ = {};
  return result;
}

std::vector<Ipv4Interface> ListIpv4Interfaces() {
  std::vector<Ipv4Interface> result;
  ForEachUnicastAddress(AF_INET, [&result](const IP_ADAPTER_ADDRESSES&, const IP_ADAPTER_UNICAST_ADDRESS& address) {
    Ipv4Interface entry;
    entry.address = reinterpret_cast<const sockaddr_in*>(address.Address.lpSockaddr)->sin_addr;
    const unsigned prefix = address.OnLinkPrefixLength;
    entry.netmask.s_addr = htonl(prefix == 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1));
    result.push_back(entry);
  });
  return result;
}

unsigned InterfaceIndexOfIpv6(const in6_addr& address) {
  unsigned index = 0;
  ForEachUnicastAddress(AF_INET6, [&](const IP_ADAPTER_ADDRESSES& adapter, const IP_ADAPTER_UNICAST_ADDRESS& entry) {
    const auto* candidate = reinterpret_cast<const sockaddr_in6*>(entry.Address.lpSockaddr);
    if (index == 0 && std::memcmp(&candidate->sin6_addr, &address, sizeof address) == 0) index = adapter.Ipv6IfIndex;
  });
  return index;
}

}  // namespace velo::platform
