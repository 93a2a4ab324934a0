#pragma once
// Drives the RTSP stream of one camera over whichever transport the stream
// type names (UDP unicast, UDP multicast, interleaved TCP, the HTTP tunnel):
// its thread runs one connection attempt after the other, each through the
// transport's worker, and pauses between them as the AttemptPolicy says. The
// bytes of the media go through the media router to the session's media side
// (RtspMediaSide), which the driver does not know beyond that interface.
//
// The tick and the random numbers come from the Clock given at construction
// (the platform's by default), so that a test can run the timing faster.
//
// Threads: Start, Stop and the destructor on the owner's (UI) thread; Touch
// and the counters from any thread; everything else on the driver's own
// thread, which also calls the media side.

#include <atomic>
#include <cstdint>
#include <functional>

#include "net/connection_settings.h"
#include "net/rtsp/attempt_policy.h"
#include "net/rtsp/rtsp_attempt.h"
#include "net/rtsp/rtsp_media_router.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

// The session's media side as the driver sees it; called on the driver's thread.
class RtspMediaSide : public RtpMediaSink {
 public:
  // A new attempt starts with `target`: depacketizers, trackers and the
  // player start over (with its playout delay).
  virtual void BeginAttempt(const AttemptTarget& target) = 0;
  // The stream's description arrived over `transport`.
  virtual void OnDescribed(const SessionDescription& description, RtspTransport transport) = 0;
  // The periodic step while playing (JPEG presentation, audio scheduling).
  virtual void MediaStep() = 0;
  // Where the receiver reports take their SSRC, clock and name from.
  virtual RtcpReportContext& ReportContext() = 0;
};

// What an attempt connects to and asks for: the session's settings, and the
// video and audio switches as they stand when the attempt begins.
AttemptTarget AttemptTargetOf(const ConnectionSettings& settings, const LiveSwitches& live);

class RtspStreamDriver final : private AttemptDriver {
 public:
  struct Clock {
    std::function<uint32_t()> tick;    // the millisecond tick (platform::TickCount)
    std::function<uint32_t()> random;  // for the pauses (platform::CryptoRandomU32)
  };

  // Where an attempt takes its settings from when it starts (on the
  // driver's thread).
  using SettingsSource = std::function<ConnectionSettings()>;

  // The driver keeps its own copy of `settings`; `live` and `media` outlive
  // the driver, and the switches are read at the start of every attempt.
  RtspStreamDriver(const ConnectionSettings& settings, const LiveSwitches& live, RtspMediaSide& media,
                   Clock clock = {});
  ~RtspStreamDriver() override;
  RtspStreamDriver(const RtspStreamDriver&) = delete;
  RtspStreamDriver& operator=(const RtspStreamDriver&) = delete;

  // Before Start: every attempt copies its settings from `source` instead of
  // the copy made at construction.
  void FollowSettings(SettingsSource source) { source_ = std::move(source); }
  // Starts the thread; false when one is already there.
  bool Start();
  // Clears the running flag and waits for the thread.
  void Stop();
  bool Running() const override { return thread_.Running(); }

  // The session's sign of life (once a second from the window's timer).
  void Touch();

  // For tests and the log: attempts begun, how the last one ended, receiver
  // reports sent.
  int32_t Attempts() const { return attempts_.load(std::memory_order_relaxed); }
  AttemptEnd LastEnd() const { return lastEnd_.load(std::memory_order_relaxed); }
  // Attempts that have ended, and the RTSP status of the last ended one's
  // last reply (0: the camera never answered it). Read the count first: the
  // status is written before the count grows.
  int32_t EndedAttempts() const { return endedAttempts_.load(std::memory_order_acquire); }
  int32_t LastStatus() const { return lastStatus_.load(std::memory_order_relaxed); }
  int32_t ReportsSent() const { return router_.ReportsSent(); }

 private:
  void Run();
  void Pause(uint32_t ms);

  uint32_t Now() override { return clock_.tick(); }
  uint32_t LastTouch() const override { return lastTouch_.load(std::memory_order_relaxed); }
  void EndClient() override { thread_.RequestStop(); }
  void OnDescribed(const SessionDescription& description) override;
  void MediaStep() override { media_.MediaStep(); }

  const ConnectionSettings settings_;
  SettingsSource source_;
  const LiveSwitches& live_;
  RtspMediaSide& media_;
  Clock clock_;
  RtspMediaRouter router_;
  AttemptPolicy policy_;
  RtspTransport transport_ = RtspTransport::kUdp;

  platform::Thread thread_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};
  std::atomic<uint32_t> lastTouch_{0};
  std::atomic<int32_t> attempts_{0};
  std::atomic<AttemptEnd> lastEnd_{AttemptEnd::kRunning};
  std::atomic<int32_t> lastStatus_{0};
  std::atomic<int32_t> endedAttempts_{0};
};

}  // namespace velo
