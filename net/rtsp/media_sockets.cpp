#include "net/rtsp/media_sockets.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/limits.h"
#include "net/rtsp/rtsp_media_router.h"
#include "net/rtsp/watched_socket.h"

namespace velo {

namespace {

constexpr int32_t kDatagramSize = limits::kDatagramBytes;
// Datagrams read per socket and wake-up: enough to empty a burst of a key
// frame without starving the other sockets.
constexpr int kDatagramsPerWake = 64;

}  // namespace

bool MediaSockets::BindFree(int family, int32_t* videoPort, int32_t* audioPort) {
  const int video = SocketEndpoint::BindFreePair(std::span<SocketEndpoint, 2>(&endpoints_[0], 2), family, 0);
  if (video == 0) return false;
  const int audio = SocketEndpoint::BindFreePair(std::span<SocketEndpoint, 2>(&endpoints_[2], 2), family, video + 2);
  if (audio == 0) return false;
  SetVideoReceiveBuffer(endpoints_[0]);
  for (size_t i = 0; i < kCount; ++i) {
    if (endpoints_[i].Select(events_[i], platform::kFdRead) != 0) return false;
  }
  *videoPort = video;
  *audioPort = audio;
  return true;
}

bool MediaSockets::JoinGroup(size_t first, const std::string& group, int32_t port, const sockaddr_storage& local) {
  if (first + 1 >= kCount || group.empty() || port <= 0 || port >= 65535) return false;
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  int family = AF_INET;
  if (SocketEndpoint::ResolveDatagramAddress(group, v4, v6, family) != 0) return false;
  const std::span<SocketEndpoint, 2> pair(&endpoints_[first], 2);
  if (SocketEndpoint::BindPair(pair, family, static_cast<uint16_t>(port)) != 0) return false;
  const sockaddr* groupAddress =
      family == AF_INET6 ? reinterpret_cast<const sockaddr*>(&v6) : reinterpret_cast<const sockaddr*>(&v4);
  for (SocketEndpoint& socket : pair) {
    if (socket.JoinMulticast(groupAddress, reinterpret_cast<const sockaddr*>(&local)) != 0) return false;
  }
  if (first == 0) SetVideoReceiveBuffer(endpoints_[0]);
  return endpoints_[first].Select(events_[first], platform::kFdRead) == 0 &&
         endpoints_[first + 1].Select(events_[first + 1], platform::kFdRead) == 0;
}

bool MediaSockets::AcceptOnlyFrom(const SocketEndpoint& camera) {
  cameraFamily_ = camera.Family();
  const int result = cameraFamily_ == AF_INET6 ? camera.PeerAddress(&cameraV6_, sizeof cameraV6_)
                                               : camera.PeerAddress(&cameraV4_, sizeof cameraV4_);
  onlyFromCamera_ = true;  // even on failure: then nothing is taken rather than anything
  return result == 0;
}

bool MediaSockets::AlsoAcceptFrom(const std::string& address) {
  const bool parsed = cameraFamily_ == AF_INET6 ? ::inet_pton(AF_INET6, address.c_str(), &sourceV6_) == 1
                                                : ::inet_pton(AF_INET, address.c_str(), &sourceV4_) == 1;
  hasSource_ = hasSource_ || parsed;
  return parsed;
}

bool MediaSockets::FromCamera(const SocketEndpoint& socket) const {
  if (!onlyFromCamera_) return true;
  if (socket.Family() != cameraFamily_) return false;
  if (cameraFamily_ == AF_INET6) {
    const in6_addr& from = socket.LastIpv6Peer().sin6_addr;
    return std::memcmp(&from, &cameraV6_.sin6_addr, sizeof from) == 0 ||
           (hasSource_ && std::memcmp(&from, &sourceV6_, sizeof from) == 0);
  }
  const in_addr_t from = socket.LastIpv4Peer().sin_addr.s_addr;
  return from == cameraV4_.sin_addr.s_addr || (hasSource_ && from == sourceV4_.s_addr);
}

void MediaSockets::ReadOne(size_t channel, RtspMediaRouter& router) {
  SocketEndpoint& socket = endpoints_[channel];
  if (!socket.IsOpen() || !events_[channel].Enumerate().Has(platform::kFdRead)) return;
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    datagram_.Clear();
    if (socket.ReceiveFromAppend(datagram_, kDatagramSize) <= 0) return;
    if (!FromCamera(socket)) continue;
    router.OnPacket(static_cast<uint8_t>(channel), datagram_.View());
  }
}

std::array<platform::Waitable*, MediaSockets::kCount> MediaSockets::Waitables() {
  return {&events_[0], &events_[1], &events_[2], &events_[3]};
}

void MediaSockets::Close() {
  for (SocketEndpoint& socket : endpoints_) socket.Close();
}

}  // namespace velo
