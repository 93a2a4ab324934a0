#pragma once
// JPEG over RTP (RFC 2435): the scan data of a frame's packets behind JPEG
// headers rebuilt from the payload header, giving a complete JPEG file per
// frame (ending with the end-of-image marker, as decoders and the recorder
// expect). Frames wait in a queue until the playout step releases them to
// the window; the window decodes the newest one itself.
//
// JpegAssembler is the packet logic, pure over packet bytes.
// JpegDepacketizer adds the queue, the playout delay and the latest frame.

#include <atomic>
#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "common/lock.h"
#include "session/encoded_frame_queue.h"
#include "session/playout_clock.h"
#include "net/rtp/rfc2435_headers.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "session/video_depacketizer.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace velo {

class VideoFrameSink;

// Owned by one JpegDepacketizer and used on the RTSP client's thread.
class JpegAssembler {
 public:
  // A frame larger than this is dropped.
  static constexpr int32_t kMaxFrameBytes = 8 << 20;

  struct Frame {
    std::span<const uint8_t> bytes;  // a JPEG file; valid until the next OnPacket or Reset
    uint32_t timestamp = 0;
    uint32_t arrivalTick = 0;
  };

  JpegAssembler() { Reset(); }
  void Reset();
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now);
  const Frame& Completed() const { return completed_; }
  const RtpSequenceTracker& Tracker() const { return tracker_; }
  bool Waiting() const { return waiting_; }
  // Times the JPEG headers were rebuilt (a parameter or table change).
  int32_t HeaderBuilds() const { return headerBuilds_; }
  // Frames dropped for a bad header, a missing table, a hole or their size.
  int32_t Dropped() const { return dropped_; }

 private:
  // The parameters the headers were built from.
  struct HeaderKey {
    uint8_t type = 0xFF;
    uint8_t q = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t restartInterval = 0;
    QuantTable luma{};
    QuantTable chroma{};
    bool operator==(const HeaderKey&) const = default;
  };

  // Drops the frame under assembly (completed frames are elsewhere).
  void DropPartial();
  // Starts a frame from its first packet; false when it cannot be rebuilt.
  bool BeginFrame(const Rfc2435Header& header, std::span<const uint8_t>& scan, uint32_t now);

  RtpSequenceTracker tracker_;
  ByteBuffer frame_;
  bool inFrame_ = false;
  uint32_t nextOffset_ = 0;  // the fragment offset the next packet must have
  uint32_t frameTick_ = 0;
  bool waiting_ = true;

  HeaderKey key_;
  ByteBuffer headers_;
  bool haveHeaders_ = false;
  // The last in-band tables, reused by frames that do not repeat them.
  bool haveInbandTables_ = false;
  uint8_t inbandQ_ = 0;
  QuantTable inbandLuma_{};
  QuantTable inbandChroma_{};

  Frame completed_;
  int32_t headerBuilds_ = 0;
  int32_t dropped_ = 0;
};

// Threads: Reset, OnPacket, SetDelay and Present on the RTSP client's thread;
// PictureCount, CopyLatestJpeg and FrameLock on any thread (the window).
class JpegDepacketizer final : public VideoDepacketizer {
 public:
  // Completed frames waiting for the playout step.
  static constexpr int32_t kMaxQueuedFrames = 30;

  // `displayEvent` and `recorder` may be null and must outlive this object.
  JpegDepacketizer(platform::Event* displayEvent, VideoFrameSink* recorder);
  JpegDepacketizer(const JpegDepacketizer&) = delete;
  JpegDepacketizer& operator=(const JpegDepacketizer&) = delete;

  void Reset() override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_.Tracker(); }
  int32_t PictureCount() const override { return released_.load(std::memory_order_acquire); }
  void SetDelay(int32_t milliseconds) override;
  void Present() override;
  // The playout step at tick `now`.
  void PresentAt(uint32_t now);

  // The newest released JPEG, copied under the frame lock; its length (0: none).
  int32_t CopyLatestJpeg(ByteBuffer& out) const;
  CLFXCriticalSection& FrameLock() const { return frameLock_; }
  const JpegAssembler& Assembler() const { return assembler_; }
  int32_t Queued() const { return queue_.Count(); }

 private:
  platform::Event* displayEvent_;
  VideoFrameSink* recorder_;

  // Client thread.
  JpegAssembler assembler_;
  EncodedFrameQueue queue_{kMaxQueuedFrames};
  PlayoutClock clock_{PlayoutClock::kJpegTuning};
  ByteBuffer scratch_;

  mutable CLFXCriticalSection frameLock_;
  ByteBuffer latest_ VELO_GUARDED_BY(frameLock_);
  std::atomic<int32_t> released_{0};
};

}  // namespace velo
