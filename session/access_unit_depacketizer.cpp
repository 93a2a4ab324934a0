/*
 * Completes access units from RTP packets and plays them out on a decode thread of its own. On the
 * client's thread, the assembler completes units, which wait in deferred_ until they can move into
 * the shared queue under a backlog policy. The decode thread asks the playout clock whether the
 * oldest frame is due, then pops it, records it and decodes it. The delay and clock resets reach
 * the decode thread through atomics, and the clock's base comes back to Enqueue the same way.
 */
#include "session/access_unit_depacketizer.h"

#include <algorithm>
#include <atomic>

#include "media/video_decoders.h"
#include "net/connection_settings.h"
#include "common/frame_sink.h"
#include "platform/clock.h"

namespace velo {

AccessUnitDepacketizer::AccessUnitDepacketizer(std::unique_ptr<AccessUnitAssembler> assembler,
                                               media::BaseDecoder* decoder, platform::Event* displayEvent,
                                               VideoFrameSink* recorder)
    : decoder_(decoder), recorder_(recorder), newest_(displayEvent), assembler_(std::move(assembler)) {}

AccessUnitDepacketizer::~AccessUnitDepacketizer() { thread_.Stop(&wake_); }

void AccessUnitDepacketizer::Reset() {
  assembler_->Reset();
  deferred_.Clear();
  queue_.Clear();
  // The decode thread reapplies the delay to the clock on its next pass. Until the clock publishes
  // a new base, stale frames are not dropped.
  resetClock_.store(true, std::memory_order_release);
  hasBase_.store(false, std::memory_order_release);
}

void AccessUnitDepacketizer::Configure(const SdpVideo& video) {
  assembler_->Configure(video.config, video.fmtp);
}

void AccessUnitDepacketizer::SetDelay(int32_t milliseconds) {
  // A negative delay counts as none.
  delayMs_.store(milliseconds > 0 ? milliseconds : 0, std::memory_order_release);
  resetClock_.store(true, std::memory_order_release);
}

int32_t AccessUnitDepacketizer::OnPacket(std::span<const uint8_t> packet) {
  // The thread runs from the first packet until the destructor stops it.
  if (!thread_.Started()) thread_.Start([this] { RunDecoder(); }, "VideoDecode");
  const int32_t result = assembler_->OnPacket(packet, platform::TickCount());
  if (result == kFrameComplete) Enqueue(assembler_->Completed());
  return result;
}

void AccessUnitDepacketizer::Enqueue(const AssembledAccessUnit& unit) {
  if (!deferred_.Push(unit.bytes, {unit.timestamp, unit.arrivalTick, unit.key})) return;
  EncodedFrameQueue::BacklogPolicy policy;
  const int32_t delay = delayMs_.load(std::memory_order_acquire);
  // Without a delay, the queue drops for a key frame. With a delay, the stale window is the delay
  // plus 2000 ms, so 500 ms gives 2500 ms in clock units. Before the first base, neither rule is
  // set.
  if (delay == 0) {
    policy.dropForKeyFrame = true;
  } else if (hasBase_.load(std::memory_order_acquire)) {
    policy.dropStale = true;
    policy.baseTimestamp = baseTimestamp_.load(std::memory_order_acquire);
    policy.windowUnits = static_cast<uint32_t>((delay + 2000) * PlayoutClock::kUnitsPerMs);
  }
  // The decode thread holds the queue lock only to copy a frame out; should
  // it be busy that long, frames wait here, but never more than a few.
  constexpr int32_t kMaxDeferred = 4;
  // The last argument turns true once more than four frames wait here.
  if (queue_.MoveIn(deferred_, policy, deferred_.Count() > kMaxDeferred)) wake_.Set();
}

void AccessUnitDepacketizer::RunDecoder() {
  // Reopens the decoder on this thread, before its first frame.
  if (decoder_ != nullptr) decoder_->Reopen();
  ByteBuffer frame;
  uint32_t waitMs = 200;
  while (thread_.Running()) {
    // Waits 200 ms, or the clock's wait for a frame not yet due, unless a new frame wakes it.
    wake_.Wait(waitMs);
    waitMs = 200;
    while (thread_.Running()) {
      // The flag is cleared as it is read, so each reset applies once.
      if (resetClock_.exchange(false, std::memory_order_acq_rel)) {
        clock_.SetDelay(delayMs_.load(std::memory_order_acquire));
      }
      EncodedFrameInfo oldest;
      EncodedFrameInfo newest;
      if (!queue_.Peek(oldest, newest)) break;
      const auto decision = clock_.Decide(platform::TickCount(), oldest.timestamp, newest.timestamp);
      // Published after every decision, so Enqueue thins with the current base.
      hasBase_.store(clock_.HasBase(), std::memory_order_release);
      baseTimestamp_.store(clock_.BaseTimestamp(), std::memory_order_release);
      if (!decision.due) {
        waitMs = decision.waitMs;
        break;
      }
      EncodedFrameInfo info;
      if (!queue_.Pop(frame, info)) break;
      // The clock sees how many frames are left after this one.
      clock_.OnFrameTaken(info.arrivalTick, info.timestamp, queue_.Count());
      DecodeOne(frame, info.timestamp);
      // Counted once the frame is fully handled, so that whoever sees the
      // count also sees what the frame did.
      framesTaken_.fetch_add(1, std::memory_order_release);
    }
  }
}

void AccessUnitDepacketizer::DecodeOne(ByteBuffer& frame, uint32_t rtpTimestamp) {
  const auto bytes = frame.View();
  if (!assembler_->IsDecodable(bytes)) return;
  const bool serialise = watch_.BeforeDecode(assembler_->StreamHeader(bytes));
  // The frame is recorded before it is decoded, so it is recorded even when decoding fails or
  // there is no decoder.
  if (recorder_ != nullptr && recorder_->IsRecording()) recorder_->AddTimedVideoFrame(bytes, rtpTimestamp);
  if (decoder_ == nullptr) return;
  media::BitmapInfoHeader header{};
  if (decoder_->Decode(bytes, &header, serialise) < 0) return;
  // Only frames that decoded count as pictures.
  newest_.MarkDecoded();
  if (facts_ != nullptr) facts_->AddReceivedFrames(1);
}

}  // namespace velo
