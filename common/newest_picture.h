#pragma once
// The newest picture of a stream, as the window takes it: a count that grows
// by one per picture (the window redraws when it moves), the display event
// that wakes the window's render thread, and, for streams the window decodes
// itself (JPEG over HTTP or RTP), the picture's bytes behind the frame lock.
// Streams decoded on a decode thread of their own (H.264, MPEG-4) keep the
// picture in their decoder and only count it here.
//
// The count moves under the frame lock with the bytes, so that a reader that
// copies the bytes sees at most the count of the picture it copied.
//
// Threads: the store calls on the stream's thread (the MJPEG worker, the RTSP
// client's thread, a decode thread); Count and Copy on any thread (the
// window's render thread). The frame lock is a leaf lock, held only while
// bytes are copied or swapped.

#include <atomic>
#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/lock.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace velo {

class NewestPicture {
 public:
  // `displayEvent` (may be null) belongs to the camera link and outlives the store.
  explicit NewestPicture(platform::Event* displayEvent) : displayEvent_(displayEvent) {}
  NewestPicture(const NewestPicture&) = delete;
  NewestPicture& operator=(const NewestPicture&) = delete;

  // Keeps a copy of `picture` as the newest. False when there is no memory
  // for it: the previous picture stays and nothing is counted.
  bool Store(std::span<const uint8_t> picture);
  // Takes `picture`'s bytes as the newest by a swap, so that the lock is held
  // for no longer than that; `picture` gets the previous bytes back, to be
  // reused.
  void StoreBySwap(ByteBuffer& picture);
  // A picture that stays in its decoder is ready: counted, the window woken.
  void MarkDecoded();

  // Pictures made ready since the start.
  int32_t Count() const { return count_.load(std::memory_order_acquire); }
  // Copies the newest picture's bytes; their length (0: none, or no memory
  // for the copy).
  int32_t Copy(ByteBuffer& out) const;

 private:
  void WakeWindow() {
    if (displayEvent_ != nullptr) displayEvent_->Set();
  }

  platform::Event* displayEvent_;
  std::atomic<int32_t> count_{0};
  mutable CLFXCriticalSection frameLock_;
  ByteBuffer bytes_ VELO_GUARDED_BY(frameLock_);
};

}  // namespace velo
