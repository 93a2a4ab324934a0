#pragma once
// H.265 over RTP (RFC 7798): single NAL unit packets, aggregation packets
// (AP) and fragmentation units (FU) become access units in Annex B form
// (every NAL unit behind 00 00 00 01, a random-access picture behind the
// stream's VPS, SPS and PPS). Pure over packet bytes: the arrival tick is
// passed in.
//
// Decoding order: when the description announces sprop-max-don-diff above 0
// every NAL unit carries a decoding order number (DONL / DOND), which is read
// past. NAL units are taken in arrival order: the senders seen in practice
// send in decoding order even then, and a reorder buffer would only add
// delay to a live picture.

#include <cstdint>
#include <span>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "common/h265_nal.h"
#include "net/rtp/access_unit_assembler.h"
#include "net/rtp/assembly_result.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

// Not thread-safe: one owner (a depacketizer, on the RTSP client's thread)
// calls every method, except the decode-thread checks (any thread).
class H265Assembler final : public AccessUnitAssembler {
 public:
  // An access unit that never sees its marker is dropped at this size.
  static constexpr int32_t kMaxAccessUnitBytes = limits::kMaxH265AccessUnitBytes;
  // A larger parameter set (or run of sets of one type) is not one we can use.
  static constexpr int32_t kMaxParameterSetBytes = limits::kMaxH265ParameterSetBytes;

  H265Assembler() { Reset(); }

  void Reset() override;
  // Reads "sprop-vps", "sprop-sps", "sprop-pps" (each a comma-separated list
  // of Base64 NAL units) and "sprop-max-don-diff" from the fmtp list.
  void Configure(std::string_view config, std::string_view fmtp) override;
  int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now) override;
  const AssembledAccessUnit& Completed() const override { return completed_; }
  const RtpSequenceTracker& Tracker() const override { return tracker_; }
  bool IsDecodable(std::span<const uint8_t> frame) const override;
  std::span<const uint8_t> StreamHeader(std::span<const uint8_t> frame) const override;

  bool WaitingForKeyFrame() const { return waiting_; }
  // The stored VPS, SPS and PPS, each behind a start code (empty when none).
  std::span<const uint8_t> ParameterSet(uint8_t type) const;
  // Whether packets carry decoding order numbers (sprop-max-don-diff > 0).
  bool DecodingOrderNumbers() const { return donPresent_; }
  // Access units dropped for passing kMaxAccessUnitBytes.
  int32_t Oversized() const { return oversized_; }

 private:
  enum class Fragment : uint8_t { kNone, kPicture, kParameterSet };

  void ClearUnit();
  // Drops the unit under assembly and waits for the next random-access picture.
  void Discard();
  // A whole NAL unit (header bytes, then the rest); false when the unit is
  // to be dropped.
  bool TakeNal(uint8_t h0, uint8_t h1, std::span<const uint8_t> body, uint32_t timestamp, uint32_t now);
  bool TakeAggregation(std::span<const uint8_t> payload, uint32_t timestamp, uint32_t now);
  bool TakeFragment(std::span<const uint8_t> payload, uint32_t timestamp, uint32_t now);
  // Whether a picture NAL unit whose slice data starts with `firstSliceByte`
  // is taken: false while waiting for a random-access picture, and for the
  // leading pictures that reference what came before the one resumed at.
  bool Admits(uint8_t type, uint8_t firstSliceByte);
  // Appends a start code and the NAL header (a random-access picture into an
  // empty unit goes behind the stored parameter sets).
  bool BeginNal(uint8_t h0, uint8_t h1, uint32_t now);
  bool AppendBytes(std::span<const uint8_t> bytes);
  bool StoreParameterSet(uint8_t h0, uint8_t h1, std::span<const uint8_t> body, uint32_t timestamp, bool fromStream);
  void SetParameterSets(uint8_t type, std::string_view base64List);

  RtpSequenceTracker tracker_;
  ByteBuffer unit_;
  // VPS, SPS, PPS, each Annex B; the sets of one type sent together are kept
  // together, a later one replaces them.
  ByteBuffer sets_[3];
  uint32_t setStamp_[3] = {};
  bool setFromStream_[3] = {};
  ByteBuffer fragmentSet_;  // a parameter set arriving in fragments
  bool waiting_ = true;
  bool skipLeading_ = false;  // resumed at a CRA or BLA picture: its RASL pictures cannot decode
  Fragment fragment_ = Fragment::kNone;
  bool hasRandomAccess_ = false;
  bool donPresent_ = false;
  uint32_t unitTick_ = 0;
  AssembledAccessUnit completed_;
  int32_t oversized_ = 0;
};

// True for a frame the decode thread passes to the decoder: a start code
// (00 00 01) within its first five bytes followed by a picture NAL unit or a
// parameter set.
bool IsDecodableH265Frame(std::span<const uint8_t> frame);

}  // namespace velo
