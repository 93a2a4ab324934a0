#pragma once
// What both motion windows read: the camera's motion stream (a MotionState,
// owned, one per start) feeding a MotionHistory.
//
// Threads: the owning window's (UI) thread; the stream's worker fills the
// MotionState behind its lock.

#include <functional>
#include <memory>

#include "dialogs/motion_history.h"
#include "net/connection_settings.h"
#include "net/http/event_parts.h"

namespace velo {

class MotionState;

class MotionFeed {
 public:
  // `settings` gives the HTTP port and credentials when a stream starts.
  explicit MotionFeed(std::function<ConnectionSettings()> settings);
  ~MotionFeed();
  MotionFeed(const MotionFeed&) = delete;
  MotionFeed& operator=(const MotionFeed&) = delete;

  // Replaces the stream (an empty path: the token stream) and starts the
  // history from zero.
  void Start(const EventStreamAddress& address);
  // Takes what the stream queued into the history.
  void Take();
  const MotionHistory& History() const { return history_; }

 private:
  std::function<ConnectionSettings()> settings_;
  std::unique_ptr<MotionState> stream_;
  MotionHistory history_;
};

}  // namespace velo
