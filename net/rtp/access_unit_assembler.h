#pragma once
// The face of an RTP assembler whose access units a decode thread decodes
// (H.264, H.265): packets in, whole access units out in Annex B form (every
// NAL unit behind 00 00 00 01, a random-access picture behind the stream's
// parameter sets), and the two checks the decode thread makes on a unit.
// One depacketizer (session/) serves every codec through this face.
//
// Threads: the packet side (Reset, Configure, OnPacket, Completed, Tracker)
// belongs to one owner thread; IsDecodable and StreamHeader read only their
// argument and may run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_buffer.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

struct AssembledAccessUnit {
  std::span<const uint8_t> bytes;  // valid until the next OnPacket or Reset
  uint32_t timestamp = 0;
  uint32_t arrivalTick = 0;
  bool key = false;  // holds a random-access picture
};

class AccessUnitAssembler {
 public:
  virtual ~AccessUnitAssembler() = default;

  // New sequence, empty assembly, waiting for a key frame. The stored
  // parameter sets stay (they come from the description).
  virtual void Reset() = 0;
  // The description's format parameters: `config` (the value the parser
  // keeps for the codec, "" when none) and the whole fmtp list.
  virtual void Configure(std::string_view config, std::string_view fmtp) = 0;
  // One whole RTP packet received at tick `now`; an RtpAssembly result
  // (kFrameComplete when an access unit is ready in Completed()).
  virtual int32_t OnPacket(std::span<const uint8_t> packet, uint32_t now) = 0;
  virtual const AssembledAccessUnit& Completed() const = 0;
  virtual const RtpSequenceTracker& Tracker() const = 0;

  // True for a unit worth passing to the decoder.
  virtual bool IsDecodable(std::span<const uint8_t> frame) const = 0;
  // The parameter sets a unit starts with (empty when it starts with none):
  // a change of them means a new picture size is coming.
  virtual std::span<const uint8_t> StreamHeader(std::span<const uint8_t> frame) const = 0;
};

// The first step of an assembler's OnPacket: tracks the packet and returns
// the tracker's flags, or nullopt for a packet to ignore (shorter than an
// RTP header, from another source, or a repeat, which would be appended
// twice).
std::optional<uint32_t> TrackAssembledPacket(RtpSequenceTracker& tracker, std::span<const uint8_t> packet);

// Appends `bytes` to the unit under assembly unless that would pass
// `limit`; false (and one more in `oversized`) when it would, or when memory
// runs out.
bool AppendWithinLimit(ByteBuffer& unit, std::span<const uint8_t> bytes, int32_t limit, int32_t& oversized);

// Decides which decodes take the decoder's serialising lock: the first
// frames after the stream's parameter sets change (a new picture size),
// so that the window never converts a picture while the decoder rebuilds.
// One owner thread (the decode thread).
class ParameterWatch {
 public:
  static constexpr int32_t kSerialisedDecodes = 8;
  // Called before each decode with the unit's leading parameter sets (empty
  // when it has none); true when this decode is to be serialised.
  bool BeforeDecode(std::span<const uint8_t> header);

 private:
  std::vector<uint8_t> header_;  // the last parameter sets seen
  int32_t countdown_ = 0;
};

}  // namespace velo
