#include "session/playout_clock.h"

#include "platform/clock.h"

namespace velo {

void PlayoutClock::SetDelay(int32_t milliseconds) {
  delayMs_ = milliseconds > 0 ? milliseconds : 0;
  Reset();
}

void PlayoutClock::Reset() {
  hasBase_ = false;
  leads_.clear();
  leadSum_ = 0;
}

void PlayoutClock::TakeBase(uint32_t now, uint32_t timestamp) {
  hasBase_ = true;
  baseTick_ = now;
  baseTimestamp_ = timestamp;
}

uint32_t PlayoutClock::Target(uint32_t now) const {
  const auto elapsed = static_cast<int32_t>(platform::TickDiff(now, baseTick_));
  return baseTimestamp_ + static_cast<uint32_t>(static_cast<int64_t>(elapsed) * kUnitsPerMs);
}

int32_t PlayoutClock::AverageLead() const {
  return leads_.empty() ? 0 : static_cast<int32_t>(leadSum_ / static_cast<int64_t>(leads_.size()));
}

PlayoutClock::Decision PlayoutClock::Decide(uint32_t now, uint32_t frontTimestamp, uint32_t newestTimestamp) {
  if (!Enabled()) return {true, 0};
  const uint32_t age = platform::TickDiff(now, baseTick_);
  // A wrapped difference means the tick went backwards; an old base means the
  // stream stalled. Either way the mapping no longer holds.
  if (!hasBase_ || age > kMaxBaseAgeMs) TakeBase(now, newestTimestamp);
  const uint32_t target = Target(now);
  const int32_t late = static_cast<int32_t>(target - frontTimestamp);
  const int32_t delay = static_cast<int32_t>(delayMs_ * kUnitsPerMs);
  if (late >= delay || late < -kJumpUnits) {
    if (late < -kJumpUnits) {
      TakeBase(now, frontTimestamp);
    } else {
      TakeBase(now, target);
    }
    return {true, 0};
  }
  // Sleep half of what is left, so that a frame is never shown much late.
  const uint32_t waitMs = static_cast<uint32_t>((static_cast<int64_t>(delay) - late) / kUnitsPerMs / 2);
  return {false, waitMs < kMinWaitMs ? kMinWaitMs : waitMs};
}

void PlayoutClock::OnFrameTaken(uint32_t arrivalTick, uint32_t timestamp, int32_t queued) {
  if (!Enabled() || !hasBase_) return;
  const int32_t lead = static_cast<int32_t>(timestamp - Target(arrivalTick));
  if (lead > kJumpUnits || lead < -kJumpUnits) return;  // a jump: Decide takes a new base
  leads_.push_back(lead);
  leadSum_ += lead;
  while (static_cast<int32_t>(leads_.size()) > tuning_.window) {
    leadSum_ -= leads_.front();
    leads_.pop_front();
  }
  if (static_cast<int32_t>(leads_.size()) < tuning_.minSamples || queued <= tuning_.minQueued) return;
  const int32_t average = AverageLead();
  int32_t step = 0;
  if (average >= kDriftStep) step = kDriftStep;
  if (average <= -kDriftStep) step = -kDriftStep;
  if (step == 0) return;
  // Move the base with the drift, and the samples with the base, so that one
  // drift is corrected once.
  baseTimestamp_ += static_cast<uint32_t>(step);
  for (auto& sample : leads_) sample -= step;
  leadSum_ -= static_cast<int64_t>(step) * static_cast<int64_t>(leads_.size());
}

}  // namespace velo
