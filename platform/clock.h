#pragma once
// The millisecond tick: a 32-bit counter that wraps about every 49.7 days, as
// the timing rules of every worker were written for. Times are compared only by
// differences, through the helpers below, so that a wrap is never mistaken for
// a time-out.

#include <cstdint>

namespace velo::platform {

// Milliseconds from a monotonic clock, truncated to 32 bits. The environment
// variable VELO_TICK_OFFSET (milliseconds, read once) shifts the counter, so
// that a run can start just before the wrap.
uint32_t TickCount();

// Sleeps the calling thread.
void SleepMs(uint32_t ms);

// Milliseconds from `since` to `now` on the wrapping counter.
constexpr uint32_t TickDiff(uint32_t now, uint32_t since) { return now - since; }

// A difference this large cannot be an elapsed time of a live worker: it means
// `since` was taken after `now` (another thread moved it) or the counter
// wrapped, and must not count as a time-out.
inline constexpr uint32_t kWrappedTickDiff = 999000;

// True when more than `limitMs` have passed since `since`, and the difference is
// not a wrapped one.
constexpr bool TickExpired(uint32_t now, uint32_t since, uint32_t limitMs) {
  const uint32_t d = TickDiff(now, since);
  return d > limitMs && d <= kWrappedTickDiff;
}

// True when more than `limitMs` have passed or the counter wrapped: for
// periodic work (keep-alives) that should rather run early than never.
constexpr bool TickDue(uint32_t now, uint32_t since, uint32_t limitMs) {
  return TickDiff(now, since) > limitMs;
}

}  // namespace velo::platform
