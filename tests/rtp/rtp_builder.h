/*
 * Builds RTP packets for tests: a fixed 12-byte big-endian header taken from RtpFields, with the
 * payload appended after it, and Concat joins byte runs so a test can put several pieces together.
 */
#pragma once
// Synthetic RTP packets for the depacketizer tests: a 12-byte header (V=2,
// no padding, extension or CSRC unless asked) in front of a payload.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace velo::test {

using Bytes = std::vector<uint8_t>;

struct RtpFields {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  uint8_t payloadType = 96;
  uint32_t ssrc = 0x11223344;
};

// Byte 0 is 0x80, so the P, X and CC bits stay zero; the marker goes in the top bit of byte 1 and
// the payload type is masked to 7 bits, so 200 becomes 72.
inline Bytes MakeRtp(const RtpFields& f, std::span<const uint8_t> payload) {
  Bytes p = {0x80,
             static_cast<uint8_t>((f.marker ? 0x80 : 0) | (f.payloadType & 0x7F)),
             static_cast<uint8_t>(f.sequence >> 8),
             static_cast<uint8_t>(f.sequence),
             static_cast<uint8_t>(f.timestamp >> 24),
             static_cast<uint8_t>(f.timestamp >> 16),
             static_cast<uint8_t>(f.timestamp >> 8),
             static_cast<uint8_t>(f.timestamp),
             static_cast<uint8_t>(f.ssrc >> 24),
             static_cast<uint8_t>(f.ssrc >> 16),
             static_cast<uint8_t>(f.ssrc >> 8),
             static_cast<uint8_t>(f.ssrc)};
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

inline Bytes MakeRtp(const RtpFields& f, std::initializer_list<uint8_t> payload) {
  return MakeRtp(f, std::span<const uint8_t>(payload.begin(), payload.size()));
}

// Appends the parts in the order given.
inline Bytes Concat(std::initializer_list<std::span<const uint8_t>> parts) {
  Bytes out;
  for (const auto part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace velo::test
