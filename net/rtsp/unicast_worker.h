#pragma once
// RTP over UDP unicast: the RTSP connection and two datagram pairs (video and
// audio RTP, RTCP on port + 1) on free local ports announced in SETUP. Only
// datagrams from the camera's address are taken; RTCP is answered from the
// socket it came on, to its sender.
//
// Threads: the RTSP client's thread only.

#include "net/rtsp/media_sockets.h"
#include "net/rtsp/transport_worker.h"

namespace velo {

class UnicastWorker final : public TransportWorker, private RtcpAnswerWriter {
 public:
  explicit UnicastWorker(RtspAttempt& attempt) : attempt_(attempt) {}
  AttemptEnd Run() override;

 private:
  bool WriteRtcpAnswer(MediaChannel channel, std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) override;

  RtspAttempt& attempt_;
  WatchedSocket rtsp_;
  MediaSockets media_;
};

}  // namespace velo
