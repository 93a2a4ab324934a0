/*
 * Chooses the worker that runs an attempt from its target's transport and hands it to the caller
 * in a unique_ptr.
 */
#include "net/rtsp/transport_worker.h"

#include "net/rtsp/interleaved_worker.h"
#include "net/rtsp/multicast_worker.h"
#include "net/rtsp/tunnel_worker.h"
#include "net/rtsp/unicast_worker.h"

namespace velo {

std::unique_ptr<TransportWorker> MakeTransportWorker(RtspAttempt& attempt) {
  switch (attempt.Target().transport) {
    case RtspTransport::kTcp:
      return std::make_unique<InterleavedWorker>(attempt);
    case RtspTransport::kMulticast:
      return std::make_unique<MulticastWorker>(attempt);
    case RtspTransport::kHttp:
      return std::make_unique<TunnelWorker>(attempt);
    // UDP leaves the switch and shares the unicast fallback below with any transport value the
    // switch does not name.
    case RtspTransport::kUdp:
      break;
  }
  return std::make_unique<UnicastWorker>(attempt);
}

}  // namespace velo
