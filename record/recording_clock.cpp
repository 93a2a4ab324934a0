#include "record/recording_clock.h"

#include "platform/clock.h"

namespace velo {

int64_t RecordingClock::At(uint32_t tick, bool strictlyLater) {
  if (!started_) {
    started_ = true;
    lastTick_ = tick;
    last_ = 0;
  } else {
    // A difference past the wrap bound is a tick that went backwards: the
    // time stays where it was rather than jumping by hours.
    const uint32_t d = platform::TickDiff(tick, lastTick_);
    if (d <= platform::kWrappedTickDiff) {
      lastTick_ = tick;
      last_ += d;
    }
  }
  int64_t t = last_;
  if (strictlyLater) {
    if (t <= lastStrict_) t = lastStrict_ + 1;
    lastStrict_ = t;
  }
  return t;
}

}  // namespace velo
