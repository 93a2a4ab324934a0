#include "host/timer_queue.h"

#include <algorithm>
#include <cmath>

namespace velo::host {

uint32_t TimerQueue::Add(uint32_t now, double delayMs, bool repeat) {
  if (timers_.size() >= kMaxPageTimers || nextId_ == 0) return 0;
  // NaN, negative and huge delays come from pages too; browsers take them
  // as 0 (then the minimum) and the largest delay.
  const double clamped = std::isnan(delayMs) ? 0 : std::clamp(delayMs, 0.0, static_cast<double>(kMaxTimerDelayMs));
  const uint32_t period = std::max(kMinTimerDelayMs, static_cast<uint32_t>(clamped));
  const uint32_t id = nextId_++;
  timers_[id] = Timer{now + period, period, repeat};
  return id;
}

void TimerQueue::Cancel(uint32_t id) { timers_.erase(id); }

std::optional<TimerQueue::Due> TimerQueue::TakeDue(uint32_t now) {
  auto best = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (!Reached(it->second.due, now)) continue;
    // Due longest: the larger the wait past its time, the earlier it goes.
    if (best == timers_.end() || static_cast<int32_t>(it->second.due - best->second.due) < 0) best = it;
  }
  if (best == timers_.end()) return std::nullopt;
  const Due due{best->first, best->second.repeat};
  if (due.repeating) {
    best->second.due = now + best->second.period;
  } else {
    timers_.erase(best);
  }
  return due;
}

std::optional<uint32_t> TimerQueue::NextDueIn(uint32_t now) const {
  std::optional<uint32_t> next;
  for (const auto& [id, timer] : timers_) {
    const uint32_t in = Reached(timer.due, now) ? 0 : timer.due - now;
    if (!next || in < *next) next = in;
  }
  return next;
}

}  // namespace velo::host
