/*
 * Keeps encoded frames in a FrameList, where each push appends the bytes to one buffer and records
 * offset, length and details in a deque. Dropping from the front pops entries and compacts the
 * buffer only later. EncodedFrameQueue guards a list with queueLock_, and PushLocked enforces the
 * frame and byte limits. After a flush or a refusal it turns frames away until a key frame
 * arrives. MoveIn hands over a producer's deferred list in one lock hold and applies the backlog
 * policies, and Pop copies the oldest frame out.
 */
#include "session/encoded_frame_queue.h"

#include <cstring>
#include <limits>

namespace velo {

bool FrameList::Push(std::span<const uint8_t> bytes, const EncodedFrameInfo& info) {
  // The buffer takes int32_t lengths, so a larger span is refused before anything changes.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return false;
  const auto length = static_cast<int32_t>(bytes.size());
  // The offset is the buffer's length before the append, which keeps frames back to back.
  const int32_t offset = bytes_.Length();
  if (!bytes_.Append(bytes.data(), length)) return false;
  entries_.push_back({offset, length, info});
  queuedBytes_ += length;
  return true;
}

std::span<const uint8_t> FrameList::Frame(int32_t index) const {
  const Entry& entry = entries_[static_cast<size_t>(index)];
  return bytes_.View().subspan(static_cast<size_t>(entry.offset), static_cast<size_t>(entry.length));
}

void FrameList::DropFront(int32_t count) {
  while (count-- > 0 && !entries_.empty()) {
    queuedBytes_ -= entries_.front().length;
    entries_.pop_front();
  }
  if (entries_.empty()) {
    bytes_.Clear();
    return;
  }
  // Move the remaining frames down once the dead space dominates, so the
  // buffer stays about the size of what is queued.
  const int32_t head = entries_.front().offset;
  // Example: a 1000-byte buffer whose first live frame starts at 600 gives 600 >= 500, so 600
  // bytes are erased and every offset moves down by 600. At an offset of 400 nothing moves.
  if (head > 0 && head >= bytes_.Length() / 2) {
    bytes_.Erase(0, head);
    for (auto& entry : entries_) entry.offset -= head;
  }
}

void FrameList::Clear() {
  entries_.clear();
  bytes_.Clear();
  queuedBytes_ = 0;
}

int32_t DropBacklogForKeyFrame(FrameList& queue, int32_t maxWaiting) {
  const int32_t waiting = queue.Count();
  // With the default maxWaiting of 2, three waiting frames are all cleared and 3 is returned,
  // while two waiting frames are kept.
  if (waiting <= maxWaiting) return 0;
  queue.Clear();
  return waiting;
}

int32_t DropStaleBeforeKeyFrame(FrameList& queue, uint32_t baseTimestamp, uint32_t windowUnits) {
  int32_t lastKey = -1;
  for (int32_t i = 0; i < queue.Count(); ++i) {
    // The unsigned difference cast to signed keeps the age right across timestamp wraparound, and
    // a frame ahead of the base gets a negative age.
    const auto age = static_cast<int32_t>(baseTimestamp - queue.Info(i).timestamp);
    // Within the window (or ahead of the base): still on time; stop here.
    if (age <= static_cast<int32_t>(windowUnits)) break;
    if (i >= 2 && queue.Info(i).key) lastKey = i;
  }
  // Example: frames 0-5 are stale and keys stand at 2 and 4, so lastKey is 4 and frames 0-3 are
  // dropped. A key only at 2 drops nothing.
  if (lastKey < 3) return 0;
  queue.DropFront(lastKey);
  return lastKey;
}

bool EncodedFrameQueue::PushLocked(std::span<const uint8_t> frame, const EncodedFrameInfo& info) {
  // While a key frame is awaited, every non-key frame counts as an overflow.
  if (needKey_ && !info.key) {
    ++overflows_;
    return false;
  }
  needKey_ = false;
  const bool fits = list_.Count() < maxFrames_ && list_.Bytes() + static_cast<int64_t>(frame.size()) <= maxBytes_;
  if (!fits) {
    // Every queued frame counts as an overflow. A key frame that fits maxBytes on its own then
    // starts the emptied queue; any other frame is refused and a key frame is awaited.
    overflows_ += list_.Count();
    list_.Clear();
    if (!info.key || static_cast<int64_t>(frame.size()) > maxBytes_) {
      ++overflows_;
      needKey_ = true;
      return false;
    }
  }
  if (!list_.Push(frame, info)) {
    ++overflows_;
    needKey_ = true;
    return false;
  }
  return true;
}

bool EncodedFrameQueue::Push(std::span<const uint8_t> frame, const EncodedFrameInfo& info) {
  CLFXAutoLock hold(queueLock_);
  return PushLocked(frame, info);
}

bool EncodedFrameQueue::Pop(ByteBuffer& out, EncodedFrameInfo& info) {
  CLFXAutoLock hold(queueLock_);
  if (list_.Empty()) return false;
  const auto frame = list_.Frame(0);
  // The frame leaves the queue even when the copy fails, so it is never retried.
  const bool got = out.Assign(frame.data(), static_cast<int32_t>(frame.size()));
  info = list_.Info(0);
  list_.DropFront(1);
  return got;
}

bool EncodedFrameQueue::Peek(EncodedFrameInfo& oldest, EncodedFrameInfo& newest) const {
  CLFXAutoLock hold(queueLock_);
  if (list_.Empty()) return false;
  oldest = list_.Info(0);
  newest = list_.Info(list_.Count() - 1);
  return true;
}

bool EncodedFrameQueue::MoveIn(FrameList& deferred, const BacklogPolicy& policy, bool wait) {
  if (wait) {
    // The lock is taken first, by waiting or by trying, and only then adopted by the holder. A
    // busy lock therefore returns false with deferred untouched.
    queueLock_.Enter();
  } else if (!queueLock_.TryEnter()) {
    return false;
  }
  {
    CLFXAutoLock hold(queueLock_, kAdoptLock);
    for (int32_t i = 0; i < deferred.Count(); ++i) {
      const EncodedFrameInfo& info = deferred.Info(i);
      if (policy.dropForKeyFrame && info.key) DropBacklogForKeyFrame(list_);
      // The result is ignored: refused frames are counted in overflows_ and still cleared from
      // deferred.
      PushLocked(deferred.Frame(i), info);
    }
    if (policy.dropStale) DropStaleBeforeKeyFrame(list_, policy.baseTimestamp, policy.windowUnits);
  }
  deferred.Clear();
  return true;
}

int32_t EncodedFrameQueue::Count() const {
  CLFXAutoLock hold(queueLock_);
  return list_.Count();
}

void EncodedFrameQueue::Clear() {
  CLFXAutoLock hold(queueLock_);
  list_.Clear();
  // Clearing also ends the wait for a key frame, so the next frame of any kind is accepted.
  needKey_ = false;
}

int32_t EncodedFrameQueue::Overflows() const {
  CLFXAutoLock hold(queueLock_);
  return overflows_;
}

}  // namespace velo
