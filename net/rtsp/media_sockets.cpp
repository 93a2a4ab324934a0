/*
 * Binds, joins and reads the four media sockets: BindFree or JoinGroup prepares the endpoints and
 * selects each one's event for reading, AcceptOnlyFrom and AlsoAcceptFrom fill the list of
 * accepted senders, and Read passes each accepted datagram to the router with its socket index as
 * channel. The sender filter is off until AcceptOnlyFrom is called.
 */
#include "net/rtsp/media_sockets.h"

#include <optional>

#include "common/limits.h"
#include "net/rtsp/rtsp_media_router.h"
#include "net/watched_socket.h"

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
  // The audio search starts two ports above the video RTP port, so with video on 5000 audio is
  // tried from 5002 up; 0 from either search means no pair was bound.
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

bool MediaSockets::JoinGroup(size_t first, const std::string& group, int32_t port, const sockaddr_storage& local,
                             const std::string& source) {
  // Accepts a `first` of 0 to 2 only, since its pair needs `first + 1`, and ports 1 to 65534.
  if (first + 1 >= kCount || port <= 0 || port >= 65535) return false;
  // Numeric only: an address from the camera is never looked up.
  const std::optional<IpAddress> groupAddress = ParseNumericAddress(group);
  if (!groupAddress) return false;
  std::optional<IpAddress> sourceAddress = ParseNumericAddress(source);
  // A source of the other family is dropped, so the join takes any sender.
  if (sourceAddress && sourceAddress->family != groupAddress->family) sourceAddress.reset();
  const std::span<SocketEndpoint, 2> pair(&endpoints_[first], 2);
  if (SocketEndpoint::BindPair(pair, groupAddress->family, static_cast<uint16_t>(port)) != 0) return false;
  const sockaddr_storage groupSocket = groupAddress->ToSocketAddress();
  const sockaddr_storage sourceSocket = sourceAddress ? sourceAddress->ToSocketAddress() : sockaddr_storage{};
  for (SocketEndpoint& socket : pair) {
    if (socket.JoinMulticast(reinterpret_cast<const sockaddr*>(&groupSocket), reinterpret_cast<const sockaddr*>(&local),
                             sourceAddress ? reinterpret_cast<const sockaddr*>(&sourceSocket) : nullptr) != 0) {
      return false;
    }
  }
  if (first == 0) SetVideoReceiveBuffer(endpoints_[0]);
  return endpoints_[first].Select(events_[first], platform::kFdRead) == 0 &&
         endpoints_[first + 1].Select(events_[first + 1], platform::kFdRead) == 0;
}

bool MediaSockets::AcceptOnlyFrom(const SocketEndpoint& camera) {
  onlyFromCamera_ = true;  // even on failure: then nothing is taken rather than anything
  sourceCount_ = 0;
  std::optional<IpAddress> address;
  if (camera.Family() == AF_INET6) {
    sockaddr_in6 peer{};
    if (camera.PeerAddress(&peer, sizeof peer) == 0) address = IpAddress::Of(peer);
  } else {
    sockaddr_in peer{};
    if (camera.PeerAddress(&peer, sizeof peer) == 0) address = IpAddress::Of(peer);
  }
  if (!address) return false;
  // The list restarts with the camera's address in slot 0, so AlsoAcceptFrom only appends after
  // it.
  sources_[sourceCount_++] = *address;
  return true;
}

bool MediaSockets::AlsoAcceptFrom(const std::string& address) {
  const std::optional<IpAddress> parsed = ParseNumericAddress(address);
  if (!parsed || sourceCount_ >= kMaxSources) return false;
  sources_[sourceCount_++] = *parsed;
  return true;
}

bool MediaSockets::FromCamera(const SocketEndpoint& socket) const {
  if (!onlyFromCamera_) return true;
  const std::optional<IpAddress> from =
      socket.Family() == AF_INET6 ? IpAddress::Of(socket.LastIpv6Peer()) : IpAddress::Of(socket.LastIpv4Peer());
  if (!from) return false;
  for (size_t i = 0; i < sourceCount_; ++i) {
    if (sources_[i] == *from) return true;
  }
  return false;
}

void MediaSockets::ReadOne(size_t channel, RtspMediaRouter& router) {
  SocketEndpoint& socket = endpoints_[channel];
  // Nothing is read from a closed socket or from one whose event shows no pending read.
  if (!socket.IsOpen() || !events_[channel].Enumerate().Has(platform::kFdRead)) return;
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    datagram_.Clear();
    // A result of zero or below ends this socket's reads for this wake-up.
    if (socket.ReceiveFromAppend(datagram_, kDatagramSize) <= 0) return;
    // Dropped datagrams still count toward the 64 reads.
    if (!FromCamera(socket)) continue;
    // The socket index is the channel number the router gets, in MediaChannel order.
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
