#pragma once
// The four datagram sockets of RTP over UDP, indexed by MediaChannel (video
// RTP, video RTCP, audio RTP, audio RTCP), with their event objects: bound on
// free ports (unicast) or on the camera's ports in its groups (multicast),
// and read into the media router.
//
// Threads: owned by one worker on the RTSP client's thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_buffer.h"
#include "common/ip_address.h"
#include "net/socket_endpoint.h"
#include "platform/net.h"

namespace velo {

class RtspMediaRouter;

class MediaSockets {
 public:
  static constexpr size_t kCount = 4;

  MediaSockets() = default;
  ~MediaSockets() { Close(); }
  MediaSockets(const MediaSockets&) = delete;
  MediaSockets& operator=(const MediaSockets&) = delete;

  // Unicast: a free video pair from the default first port, the audio pair
  // above it, all four selected for reading. False on any failure; the video
  // and audio RTP ports are in *videoPort and *audioPort.
  bool BindFree(int family, int32_t* videoPort, int32_t* audioPort);

  // Multicast: the pair of `first` (video or audio RTP) on the camera's port,
  // joined to `group` on the interface at `local`, selected for reading.
  // With a `source` (the address the description names as the group's
  // sender), the join is source-specific: the system delivers nothing that
  // another sender puts on the group. Both are numeric addresses (no name is
  // looked up); a `source` that is none, or of another family than the
  // group, gives the join of any source (the source check below still
  // holds). False when the group is no numeric address or the join fails.
  bool JoinGroup(size_t first, const std::string& group, int32_t port, const sockaddr_storage& local,
                 const std::string& source = {});

  // From now on only datagrams sent from the address of `camera`'s peer (any
  // port: the camera picks its own) reach the router; the others are read
  // and dropped, so a third party can neither feed pictures nor draw RTCP
  // answers, be it on our unicast ports or on the camera's multicast group.
  // Without this call every datagram is taken. False when the socket has no
  // peer address (then nothing is taken rather than anything).
  bool AcceptOnlyFrom(const SocketEndpoint& camera);
  // After AcceptOnlyFrom: datagrams from this numeric address (of either
  // family) are taken too; at most kMaxSources such addresses. False, and
  // nothing changed, for text that is no such address (no name is looked
  // up) or beyond that count.
  bool AlsoAcceptFrom(const std::string& address);
  // The camera's address and the media sources a session names (one per
  // stream) with room to spare.
  static constexpr size_t kMaxSources = 4;

  // Reads the waiting datagrams (a bounded number per socket and wake-up)
  // into the router, by channel. `going` is asked between sockets.
  template <typename Going>
  void Read(RtspMediaRouter& router, Going&& going) {
    for (size_t channel = 0; channel < kCount && going(); ++channel) ReadOne(channel, router);
  }

  SocketEndpoint& Endpoint(size_t channel) { return endpoints_[channel]; }
  // The four events, for a worker's wait set.
  std::array<platform::Waitable*, kCount> Waitables();

  void Close();

 private:
  void ReadOne(size_t channel, RtspMediaRouter& router);
  // Whether the last datagram on `socket` may reach the router.
  bool FromCamera(const SocketEndpoint& socket) const;

  std::array<platform::SocketEvent, kCount> events_;  // outlive the endpoints' selections
  std::array<SocketEndpoint, kCount> endpoints_;
  ByteBuffer datagram_;
  bool onlyFromCamera_ = false;
  std::array<IpAddress, kMaxSources> sources_{};  // the senders taken
  size_t sourceCount_ = 0;
};

}  // namespace velo
