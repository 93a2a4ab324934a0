#pragma once
// JPEG over RTP (RFC 2435): the scan data of a frame's packets behind JPEG
// headers rebuilt from the payload header, giving a complete JPEG file per
// frame (ending with the end-of-image marker, as decoders and the recorder
// expect). Frames wait in a queue until the playout step releases them to
// the newest-picture store; the window decodes the newest one itself.
//
// JpegAssembler (net/rtp) is the packet logic; JpegDepacketizer adds the queue, the playout delay and the latest frame.

#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "common/newest_picture.h"
#include "session/encoded_frame_queue.h"
#include "session/playout_clock.h"
#include "net/rtp/jpeg_assembler.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "session/video_depacketizer.h"
#include "platform/sync.h"

namespace velo {

class VideoFrameSink;

// Threads: Reset, OnPacket, SetDelay and Present on the RTSP client's thread;
// Newest and PictureCount on any thread (the window).
class JpegDepacketizer final : public VideoDepacketizer {
 public:
  // Completed frames waiting for the playout step.
  static constexpr int32_t kMaxQueuedFrames = limits::kJpegQueueMaxFrames;

  // `displayEvent` and `recorder` may be null and must outlive this object.
  JpegDepacketizer(platform::Event* displayEvent, VideoFrameSink* recorder);
  JpegDepacketizer(const JpegDepacketizer&) = delete;
  JpegDepacketizer& operator=(const JpegDepacketizer&) = delete;

  void Reset() override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_.Tracker(); }
  // The newest released JPEG and the count of released frames.
  const NewestPicture& Newest() const override { return newest_; }
  void SetDelay(int32_t milliseconds) override;
  void Present() override;
  // The playout step at tick `now`.
  void PresentAt(uint32_t now);

  const JpegAssembler& Assembler() const { return assembler_; }
  int32_t Queued() const { return queue_.Count(); }

 private:
  VideoFrameSink* recorder_;

  // Client thread.
  JpegAssembler assembler_;
  EncodedFrameQueue queue_{kMaxQueuedFrames};
  PlayoutClock clock_{PlayoutClock::kJpegTuning};
  ByteBuffer scratch_;  // the frame on its way out; then the store's previous one, reused

  NewestPicture newest_;
};

}  // namespace velo
