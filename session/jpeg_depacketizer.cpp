/*
 * Turns RTP JPEG packets into queued frames and releases them at playout. OnPacket feeds the
 * assembler and pushes each completed frame, marked as a key frame, into the bounded queue.
 * PresentAt gives the playout clock the oldest and newest queued timestamps, and moves each due
 * frame to the recorder and the newest-picture store.
 */
#include "session/jpeg_depacketizer.h"

#include "common/frame_sink.h"
#include "platform/clock.h"

namespace velo {
// ---------------------------------------------------------------------------
// JpegDepacketizer

JpegDepacketizer::JpegDepacketizer(platform::Event* displayEvent, VideoFrameSink* recorder)
    : recorder_(recorder), newest_(displayEvent) {}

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
    // Every frame is marked key, so after a flush the queue accepts the next frame that fits its
    // byte limit.
    queue_.Push(frame.bytes, {frame.timestamp, frame.arrivalTick, true});
  }
  return result;
}

void JpegDepacketizer::Present() { PresentAt(platform::TickCount()); }

void JpegDepacketizer::PresentAt(uint32_t now) {
  EncodedFrameInfo oldest;
  EncodedFrameInfo newest;
  while (queue_.Peek(oldest, newest)) {
    // The loop stops at the first frame that is not due, and later frames wait for the next step.
    if (!clock_.Decide(now, oldest.timestamp, newest.timestamp).due) return;
    EncodedFrameInfo info;
    if (!queue_.Pop(scratch_, info)) return;
    clock_.OnFrameTaken(info.arrivalTick, info.timestamp, queue_.Count());
    if (recorder_ != nullptr && recorder_->IsRecording()) recorder_->AddVideoFrame(scratch_.View());
    // The frame is swapped into the store, and scratch_ receives the store's previous buffer for
    // reuse.
    newest_.StoreBySwap(scratch_);
  }
}

}  // namespace velo
