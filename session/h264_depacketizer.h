#pragma once
// H.264 over RTP (RFC 6184, packetization modes 0 and 1): single NAL unit
// and FU-A packets become access units in Annex B form (every NAL unit behind
// 00 00 00 01, an IDR access unit behind the stream's SPS and PPS), which a
// decode thread of its own decodes.
//
// The packet logic is H264Assembler (net/rtp); H264Depacketizer adds the
// frame queue, the playout delay and the decode thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/newest_picture.h"
#include "session/encoded_frame_queue.h"
#include "session/playout_clock.h"
#include "net/rtp/h264_assembler.h"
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

// Threads: Reset, Configure, OnPacket, SetParameterSets and SetDelay on the
// RTSP client's thread; Newest and PictureCount from any thread; the decode
// thread (started by the first packet, stopped and joined by the destructor)
// takes frames from the queue, gives them to the recorder and decodes them.
class H264Depacketizer final : public VideoDepacketizer {
 public:
  // `decoder` (the H.264 one; null: frames are recorded but not decoded),
  // `displayEvent` and `recorder` may be null and must outlive this object.
  H264Depacketizer(media::BaseDecoder* decoder, platform::Event* displayEvent, VideoFrameSink* recorder);
  ~H264Depacketizer() override;
  H264Depacketizer(const H264Depacketizer&) = delete;
  H264Depacketizer& operator=(const H264Depacketizer&) = delete;

  void SetParameterSets(std::string_view spropParameterSets) { assembler_.SetParameterSets(spropParameterSets); }
  // Where decoded pictures are counted for the stream statistics (optional).
  void SetStreamFacts(StreamFacts* facts) { facts_ = facts; }

  void Reset() override;
  // The description's "sprop-parameter-sets" (RFC 6184 8.1).
  void Configure(const SdpVideo& video) override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_.Tracker(); }
  const NewestPicture& Newest() const override { return newest_; }
  void SetDelay(int32_t milliseconds) override;

  const H264Assembler& Assembler() const { return assembler_; }
  // Frames the decode thread has finished with (recorded, decoded or dropped).
  int32_t FramesTaken() const { return framesTaken_.load(std::memory_order_acquire); }
  bool DecodeThreadRunning() const { return thread_.Running(); }

 private:
  void Enqueue(const H264Assembler::AccessUnit& unit);
  void RunDecoder();
  void DecodeOne(ByteBuffer& frame, uint32_t rtpTimestamp);

  media::BaseDecoder* decoder_;
  VideoFrameSink* recorder_;
  StreamFacts* facts_ = nullptr;
  NewestPicture newest_;  // counts the decoded pictures; the picture stays in the decoder

  // Client thread.
  H264Assembler assembler_;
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
  H264ParameterWatch watch_;
  std::atomic<int32_t> framesTaken_{0};

  platform::Thread thread_;
};

}  // namespace velo
