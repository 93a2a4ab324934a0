#pragma once
// The face of the four transport workers (UDP unicast, UDP multicast, RTP
// interleaved in the RTSP connection, RTSP tunnelled over HTTP): one worker
// runs one connection attempt, owning its sockets and its wait set, and
// returns how the attempt ended. The attempt (rtsp_attempt.h) holds the
// conversation and the reply buffer they share.
//
// Threads: created, run and destroyed on the RTSP client's thread.

#include <memory>

#include "net/rtsp/attempt_policy.h"
#include "net/rtsp/rtsp_attempt.h"

namespace velo {

class TransportWorker {
 public:
  virtual ~TransportWorker() = default;
  // Runs the attempt until it ends, the client stops, or the watchdog fires;
  // the sockets are closed when the worker goes.
  virtual AttemptEnd Run() = 0;
};

// The worker of the attempt's transport.
std::unique_ptr<TransportWorker> MakeTransportWorker(RtspAttempt& attempt);

}  // namespace velo
