#pragma once
// Complete encoded frames on their way from a depacketizer to a decode thread
// (H.264, MPEG-4) or to the playout step (JPEG): the frames' bytes back to
// back in one growing buffer, with each frame's length, RTP timestamp,
// arrival tick and key flag beside it. Frames leave in arrival order.
//
// FrameList is the plain container (no lock); EncodedFrameQueue guards one
// with its queue lock and bounds it. The policies that thin a backlog are
// free functions over a FrameList, so they are tested without threads.

#include <cstdint>
#include <deque>
#include <span>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "common/lock.h"
#include "platform/thread_annotations.h"

namespace velo {

struct EncodedFrameInfo {
  uint32_t timestamp = 0;    // RTP timestamp of the frame's packets (90 kHz)
  uint32_t arrivalTick = 0;  // tick when its first packet arrived
  bool key = false;          // decodable without earlier frames
};

// Not thread-safe: owned by one thread, or used under EncodedFrameQueue's lock.
class FrameList {
 public:
  // Appends a copy of `bytes`; false (and nothing changed) when the buffer
  // cannot grow.
  bool Push(std::span<const uint8_t> bytes, const EncodedFrameInfo& info);
  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // Bytes of all queued frames.
  int64_t Bytes() const { return queuedBytes_; }
  std::span<const uint8_t> Frame(int32_t index) const;
  const EncodedFrameInfo& Info(int32_t index) const { return entries_[static_cast<size_t>(index)].info; }
  // Removes the `count` oldest frames (all, when count is larger).
  void DropFront(int32_t count);
  void Clear();

 private:
  struct Entry {
    int32_t offset;  // into bytes_
    int32_t length;
    EncodedFrameInfo info;
  };
  ByteBuffer bytes_;
  std::deque<Entry> entries_;
  int64_t queuedBytes_ = 0;
};

// Without a playout delay the backlog is held short: a key frame that arrives
// while more than `maxWaiting` frames wait replaces them all (they are late,
// and the key frame does not need them). Returns the frames dropped.
int32_t DropBacklogForKeyFrame(FrameList& queue, int32_t maxWaiting = 2);

// With a playout delay: the oldest frames whose timestamps lie more than
// `windowUnits` before `baseTimestamp` can no longer be shown in time. Among
// them, from position 2 on, the last key frame is found; when it stands at
// position 3 or later every frame before it is dropped, so playing out starts
// again near the present. Returns the frames dropped.
int32_t DropStaleBeforeKeyFrame(FrameList& queue, uint32_t baseTimestamp, uint32_t windowUnits);

// The queue shared by a producer and a consumer thread. Bounded: a frame that
// would take it past its limits (a decoder that cannot keep up) flushes it,
// and frames are refused until the next key frame, so what is decoded always
// starts at a picture the decoder can use.
//
// Threads: the depacketizer pushes on the RTSP client's thread; the decode
// thread (or the playout step) takes frames.
class EncodedFrameQueue {
 public:
  static constexpr int32_t kDefaultMaxFrames = limits::kEncodedQueueMaxFrames;
  static constexpr int64_t kDefaultMaxBytes = limits::kEncodedQueueMaxBytes;

  explicit EncodedFrameQueue(int32_t maxFrames = kDefaultMaxFrames, int64_t maxBytes = kDefaultMaxBytes)
      : maxFrames_(maxFrames), maxBytes_(maxBytes) {}
  EncodedFrameQueue(const EncodedFrameQueue&) = delete;
  EncodedFrameQueue& operator=(const EncodedFrameQueue&) = delete;

  // Appends one frame under the limits (see above). False when it was refused.
  bool Push(std::span<const uint8_t> frame, const EncodedFrameInfo& info) VELO_EXCLUDES(queueLock_);
  // Moves the oldest frame into `out` (replacing its contents). False when
  // the queue is empty, or when `out` cannot grow to hold the frame (which is
  // then dropped).
  bool Pop(ByteBuffer& out, EncodedFrameInfo& info) VELO_EXCLUDES(queueLock_);
  // The oldest and newest frames' details; false when empty.
  bool Peek(EncodedFrameInfo& oldest, EncodedFrameInfo& newest) const VELO_EXCLUDES(queueLock_);
  int32_t Count() const VELO_EXCLUDES(queueLock_);
  void Clear() VELO_EXCLUDES(queueLock_);
  // Frames refused or flushed by the limits since construction.
  int32_t Overflows() const VELO_EXCLUDES(queueLock_);

  // The H.264 hand-over, which must not stall the receiving thread: the
  // caller queues each new frame on its own `deferred` list and calls this.
  // Unless `wait`, returns false at once while the lock is busy (the frames
  // stay deferred for the next call); otherwise moves every deferred frame to
  // the queue, applying `policy`, and empties `deferred`.
  struct BacklogPolicy {
    bool dropForKeyFrame = false;  // DropBacklogForKeyFrame before each key frame
    bool dropStale = false;        // DropStaleBeforeKeyFrame after the hand-over
    uint32_t baseTimestamp = 0;
    uint32_t windowUnits = 0;
  };
  bool MoveIn(FrameList& deferred, const BacklogPolicy& policy, bool wait) VELO_EXCLUDES(queueLock_);

 private:
  mutable CLFXCriticalSection queueLock_;
  bool PushLocked(std::span<const uint8_t> frame, const EncodedFrameInfo& info) VELO_REQUIRES(queueLock_);

  FrameList list_ VELO_GUARDED_BY(queueLock_);
  bool needKey_ VELO_GUARDED_BY(queueLock_) = false;
  int32_t overflows_ VELO_GUARDED_BY(queueLock_) = 0;
  const int32_t maxFrames_;
  const int64_t maxBytes_;
};

}  // namespace velo
