#pragma once
// MPEG-4 Part 2 video over RTP (RFC 3016): the payloads of one frame are
// joined until the marker, the stream is entered at an I-VOP, and a decode
// thread of its own decodes the frames.
//
// Mpeg4Assembler is the packet logic, pure over packet bytes. The
// configuration helpers parse the SDP's "config" (the visual object sequence
// and video object layer headers). Mpeg4Depacketizer adds the frame queue
// and the decode thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_buffer.h"
#include "common/lock.h"
#include "session/encoded_frame_queue.h"
#include "session/picture_holder.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "session/video_depacketizer.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

class StreamFacts;
namespace media {
class Mpeg4Decoder;
}

namespace mpeg4 {
inline constexpr uint8_t kVisualObjectSequence = 0xB0;
inline constexpr uint8_t kVop = 0xB6;

// The most configuration bytes kept (as many as the stream facts keep).
inline constexpr size_t kMaxConfigBytes = 544;

// The bytes of a "config" value from the visual object sequence start code
// ("000001B0", any case) on, as far as the hex digits go (at most
// kMaxConfigBytes). Empty when there is no such start code.
std::vector<uint8_t> ConfigFromHex(std::string_view hex);

// What the video object layer header says about the picture.
struct VolInfo {
  bool rectangular = false;
  int32_t width = 0;  // rectangular shapes only
  int32_t height = 0;
  uint32_t timeIncrementResolution = 0;
};
// Finds the video object layer (start code 00 00 01 20-2F) in `config` and
// parses its header (ISO/IEC 14496-2 6.2.3) up to the picture size. nullopt
// when it is missing, truncated or malformed.
std::optional<VolInfo> ParseVideoObjectLayer(std::span<const uint8_t> config);

// Offset of the first start code (00 00 01 and its code byte) at or after
// `from`; -1 when none.
int32_t FindStartCode(std::span<const uint8_t> bytes, size_t from = 0);
// True when the first VOP in `bytes` is intra coded (vop_coding_type 0).
// False when no whole VOP header start is there.
bool FirstVopIsIntra(std::span<const uint8_t> bytes);
}  // namespace mpeg4

// Owned by one Mpeg4Depacketizer and used on the RTSP client's thread.
class Mpeg4Assembler {
 public:
  static constexpr int32_t kMaxFrameBytes = 4 << 20;

  struct Frame {
    std::span<const uint8_t> bytes;  // valid until the next OnPacket or Reset
    uint32_t timestamp = 0;
    uint32_t arrivalTick = 0;
    bool key = false;  // starts with an I-VOP
  };

  Mpeg4Assembler() { Reset(); }
  void Reset();
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now);
  const Frame& Completed() const { return completed_; }
  const RtpSequenceTracker& Tracker() const { return tracker_; }
  bool WaitingForKeyFrame() const { return waiting_; }
  int32_t Oversized() const { return oversized_; }

 private:
  void Discard();

  RtpSequenceTracker tracker_;
  ByteBuffer frame_;
  uint32_t frameTick_ = 0;
  bool waiting_ = true;
  // The next packet starts a frame, and that frame is checked for an I-VOP.
  bool checkNext_ = true;
  Frame completed_;
  int32_t oversized_ = 0;
};

// The decode thread's view of one queued frame: what to hand to the decoder,
// built in `out`. Anything before the first start code is cut; a frame
// without a VOP is dropped; until the first picture only I-VOPs pass, and
// one that does not carry its own configuration gets `config` in front.
// Returns false to drop the frame.
bool PrepareMpeg4Frame(std::span<const uint8_t> frame, bool hadPicture, std::span<const uint8_t> config,
                       ByteBuffer& out);

// Threads: Reset, OnPacket and SetConfig on the RTSP client's thread;
// PictureCount and Holder from any thread; the decode thread (started by the
// first packet, stopped and joined by the destructor) decodes the queue.
class Mpeg4Depacketizer final : public VideoDepacketizer {
 public:
  // `decoder` (null: frames are dropped), `displayEvent` and `facts` may
  // be null and must outlive this object.
  Mpeg4Depacketizer(media::Mpeg4Decoder* decoder, platform::Event* displayEvent, StreamFacts* facts);
  ~Mpeg4Depacketizer() override;
  Mpeg4Depacketizer(const Mpeg4Depacketizer&) = delete;
  Mpeg4Depacketizer& operator=(const Mpeg4Depacketizer&) = delete;

  // The SDP's "config": the picture size and the configuration go to the
  // stream facts, the configuration also to the decode thread.
  void SetConfig(std::string_view configHex);

  void Reset() override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_.Tracker(); }
  int32_t PictureCount() const override { return holder_.Count(); }

  PictureHolder& Holder() { return holder_; }
  const Mpeg4Assembler& Assembler() const { return assembler_; }
  // Frames the decode thread has finished with (decoded or dropped).
  int32_t FramesTaken() const { return framesTaken_.load(std::memory_order_acquire); }

 private:
  void RunDecoder();
  void DecodeOne(std::span<const uint8_t> frame);

  media::Mpeg4Decoder* decoder_;
  StreamFacts* facts_;
  PictureHolder holder_;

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
