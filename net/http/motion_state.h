#pragma once
// MotionState and FaceState: the latest motion-detection and face-detection
// values a camera reports on its event streams (EventStreamClient), kept for
// the windows that show them.
//
// MotionState queues the motion levels in arrival order for a reader that
// takes them; when nobody takes them, the queue keeps only the newest
// kMaxQueuedLevels (the graph shows no more than that). FaceState keeps the
// boxes of the newest face event, replaced at every event.
//
// Threads: the owner (a window, on the UI thread) constructs, starts, stops
// and destroys; the client's worker writes the values; readers on any thread
// (the render thread for the faces) copy them out under the object's lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/lock.h"
#include "net/connection_settings.h"
#include "net/http/event_parts.h"
#include "net/http/event_stream.h"
#include "platform/thread_annotations.h"

namespace velo {

// The settings a stream at `address` uses: the page's (from `page`, when
// given), with the address's own port in place of the HTTP port.
ConnectionSettings StreamSettings(const std::function<ConnectionSettings()>& page, const EventStreamAddress& address);

class MotionState final : private EventStreamSink {
 public:
  static constexpr size_t kMaxQueuedLevels = 100;

  // An empty path selects the token stream (EventStreamClient).
  MotionState(std::string host, std::string path, const ConnectionSettings& settings);
  ~MotionState() override;

  bool Start() { return client_.Start(); }
  void Stop() { client_.Stop(); }
  const EventStreamClient& Client() const { return client_; }

  struct Reading {
    bool enabled = false;
    int32_t sensitivity = 0;
    std::vector<int32_t> levels;  // oldest first; taken out of the queue
  };
  // The current values, with the queued levels taken out of the queue.
  Reading Take();

 private:
  void OnEventPart(std::string_view text) override;
  void OnMotionTokens(std::span<const MotionToken> tokens) override;
  void QueueLevel(int32_t level) VELO_REQUIRES(valuesLock_);

  CLFXCriticalSection valuesLock_;
  bool enabled_ VELO_GUARDED_BY(valuesLock_) = false;
  int32_t sensitivity_ VELO_GUARDED_BY(valuesLock_) = 0;
  std::deque<int32_t> levels_ VELO_GUARDED_BY(valuesLock_);
  // Last: its worker calls back into the members above.
  EventStreamClient client_;
};

class FaceState final : private EventStreamSink {
 public:
  FaceState(std::string host, std::string path, const ConnectionSettings& settings);
  ~FaceState() override;

  bool Start() { return client_.Start(); }
  void Stop() { client_.Stop(); }
  const EventStreamClient& Client() const { return client_; }

  // The boxes of the newest event (none while face detection is off).
  std::vector<FaceBox> Faces() const;
  bool Enabled() const;

 private:
  void OnEventPart(std::string_view text) override;
  void OnMotionTokens(std::span<const MotionToken>) override {}

  mutable CLFXCriticalSection facesLock_;
  bool enabled_ VELO_GUARDED_BY(facesLock_) = false;
  std::vector<FaceBox> faces_ VELO_GUARDED_BY(facesLock_);
  EventStreamClient client_;
};

}  // namespace velo
