#pragma once
// RTP over UDP multicast: a short first connection asks for the audio-only
// stream (a camera without one answers 404), then the main connection sets
// the stream up; once the SETUP replies (or the description) named the
// groups, the datagram pairs join them and PLAY follows. Only the camera's
// datagrams are taken from a group: a source-specific join where the session
// names the sender (the SETUP reply's source=, the description's source
// filter), and in any case a check of each datagram's sender (that one, else
// the RTSP server). The camera's RTCP is read and dropped; a keep-alive
// request goes out every 20 s.
//
// Threads: the RTSP client's thread only.

#include "net/rtsp/media_sockets.h"
#include "net/rtsp/transport_worker.h"

namespace velo {

class MulticastWorker final : public TransportWorker {
 public:
  explicit MulticastWorker(RtspAttempt& attempt) : attempt_(attempt) {}
  AttemptEnd Run() override;

 private:
  bool AskForAudioStream();
  bool JoinGroups();

  RtspAttempt& attempt_;
  WatchedSocket rtsp_;
  MediaSockets media_;
};

}  // namespace velo
