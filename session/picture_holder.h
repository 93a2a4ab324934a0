#pragma once
// The newest-picture side of a decode thread, as the window sees it: how many
// pictures were decoded (the window redraws when the count moves), the event
// that wakes the window's render thread, and the frame lock the window holds
// while it copies a picture out of the decoder.
//
// Threads: OnPicture on the decode thread; Count and FrameLock on any thread.
// The frame lock is a leaf lock.

#include <atomic>
#include <cstdint>

#include "common/lock.h"
#include "platform/sync.h"

namespace velo {

class PictureHolder {
 public:
  // `displayEvent` (may be null) belongs to the camera link.
  explicit PictureHolder(platform::Event* displayEvent) : displayEvent_(displayEvent) {}
  PictureHolder(const PictureHolder&) = delete;
  PictureHolder& operator=(const PictureHolder&) = delete;

  // A new picture is in the decoder: count it and wake the window.
  void OnPicture() {
    count_.fetch_add(1, std::memory_order_release);
    if (displayEvent_ != nullptr) displayEvent_->Set();
  }
  int32_t Count() const { return count_.load(std::memory_order_acquire); }
  CLFXCriticalSection& FrameLock() const { return frameLock_; }

 private:
  platform::Event* displayEvent_;
  std::atomic<int32_t> count_{0};
  mutable CLFXCriticalSection frameLock_;
};

}  // namespace velo
