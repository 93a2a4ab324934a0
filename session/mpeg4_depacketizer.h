#pragma once
// MPEG-4 Part 2 video over RTP (RFC 3016): the payloads of one frame are
// joined until the marker, the stream is entered at an I-VOP, and a decode
// thread of its own decodes the frames.
//
// The packet logic and the configuration helpers are in
// net/rtp/mpeg4_assembler.h; Mpeg4Depacketizer adds the frame queue and the
// decode thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/newest_picture.h"
#include "common/lock.h"
#include "session/encoded_frame_queue.h"
#include "net/rtp/mpeg4_assembler.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "session/video_depacketizer.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

class StreamFacts;
namespace media {
class BaseDecoder;
}

// Threads: Reset, Configure, OnPacket and SetConfig on the RTSP client's
// thread; Newest and PictureCount from any thread; the decode thread (started
// by the first packet, stopped and joined by the destructor) decodes the
// queue.
class Mpeg4Depacketizer final : public VideoDepacketizer {
 public:
  // `decoder` (the MPEG-4 one; null: frames are dropped), `displayEvent` and
  // `facts` may be null and must outlive this object.
  Mpeg4Depacketizer(media::BaseDecoder* decoder, platform::Event* displayEvent, StreamFacts* facts);
  ~Mpeg4Depacketizer() override;
  Mpeg4Depacketizer(const Mpeg4Depacketizer&) = delete;
  Mpeg4Depacketizer& operator=(const Mpeg4Depacketizer&) = delete;

  // The SDP's "config": the picture size and the configuration go to the
  // stream facts, the configuration also to the decode thread.
  void SetConfig(std::string_view configHex);

  void Reset() override;
  // The description's "config" (RFC 3016 5.2).
  void Configure(const SdpVideo& video) override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_.Tracker(); }
  const NewestPicture& Newest() const override { return newest_; }

  const Mpeg4Assembler& Assembler() const { return assembler_; }
  // Frames the decode thread has finished with (decoded or dropped).
  int32_t FramesTaken() const { return framesTaken_.load(std::memory_order_acquire); }

 private:
  void RunDecoder();
  void DecodeOne(std::span<const uint8_t> frame);

  media::BaseDecoder* decoder_;
  StreamFacts* facts_;
  NewestPicture newest_;  // counts the decoded pictures; the picture stays in the decoder

  Mpeg4Assembler assembler_;  // client thread
  EncodedFrameQueue queue_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};

  mutable CLFXCriticalSection configLock_;
  ByteBuffer config_ VELO_GUARDED_BY(configLock_);
  std::atomic<bool> restart_{false};  // Reset asks the decode thread to wait for an I-VOP again

  // Decode thread.
  bool hadPicture_ = false;
  ByteBuffer prepared_;
  std::atomic<int32_t> framesTaken_{0};

  platform::Thread thread_;
};

}  // namespace velo
