#pragma once
// The media times of an MP4 recording, from the arrival ticks of its frames.
//
// Threads: one user at a time (the recorder's lock).

#include <cstdint>

namespace velo {

// Millisecond times of a recording from the wrapping 32-bit arrival tick:
// the first time given is 0, later ones count from it, and a time never goes
// back (a tick earlier than the last, or a jump past the wrap bound, gives
// the last time again). Each call with `strictlyLater` set gives at least one
// more than the previous such time, since two video frames of one track may
// not share a time.
class RecordingClock {
 public:
  int64_t At(uint32_t tick, bool strictlyLater);
  void Reset() { started_ = false; }

 private:
  bool started_ = false;
  uint32_t lastTick_ = 0;
  int64_t last_ = 0;
  int64_t lastStrict_ = -1;
};
}  // namespace velo
