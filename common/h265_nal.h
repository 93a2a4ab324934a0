#pragma once
// The H.265 NAL unit types the receiver and the recorder act on, and the
// leading run of parameter sets of an Annex B access unit. Pure.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo {

// NAL unit types this code acts on (H.265 Table 7-1, RFC 7798 4.4).
namespace h265 {
inline constexpr uint8_t kRaslN = 8;
inline constexpr uint8_t kRaslR = 9;
inline constexpr uint8_t kBlaWLp = 16;
inline constexpr uint8_t kBlaNLp = 18;
inline constexpr uint8_t kIdrWRadl = 19;
inline constexpr uint8_t kIdrNLp = 20;
inline constexpr uint8_t kCra = 21;
inline constexpr uint8_t kVps = 32;
inline constexpr uint8_t kSps = 33;
inline constexpr uint8_t kPps = 34;
inline constexpr uint8_t kAp = 48;
inline constexpr uint8_t kFu = 49;

constexpr uint8_t NalType(uint8_t firstHeaderByte) { return (firstHeaderByte >> 1) & 0x3F; }
// Slices the decoder takes: the defined VCL types (reserved ones are not).
constexpr bool IsPictureNal(uint8_t type) { return type <= kRaslR || (type >= kBlaWLp && type <= kCra); }
// Intra random access point: decoding may start here.
constexpr bool IsRandomAccess(uint8_t type) { return type >= kBlaWLp && type <= kCra; }
constexpr bool IsParameterSet(uint8_t type) { return type >= kVps && type <= kPps; }

// Where a decoder looks for an Annex B frame's first NAL unit: the offset of
// its header behind a start code within the first five bytes, or 0 when
// there is none.
inline size_t FirstNalHeader(std::span<const uint8_t> frame) {
  const size_t limit = frame.size() < 5 ? frame.size() : 5;
  for (size_t i = 0; i + 4 < frame.size() && i + 2 < limit; ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1) return i + 3;
  }
  return 0;
}
}  // namespace h265

// The VPS, SPS and PPS an Annex B frame starts with; empty when it starts
// with none.
std::span<const uint8_t> H265StreamHeader(std::span<const uint8_t> frame);

}  // namespace velo
