#pragma once
// H.264 and H.265 over RTP: their assemblers (net/rtp: H264Assembler,
// H265Assembler) make access units in Annex B form, which a decode thread of
// the depacketizer's own decodes. AccessUnitDepacketizer adds the frame
// queue, the playout delay and the decode thread to whichever assembler it
// is given.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "common/byte_buffer.h"
#include "common/newest_picture.h"
#include "session/encoded_frame_queue.h"
#include "session/playout_clock.h"
#include "net/rtp/access_unit_assembler.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "session/video_depacketizer.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

class VideoFrameSink;
class StreamFacts;
namespace media {
class BaseDecoder;
}

// Threads: Reset, Configure, OnPacket and SetDelay on the RTSP client's
// thread; Newest and PictureCount from any thread; the decode
// thread (started by the first packet, stopped and joined by the destructor)
// takes frames from the queue, gives them to the recorder and decodes them.
class AccessUnitDepacketizer final : public VideoDepacketizer {
 public:
  // `assembler` is the codec's packet logic; `decoder` (the codec's; null:
  // frames are recorded but not decoded), `displayEvent` and `recorder` may
  // be null and must outlive this object.
  AccessUnitDepacketizer(std::unique_ptr<AccessUnitAssembler> assembler, media::BaseDecoder* decoder,
                         platform::Event* displayEvent, VideoFrameSink* recorder);
  ~AccessUnitDepacketizer() override;
  AccessUnitDepacketizer(const AccessUnitDepacketizer&) = delete;
  AccessUnitDepacketizer& operator=(const AccessUnitDepacketizer&) = delete;

  // Where decoded pictures are counted for the stream statistics (optional).
  void SetStreamFacts(StreamFacts* facts) { facts_ = facts; }

  void Reset() override;
  // The description's format parameters, for the assembler (parameter sets,
  // decoding order numbers).
  void Configure(const SdpVideo& video) override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_->Tracker(); }
  const NewestPicture& Newest() const override { return newest_; }
  void SetDelay(int32_t milliseconds) override;

  const AccessUnitAssembler& Assembler() const { return *assembler_; }
  // Frames the decode thread has finished with (recorded, decoded or dropped).
  int32_t FramesTaken() const { return framesTaken_.load(std::memory_order_acquire); }
  bool DecodeThreadRunning() const { return thread_.Running(); }

 private:
  void Enqueue(const AssembledAccessUnit& unit);
  void RunDecoder();
  void DecodeOne(ByteBuffer& frame, uint32_t rtpTimestamp);

  media::BaseDecoder* decoder_;
  VideoFrameSink* recorder_;
  StreamFacts* facts_ = nullptr;
  NewestPicture newest_;  // counts the decoded pictures; the picture stays in the decoder

  // Client thread (its decode-thread checks on the decode thread).
  const std::unique_ptr<AccessUnitAssembler> assembler_;
  FrameList deferred_;  // frames waiting for the queue lock

  EncodedFrameQueue queue_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};
  // The delay is written by the client thread and read by the decode thread.
  std::atomic<int32_t> delayMs_{0};
  std::atomic<bool> resetClock_{false};
  // The base the client uses to thin a stale backlog, published by the
  // decode thread.
  std::atomic<bool> hasBase_{false};
  std::atomic<uint32_t> baseTimestamp_{0};

  // Decode thread.
  PlayoutClock clock_{PlayoutClock::kH264Tuning};
  ParameterWatch watch_;
  std::atomic<int32_t> framesTaken_{0};

  platform::Thread thread_;
};

}  // namespace velo
