/*
 * Owns one motion stream at a time and moves its readings into the history. Start replaces the
 * stream, starts it and clears the history. Take, called by the owning window, applies the
 * stream's current reading.
 */
#include "dialogs/motion_feed.h"

#include "net/http/motion_state.h"

namespace velo {

MotionFeed::MotionFeed(std::function<ConnectionSettings()> settings) : settings_(std::move(settings)) {}

MotionFeed::~MotionFeed() = default;

void MotionFeed::Start(const EventStreamAddress& address) {
  stream_.reset();  // the old stream's worker ends before the new one starts
  stream_ = std::make_unique<MotionState>(address.host, address.path, StreamSettings(settings_, address));
  stream_->Start();
  history_.Reset();
}

void MotionFeed::Take() {
  // Before the first Start there is no stream and Take does nothing.
  if (stream_ == nullptr) return;
  const MotionState::Reading reading = stream_->Take();
  history_.Apply(reading.enabled, reading.sensitivity, reading.levels);
}

}  // namespace velo
