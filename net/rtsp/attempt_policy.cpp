/*
 * Applies the attempt policy to tick values passed in: OnWake and TakeKeepAlive compare `now` with
 * the last event and last keep-alive that BeginAttempt and NoteEvent set, while SendTimedOut and
 * PauseMs keep no state.
 */
#include "net/rtsp/attempt_policy.h"

#include "platform/clock.h"

namespace velo {

namespace {

// Pauses are counted in steps of 50 ms: 100-180 steps after no data or a
// closed connection, 600-780 after anything else.
constexpr uint32_t kPauseStepMs = 50;

}  // namespace

const char* AttemptEndName(AttemptEnd end) {
  switch (end) {
    case AttemptEnd::kRunning:
      return "running";
    case AttemptEnd::kNoData:
      return "no data";
    case AttemptEnd::kClosed:
      return "closed";
    case AttemptEnd::kRtspError:
      return "RTSP error";
    case AttemptEnd::kSendFailed:
      return "send failed";
    case AttemptEnd::kCertificateRefused:
      return "certificate refused";
  }
  return "?";
}

void AttemptPolicy::BeginAttempt(uint32_t now) {
  lastEvent_ = now;
  lastKeepAlive_ = now;
}

AttemptPolicy::Verdict AttemptPolicy::OnWake(uint32_t now, bool event, uint32_t lastTouch) {
  // The idle limit is checked only on wake-ups without an event, since a signalled wake-up
  // refreshes it; the touch watchdog below is checked either way.
  if (event) {
    lastEvent_ = now;
  } else if (platform::TickExpired(now, lastEvent_, kIdleLimitMs)) {
    return Verdict::kIdle;
  }
  if (platform::TickExpired(now, lastTouch, kTouchLimitMs)) return Verdict::kUntouched;
  return Verdict::kGoOn;
}

bool AttemptPolicy::TakeKeepAlive(uint32_t now) {
  // Rather early than never: a wrapped counter sends one too.
  if (!platform::TickDue(now, lastKeepAlive_, kKeepAliveMs)) return false;
  lastKeepAlive_ = now;
  return true;
}

bool AttemptPolicy::SendTimedOut(uint32_t now, uint32_t since) {
  return platform::TickExpired(now, since, kIdleLimitMs);
}

uint32_t AttemptPolicy::PauseMs(AttemptEnd end, uint32_t random) {
  // Example: random 7 after kNoData gives (2 * 20 + 100) * 50 = 7000 ms; random 13 after
  // kRtspError gives (3 * 20 + 600) * 50 = 33000 ms.
  if (end == AttemptEnd::kNoData || end == AttemptEnd::kClosed) return ((random % 5) * 20 + 100) * kPauseStepMs;
  return ((random % 10) * 20 + 600) * kPauseStepMs;
}

}  // namespace velo
