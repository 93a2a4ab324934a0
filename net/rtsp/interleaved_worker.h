#pragma once
// RTP interleaved in the RTSP connection: one TCP connection carries the
// requests, the replies and, once playing, the '$'-framed media; RTCP is
// answered with a '$' frame on the same connection.
//
// Threads: the RTSP client's thread only.

#include "net/rtsp/transport_worker.h"

namespace velo {

class InterleavedWorker final : public TransportWorker {
 public:
  explicit InterleavedWorker(RtspAttempt& attempt) : attempt_(attempt), answers_(attempt, rtsp_) {}
  AttemptEnd Run() override;

 private:
  RtspAttempt& attempt_;
  WatchedSocket rtsp_;
  InterleavedAnswerWriter answers_;
};

}  // namespace velo
