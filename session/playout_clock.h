#pragma once
// The playout clock of a video frame queue: with a delay D, each frame is
// shown D after the moment its RTP timestamp maps to on our tick, so that
// network jitter is absorbed; without a delay every frame is due at once.
//
// The mapping is a base pair (tick, RTP timestamp) taken from the newest
// queued frame when the clock starts; the target timestamp at tick `now` is
// base timestamp + (now - base tick) × 90. A frame is due once the target has
// passed its timestamp by D. Because the camera's clock and ours drift apart,
// the lead of arriving frames over the target (sampled as they leave the
// queue, from their arrival ticks) is averaged, and when it moves
// by 1500 units (1/60 s) or more the base follows it by 1500 units, so the
// buffer neither grows nor runs dry over a long session.
//
// Pure logic: the tick is passed in. Owned by one frame queue's consumer
// (the decode thread, or the RTSP client's thread for JPEG); not thread-safe.

#include <cstdint>
#include <deque>

namespace velo {

class PlayoutClock {
 public:
  // RTP video clock units per millisecond.
  static constexpr int64_t kUnitsPerMs = 90;
  // The step the base follows the drift by, and the lead that triggers it.
  static constexpr int32_t kDriftStep = 1500;
  // A base older than this is taken again (a stall, or a tick that went back).
  static constexpr uint32_t kMaxBaseAgeMs = 120000;
  // A frame this far ahead of the target is a timestamp jump, not jitter: it
  // is shown at once and the base taken again.
  static constexpr int32_t kJumpUnits = 10 * 90000;
  // The shortest wait a not-yet-due frame asks for.
  static constexpr uint32_t kMinWaitMs = 16;

  // How the drift is averaged: over `window` lead samples, acting once at
  // least `minSamples` exist and more than `minQueued` frames wait.
  struct Tuning {
    int32_t window;
    int32_t minSamples;
    int32_t minQueued;
  };
  static constexpr Tuning kH264Tuning{60, 50, 0};
  static constexpr Tuning kJpegTuning{10, 10, 7};

  explicit PlayoutClock(Tuning tuning = kH264Tuning) : tuning_(tuning) {}

  // Milliseconds (negative counts as 0). Takes the base again.
  void SetDelay(int32_t milliseconds);
  int32_t DelayMs() const { return delayMs_; }
  bool Enabled() const { return delayMs_ > 0; }

  // Forget the base and the drift samples (new connection, queue flushed).
  void Reset();

  struct Decision {
    bool due;
    uint32_t waitMs;  // when not due: how long to sleep before asking again
  };
  // Is the oldest queued frame (`frontTimestamp`) due at `now`? The newest
  // queued frame's timestamp anchors a new base. A due frame moves the base
  // to (target, now).
  Decision Decide(uint32_t now, uint32_t frontTimestamp, uint32_t newestTimestamp);

  // A frame that arrived at `arrivalTick` leaves the queue, which still
  // holds `queued` frames: one drift sample, and a base step when the drift
  // calls for it.
  void OnFrameTaken(uint32_t arrivalTick, uint32_t timestamp, int32_t queued);

  bool HasBase() const { return hasBase_; }
  uint32_t BaseTimestamp() const { return baseTimestamp_; }
  uint32_t BaseTick() const { return baseTick_; }
  // The timestamp that maps to tick `now`, which may lie before the base
  // tick (valid with a base).
  uint32_t Target(uint32_t now) const;
  // The average lead of arriving frames over the target, in 90 kHz units.
  int32_t AverageLead() const;

 private:
  void TakeBase(uint32_t now, uint32_t timestamp);

  Tuning tuning_;
  int32_t delayMs_ = 0;
  bool hasBase_ = false;
  uint32_t baseTick_ = 0;
  uint32_t baseTimestamp_ = 0;
  std::deque<int32_t> leads_;
  int64_t leadSum_ = 0;
};

}  // namespace velo
