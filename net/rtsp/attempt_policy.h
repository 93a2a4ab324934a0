#pragma once
// When a connection attempt of the RTSP client ends, when the client ends
// itself, when a keep-alive is due and how long to pause before the next
// attempt. A pure policy over the 32-bit millisecond tick: it is fed `now`
// values and never reads a clock, so that every limit can be tested on a
// simulated one.
//
//   - idle limit: more than 9999 ms without any network event ends the
//     attempt (no data);
//   - touch watchdog: more than 6599 ms without a sign of life from the
//     session ends the client (its window is gone);
//   - keep-alive: more than 20000 ms after the previous one (multicast only);
//   - pause after an attempt: 5-9 s after no data or a closed connection,
//     30-39 s after anything else, in 1 s steps drawn from a random number.
// Differences above platform::kWrappedTickDiff are a wrapped counter (or a
// tick taken by another thread after `now`), never a time-out.
//
// Threads: owned by the client's thread; pure values otherwise.

#include <cstdint>

#include "common/limits.h"

namespace velo {

// How a connection attempt ended. The numbers are the ones the log and the
// tests have always shown.
enum class AttemptEnd : int32_t {
  kRunning = 0,     // not ended (yet)
  kNoData = 1,      // no network event for 10 s, the set-up failed, or the TLS handshake went unanswered
  kClosed = 2,      // the camera closed the connection
  kRtspError = 3,   // a refusing RTSP status
  kSendFailed = 4,  // a request could not be written
  kCertificateRefused = 5,  // the camera's TLS certificate failed the checks and was not accepted
};

const char* AttemptEndName(AttemptEnd end);

class AttemptPolicy {
 public:
  static constexpr uint32_t kIdleLimitMs = limits::kRtspIdleLimitMs;
  static constexpr uint32_t kTouchLimitMs = 6599;
  static constexpr uint32_t kKeepAliveMs = 20000;
  // Wake-ups of a worker: often enough for the playout steps when a playout
  // delay is set.
  static constexpr uint32_t kWaitMs = 100;
  static constexpr uint32_t kPlayoutWaitMs = 20;

  enum class Verdict {
    kGoOn,        // keep running the attempt
    kIdle,        // the attempt ends with no data
    kUntouched,   // the client ends: nobody touched it in time
  };

  // A new attempt starts at `now`: it counts as a network event and as the
  // last keep-alive.
  void BeginAttempt(uint32_t now);
  // The camera showed life outside a wake-up (it answered a TLS handshake,
  // which may have waited on a person deciding about its certificate).
  void NoteEvent(uint32_t now) { lastEvent_ = now; }

  // One wake-up of a worker at `now`: `event` when a network object was
  // signalled, `lastTouch` the session's latest sign of life.
  Verdict OnWake(uint32_t now, bool event, uint32_t lastTouch);

  // True (and the keep-alive counted as sent) when one is due at `now`.
  bool TakeKeepAlive(uint32_t now);

  // The time a send may wait for room before the camera counts as gone.
  static bool SendTimedOut(uint32_t now, uint32_t since);

  static uint32_t WaitMs(int32_t playoutDelayMs) { return playoutDelayMs != 0 ? kPlayoutWaitMs : kWaitMs; }

  // The pause before the next attempt after one that ended with `end`;
  // `random` is any 32-bit random number.
  static uint32_t PauseMs(AttemptEnd end, uint32_t random);

 private:
  uint32_t lastEvent_ = 0;
  uint32_t lastKeepAlive_ = 0;
};

}  // namespace velo
