/*
 * Shared steps for the video assemblers: a packet filter before assembly, a size-capped append,
 * and a countdown that serialises decodes after the parameter sets change.
 */
#include "net/rtp/access_unit_assembler.h"

#include <algorithm>

#include "net/rtp/rtp_packet.h"

namespace velo {

std::optional<uint32_t> TrackAssembledPacket(RtpSequenceTracker& tracker, std::span<const uint8_t> packet) {
  if (packet.size() < static_cast<size_t>(kRtpHeaderBytes)) return std::nullopt;
  const uint32_t flags = tracker.Track(packet);
  if (flags & (RtpSequenceTracker::kOtherSsrc | RtpSequenceTracker::kOld)) return std::nullopt;
  return flags;
}

bool AppendWithinLimit(ByteBuffer& unit, std::span<const uint8_t> bytes, int32_t limit, int32_t& oversized) {
  // Widening to 64 bits keeps the sum from overflowing before the compare.
  if (static_cast<int64_t>(unit.Length()) + static_cast<int64_t>(bytes.size()) > limit) {
    ++oversized;
    return false;
  }
  return unit.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool ParameterWatch::BeforeDecode(std::span<const uint8_t> header) {
  if (!header.empty() &&
      (header.size() != header_.size() || !std::equal(header.begin(), header.end(), header_.begin()))) {
    header_.assign(header.begin(), header.end());
    countdown_ = kSerialisedDecodes;
  }
  if (countdown_ == 0) return false;
  // After a change countdown_ is 8: this decode and six more return true, and the eighth returns
  // false.
  --countdown_;
  return countdown_ != 0;
}

}  // namespace velo
