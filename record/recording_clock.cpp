/*
 * Turns a recording's RTP timestamps and millisecond arrival ticks into media times. The first
 * call of any kind fixes the origin tick through StartAt. Video steps add to units_ in 90 kHz
 * units, and NextVideoTime turns units_ into milliseconds. Audio is measured straight from the
 * origin tick.
 */
#include "record/recording_clock.h"

#include <algorithm>

#include "platform/clock.h"

namespace velo {

namespace {

// 90 kHz RTP units per millisecond.
constexpr int64_t kUnitsPerMs = 90;

// Milliseconds from `earlier` to `later`; a difference past the wrap bound is
// a tick that went backwards, and counts as none.
uint32_t TickStep(uint32_t later, uint32_t earlier) {
  const uint32_t d = platform::TickDiff(later, earlier);
  return d > platform::kWrappedTickDiff ? 0 : d;
}

}  // namespace

bool RecordingClock::StartAt(uint32_t tick) {
  if (started_) return false;
  started_ = true;
  originTick_ = lastTick_ = tick;
  haveRtp_ = false;
  units_ = 0;
  lastVideo_ = -1;
  lastAudio_ = 0;
  return true;
}

int64_t RecordingClock::TickUnits(uint32_t tick) {
  const uint32_t step = TickStep(tick, lastTick_);
  if (step > 0) lastTick_ = tick;
  return int64_t{step} * kUnitsPerMs;
}

int64_t RecordingClock::NextVideoTime() {
  // Forces strictly rising times: with units_ 900 (10 ms) and lastVideo_ already 10, the result is
  // 11.
  lastVideo_ = std::max(units_ / kUnitsPerMs, lastVideo_ + 1);
  return lastVideo_;
}

int64_t RecordingClock::VideoAt(uint32_t rtpTimestamp, uint32_t tick) {
  if (!StartAt(tick)) {
    // Unsigned, so a backward step wraps past kMaxRtpStep and takes the tick branch.
    const uint32_t step = rtpTimestamp - lastRtp_;
    if (haveRtp_ && step <= kMaxRtpStep) {
      units_ += step;
      // Moves lastTick_ on, so a later tick-timed frame counts only the gap since this one.
      TickUnits(tick);
    } else {
      units_ += TickUnits(tick);
    }
  }
  haveRtp_ = true;
  lastRtp_ = rtpTimestamp;
  return NextVideoTime();
}

int64_t RecordingClock::VideoAt(uint32_t tick) {
  if (!StartAt(tick)) units_ += TickUnits(tick);
  haveRtp_ = false;
  return NextVideoTime();
}

int64_t RecordingClock::AudioAt(uint32_t tick) {
  StartAt(tick);
  lastAudio_ = std::max<int64_t>(lastAudio_, TickStep(tick, originTick_));
  return lastAudio_;
}

}  // namespace velo
