// What platform/net does the same way on POSIX and on WinSock: the readiness
// a layer above the socket reports, and multicast membership (the structures
// and option names are shared; only setting them differs, which
// SetSocketOption hides).

#include <cstring>

#include "platform/net.h"

namespace velo::platform {

void SocketEvent::NoteReady(uint32_t bits) {
  LeafMutexLock lock(stateLock_);
  // Before Select or after a cancelled selection, the note is dropped. Only selected read and
  // write bits pass; kFdConnect and kFdClose cannot be noted this way.
  if (socket_ != kInvalidSocket) pending_.events |= bits & mask_ & (kFdRead | kFdWrite);
}

SocketHandle SocketEvent::Socket() const {
  LeafMutexLock lock(stateLock_);
  return socket_;
}

int JoinMulticastGroup(SocketHandle socket, const sockaddr* group, const sockaddr* interfaceAddress,
                       const sockaddr* source) {
  // Both the group and the interface address are required; a null source means any source.
  if (group == nullptr || interfaceAddress == nullptr) return kErrorInvalidArgument;
  const int family = group->sa_family;
  // Every address given must share one family, and only AF_INET and AF_INET6 are accepted.
  if ((family != AF_INET && family != AF_INET6) || interfaceAddress->sa_family != family ||
      (source != nullptr && source->sa_family != family)) {
    return kErrorFamilyNotSupported;
  }
  if (family == AF_INET6) {
    // IPv6 memberships name the interface by index, so the owner of the address is looked up; 0
    // leaves the choice to the system.
    const unsigned index = InterfaceIndexOfIpv6(reinterpret_cast<const sockaddr_in6*>(interfaceAddress)->sin6_addr);
    if (source != nullptr) {
      group_source_req request{};
      request.gsr_interface = index;
      // Whole sockaddr_in6 structures are copied into the request's storage fields, so group and
      // source must each be a full sockaddr_in6.
      std::memcpy(&request.gsr_group, group, sizeof(sockaddr_in6));
      std::memcpy(&request.gsr_source, source, sizeof(sockaddr_in6));
      return SetSocketOption(socket, IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request);
    }
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(group)->sin6_addr;
    request.ipv6mr_interface = index;
    return SetSocketOption(socket, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request);
  }
  // IPv4 memberships name the interface by its address directly, so no index lookup is needed.
  if (source != nullptr) {
    ip_mreq_source request{};
    request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group)->sin_addr;
    request.imr_interface = reinterpret_cast<const sockaddr_in*>(interfaceAddress)->sin_addr;
    request.imr_sourceaddr = reinterpret_cast<const sockaddr_in*>(source)->sin_addr;
    return SetSocketOption(socket, IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &request, sizeof request);
  }
  ip_mreq request{};
  request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group)->sin_addr;
  request.imr_interface = reinterpret_cast<const sockaddr_in*>(interfaceAddress)->sin_addr;
  return SetSocketOption(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request);
}

}  // namespace velo::platform
