#pragma once
// H.264 over RTP (RFC 6184, packetization modes 0 and 1): single NAL unit
// and FU-A packets become access units in Annex B form (every NAL unit behind
// 00 00 00 01, an IDR access unit behind the stream's SPS and PPS), which a
// decode thread of its own decodes.
//
// H264Assembler is the packet logic, pure over packet bytes (the tick is
// passed in). H264Depacketizer adds the frame queue, the playout delay and
// the decode thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_buffer.h"
#include "session/encoded_frame_queue.h"
#include "session/picture_holder.h"
#include "session/playout_clock.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "session/video_depacketizer.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

class VideoFrameSink;
class StreamFacts;
namespace media {
class H264Decoder;
}

// NAL unit types this code acts on.
namespace h264 {
inline constexpr uint8_t kSlice = 1;
inline constexpr uint8_t kIdr = 5;
inline constexpr uint8_t kSei = 6;
inline constexpr uint8_t kSps = 7;
inline constexpr uint8_t kPps = 8;
inline constexpr uint8_t kStapA = 24;
inline constexpr uint8_t kFuA = 28;
}  // namespace h264

// Owned by one H264Depacketizer and used on the RTSP client's thread.
class H264Assembler {
 public:
  // An access unit that never sees its marker is dropped at this size.
  static constexpr int32_t kMaxAccessUnitBytes = 4 << 20;
  // A parameter set larger than this is not a parameter set we can use.
  static constexpr int32_t kMaxParameterSetBytes = 1024;

  struct AccessUnit {
    std::span<const uint8_t> bytes;  // valid until the next OnPacket or Reset
    uint32_t timestamp = 0;
    uint32_t arrivalTick = 0;
    bool key = false;  // holds an IDR slice
  };

  H264Assembler() { Reset(); }

  // New sequence, empty assembly, waiting for a key frame. The stored
  // parameter sets stay (they come from the SDP).
  void Reset();
  // The SDP's sprop-parameter-sets: "SPS,PPS[,PPS...]" in Base64. A value
  // without ',' or of 9 characters or less changes nothing.
  void SetParameterSets(std::string_view value);

  // One whole RTP packet received at tick `now`. kFrameComplete when an
  // access unit is ready in Completed().
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now);
  const AccessUnit& Completed() const { return completed_; }

  const RtpSequenceTracker& Tracker() const { return tracker_; }
  bool WaitingForKeyFrame() const { return waiting_; }
  // The stored parameter sets, each behind a start code (empty when none).
  std::span<const uint8_t> Sps() const { return sps_.View(); }
  std::span<const uint8_t> Pps() const { return pps_.View(); }
  // Access units dropped for passing kMaxAccessUnitBytes.
  int32_t Oversized() const { return oversized_; }

 private:
  void ClearUnit();
  // Drops the unit under assembly and waits for the next key frame.
  void Discard();
  bool EndsWait(std::span<const uint8_t> payload) const;
  // Appends a start code and the NAL header (an IDR into an empty unit goes
  // behind the stored SPS and PPS).
  bool BeginNal(uint8_t header, uint32_t now);
  bool AppendBytes(std::span<const uint8_t> bytes);
  // At the end of a NAL unit: a parameter set alone in the unit is stored.
  void EndNal();
  // A single NAL unit (types 1-23); false when the unit would pass its limit.
  bool AddNal(std::span<const uint8_t> nal, uint32_t now);
  bool TakeStapA(std::span<const uint8_t> payload, uint32_t now);
  void StoreParameterSet(ByteBuffer& into, std::span<const uint8_t> nal);

  RtpSequenceTracker tracker_;
  ByteBuffer unit_;
  ByteBuffer sps_;
  ByteBuffer pps_;
  bool waiting_ = true;
  bool inFragment_ = false;  // an FU-A NAL unit was started and not ended
  bool hasIdr_ = false;
  int32_t nalUnits_ = 0;  // NAL units begun in the unit (stored SPS/PPS not counted)
  uint32_t unitTick_ = 0;
  AccessUnit completed_;
  int32_t oversized_ = 0;
};

// Decides which decodes take the decoder's serialising lock: the first
// frames after the stream's parameter sets change (a new picture size),
// so that the window never converts a picture while the decoder rebuilds.
class H264ParameterWatch {
 public:
  static constexpr int32_t kSerialisedDecodes = 8;
  // Called before each decode with the frame; true when this decode is to
  // be serialised.
  bool BeforeDecode(std::span<const uint8_t> frame);

 private:
  ByteBuffer header_;  // the last SPS (and PPS behind it) seen
  int32_t countdown_ = 0;
};

// True for a frame the decode thread passes to the decoder: a start code
// (00 00 01) within its first five bytes followed by a NAL unit of type 1-9.
bool IsDecodableH264Frame(std::span<const uint8_t> frame);

// Threads: Reset, OnPacket, SetParameterSets and SetDelay on the RTSP
// client's thread; PictureCount and Holder from any thread; the decode thread
// (started by the first packet, stopped and joined by the destructor) takes
// frames from the queue, gives them to the recorder and decodes them.
class H264Depacketizer final : public VideoDepacketizer {
 public:
  // `decoder` (null: frames are recorded but not decoded), `displayEvent` and
  // `recorder` may be null and must outlive this object.
  H264Depacketizer(media::H264Decoder* decoder, platform::Event* displayEvent, VideoFrameSink* recorder);
  ~H264Depacketizer() override;
  H264Depacketizer(const H264Depacketizer&) = delete;
  H264Depacketizer& operator=(const H264Depacketizer&) = delete;

  void SetParameterSets(std::string_view spropParameterSets) { assembler_.SetParameterSets(spropParameterSets); }
  // Where decoded pictures are counted for the stream statistics (optional).
  void SetStreamFacts(StreamFacts* facts) { facts_ = facts; }

  void Reset() override;
  int32_t OnPacket(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& Tracker() const override { return assembler_.Tracker(); }
  int32_t PictureCount() const override { return holder_.Count(); }
  void SetDelay(int32_t milliseconds) override;

  PictureHolder& Holder() { return holder_; }
  const H264Assembler& Assembler() const { return assembler_; }
  // Frames the decode thread has finished with (recorded, decoded or dropped).
  int32_t FramesTaken() const { return framesTaken_.load(std::memory_order_acquire); }
  bool DecodeThreadRunning() const { return thread_.Running(); }

 private:
  void Enqueue(const H264Assembler::AccessUnit& unit);
  void RunDecoder();
  void DecodeOne(ByteBuffer& frame);

  media::H264Decoder* decoder_;
  VideoFrameSink* recorder_;
  StreamFacts* facts_ = nullptr;
  PictureHolder holder_;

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
