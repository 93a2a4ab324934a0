#pragma once
// H.264 over RTP (RFC 6184, packetization modes 0 and 1): single NAL unit,
// STAP-A and FU-A packets become access units in Annex B form (every NAL
// unit behind 00 00 00 01, an IDR access unit behind the stream's SPS and
// PPS). Pure over packet bytes: the arrival tick is passed in.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "net/rtp/access_unit_assembler.h"
#include "net/rtp/assembly_result.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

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

// Not thread-safe: one owner (a depacketizer, on the RTSP client's thread)
// calls every method.
class H264Assembler final : public AccessUnitAssembler {
 public:
  // An access unit that never sees its marker is dropped at this size.
  static constexpr int32_t kMaxAccessUnitBytes = limits::kMaxH264AccessUnitBytes;
  // A parameter set larger than this is not a parameter set we can use.
  static constexpr int32_t kMaxParameterSetBytes = limits::kMaxH264ParameterSetBytes;

  // `key`: holds an IDR slice.
  using AccessUnit = AssembledAccessUnit;

  H264Assembler() { Reset(); }

  // New sequence, empty assembly, waiting for a key frame. The stored
  // parameter sets stay (they come from the SDP).
  void Reset() override;
  // The description's "sprop-parameter-sets" (RFC 6184 8.1), which the
  // parser keeps as the config value.
  void Configure(std::string_view config, std::string_view fmtp) override;
  // The SDP's sprop-parameter-sets: "SPS,PPS[,PPS...]" in Base64. A value
  // without ',' or of 9 characters or less changes nothing.
  void SetParameterSets(std::string_view value);

  // One whole RTP packet received at tick `now`. kFrameComplete when an
  // access unit is ready in Completed().
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now) override;
  const AccessUnit& Completed() const override { return completed_; }
  const RtpSequenceTracker& Tracker() const override { return tracker_; }
  bool IsDecodable(std::span<const uint8_t> frame) const override;
  std::span<const uint8_t> StreamHeader(std::span<const uint8_t> frame) const override;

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

// The ParameterWatch of an H.264 stream, fed whole frames: a frame's header
// is its leading SPS and the PPS behind it.
class H264ParameterWatch {
 public:
  static constexpr int32_t kSerialisedDecodes = ParameterWatch::kSerialisedDecodes;
  // Called before each decode with the frame; true when this decode is to
  // be serialised.
  bool BeforeDecode(std::span<const uint8_t> frame);

 private:
  ParameterWatch watch_;
};

// The leading SPS of an Annex B frame and the PPS behind it; empty when the
// frame does not start with an SPS.
std::span<const uint8_t> H264StreamHeader(std::span<const uint8_t> frame);

// True for a frame the decode thread passes to the decoder: a start code
// (00 00 01) within its first five bytes followed by a NAL unit of type 1-9.
bool IsDecodableH264Frame(std::span<const uint8_t> frame);

}  // namespace velo
