#pragma once
// An impaired link on loopback between a camera's RTSP port and a viewer,
// without the kernel's netem: the viewer connects to the relay's TCP port,
// the relay connects on to the camera and passes both directions through
// the Impairment's shapers. For RTP over UDP the relay puts its own pair of
// datagram ports in each SETUP's client_port, so the camera sends the media
// to the relay, which passes it on (shaped) to the viewer's ports from
// 127.0.0.1 — the camera's address, so the viewer takes it; what the viewer
// sends back to those ports goes on to the camera, impaired the same way.
//
// Threads: constructed and destroyed on one thread; all socket work runs on
// the relay's own thread, which ends with the object (or, at the latest,
// after kLifeLimitMs). Counts() may be called from any thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tests/support/link_impairment.h"

namespace velo::test {

class LinkRelay {
 public:
  static constexpr uint64_t kLifeLimitMs = 180'000;

  struct Counts {
    uint64_t datagramsIn = 0;     // from the camera
    uint64_t datagramsInWindow = 0;  // of those, while the impairment acted
    uint64_t datagramsOut = 0;    // to the viewer
    uint64_t datagramsDropped = 0;
    uint64_t datagramsReordered = 0;
    uint64_t connections = 0;     // viewer connections passed on
    uint64_t refused = 0;         // viewer connections reset or refused by a cut
  };

  // Listens on a free port of 127.0.0.1; False Ready() when it could not.
  LinkRelay(uint16_t cameraPort, const Impairment& impairment);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  bool Ready() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  Counts Totals() const;

 private:
  void Run();

  uint16_t cameraPort_;
  Impairment impairment_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex countsLock_;
  Counts counts_;  // guarded by countsLock_
  std::thread thread_;
};

}  // namespace velo::test
