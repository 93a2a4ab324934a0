#pragma once
// The timers of an HTML page (setTimeout, setInterval): which is due when.
// Time is given by the caller (milliseconds of a steady clock, wrapping as
// TickCount does), so the queue is pure; the host's loop asks it what is due
// and runs the callbacks, which the script engine holds by the timer's id.
//
// Bounded: at most kMaxPageTimers live timers, delays clamped to
// kMinTimerDelayMs..kMaxTimerDelayMs (an interval of 0 would otherwise spin
// the loop), and an interval that falls behind is not caught up with a burst
// of runs: its next run is one interval after the one just made.
//
// Threads: one at a time (the host's UI thread).

#include <cstdint>
#include <map>
#include <optional>

namespace velo::host {

inline constexpr size_t kMaxPageTimers = 1024;
inline constexpr uint32_t kMinTimerDelayMs = 4;
inline constexpr uint32_t kMaxTimerDelayMs = 0x7FFFFFFF;

class TimerQueue {
 public:
  // A new timer due `delayMs` after `now`, repeating with that period when
  // `repeat`; its id (from 1, never reused), or 0 when kMaxPageTimers are live.
  uint32_t Add(uint32_t now, double delayMs, bool repeat);
  // Forgets the timer; an unknown id (or one already run) is ignored.
  void Cancel(uint32_t id);

  struct Due {
    uint32_t id;
    bool repeating;  // whether it stays after this run
  };
  // The timer due at `now` that is due longest, or nothing. A one-shot timer
  // is forgotten as it is given out; a repeating one is due again a period
  // after `now`.
  std::optional<Due> TakeDue(uint32_t now);
  // How long until the next timer is due (0: one is due now); nothing when
  // there is no timer.
  std::optional<uint32_t> NextDueIn(uint32_t now) const;

  bool Empty() const { return timers_.empty(); }
  size_t Size() const { return timers_.size(); }

 private:
  struct Timer {
    uint32_t due;
    uint32_t period;
    bool repeat;
  };
  // Whether `due` is at or before `now`, on a clock that wraps.
  static bool Reached(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }

  std::map<uint32_t, Timer> timers_;  // by id: ids grow, so among timers due together the older runs first
  uint32_t nextId_ = 1;
};

}  // namespace velo::host
