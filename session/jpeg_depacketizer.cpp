#include "session/jpeg_depacketizer.h"

#include <utility>

#include "common/frame_sink.h"
#include "platform/clock.h"

namespace velo {
// ---------------------------------------------------------------------------
// JpegDepacketizer

JpegDepacketizer::JpegDepacketizer(platform::Event* displayEvent, VideoFrameSink* recorder)
    : displayEvent_(displayEvent), recorder_(recorder) {}

void JpegDepacketizer::Reset() {
  assembler_.Reset();
  queue_.Clear();
  clock_.Reset();
}

void JpegDepacketizer::SetDelay(int32_t milliseconds) { clock_.SetDelay(milliseconds); }

int32_t JpegDepacketizer::OnPacket(std::span<const uint8_t> packet) {
  const int32_t result = assembler_.OnPacket(packet, platform::TickCount());
  if (result == kFrameComplete) {
    const auto& frame = assembler_.Completed();
    queue_.Push(frame.bytes, {frame.timestamp, frame.arrivalTick, true});
  }
  return result;
}

void JpegDepacketizer::Present() { PresentAt(platform::TickCount()); }

void JpegDepacketizer::PresentAt(uint32_t now) {
  EncodedFrameInfo oldest;
  EncodedFrameInfo newest;
  while (queue_.Peek(oldest, newest)) {
    if (!clock_.Decide(now, oldest.timestamp, newest.timestamp).due) return;
    EncodedFrameInfo info;
    if (!queue_.Pop(scratch_, info)) return;
    clock_.OnFrameTaken(info.arrivalTick, info.timestamp, queue_.Count());
    if (recorder_ != nullptr && recorder_->IsRecording()) recorder_->AddVideoFrame(scratch_.View());
    // The window copies under the frame lock; handing the buffer over by a
    // swap keeps the lock held for no more than that.
    frameLock_.Enter();
    std::swap(latest_, scratch_);
    frameLock_.Leave();
    released_.fetch_add(1, std::memory_order_acq_rel);
    if (displayEvent_ != nullptr) displayEvent_->Set();
  }
}

int32_t JpegDepacketizer::CopyLatestJpeg(ByteBuffer& out) const {
  frameLock_.Enter();
  const int32_t length = out.Assign(latest_.Data(), latest_.Length()) ? latest_.Length() : 0;
  frameLock_.Leave();
  return length;
}

}  // namespace velo
