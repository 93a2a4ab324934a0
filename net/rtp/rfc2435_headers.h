#pragma once
// JPEG over RTP (RFC 2435): the payload's JPEG header, and the JPEG file
// headers a receiver rebuilds from it, since the packets carry only the
// entropy-coded scan.
//
// Main JPEG header (8 bytes, after the RTP header):
//  0                   1                   2                   3
// | Type-specific |              Fragment Offset                  |
// |      Type     |       Q       |     Width     |     Height    |
// Types 64-127 add a restart marker header (4 bytes):
// |       Restart Interval        |F|L|       Restart Count       |
// Q 128-255 add, in the first packet of a frame, a quantization table
// header and the tables (in the zig-zag order of a DQT segment):
// |      MBZ      |   Precision   |             Length            |
//
// Pure functions over byte spans.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "common/byte_buffer.h"

namespace velo {

using QuantTable = std::array<uint8_t, 64>;

struct Rfc2435Header {
  uint8_t typeSpecific = 0;
  uint32_t fragmentOffset = 0;  // 24 bits
  uint8_t type = 0;
  uint8_t q = 0;
  int32_t width = 0;   // pixels (the field × 8)
  int32_t height = 0;  // pixels
  uint16_t restartInterval = 0;  // types 64-127 only
  // Where the scan data starts in the payload: after the main header and,
  // when present, the restart marker header. A quantization table header
  // (Q >= 128, offset 0) is not counted: see ParseRfc2435Tables.
  int32_t headerBytes = 8;
};

// nullopt when the payload is too short for the headers its type announces.
std::optional<Rfc2435Header> ParseRfc2435Header(std::span<const uint8_t> payload);

// The in-band quantization tables of a frame's first packet (Q >= 128):
// `rest` is the payload behind the main (and restart) header. Only 8-bit
// tables are accepted; one table is used for both luminance and chrominance.
struct Rfc2435Tables {
  int32_t length = 0;  // table bytes announced; 0: the tables were not sent
  QuantTable luma{};
  QuantTable chroma{};
  int32_t consumed = 0;  // table header + tables
};
std::optional<Rfc2435Tables> ParseRfc2435Tables(std::span<const uint8_t> rest);

// The tables RFC 2435 derives from Q 1-99 (outside clamped to 1-99): the
// JPEG standard's example tables scaled by the IJG rule, entries 1-255.
void MakeRfc2435Tables(int32_t q, QuantTable& luma, QuantTable& chroma);

// Types 0 and 1 (4:2:2 and 4:2:0), optionally with restart markers (64, 65).
constexpr bool IsSupportedRfc2435Type(uint8_t type) { return (type & 0x3F) <= 1 && type < 128; }

// Writes SOI, DQT (tables 0 and 1), DRI when `restartInterval` is non-zero,
// SOF0 (8-bit, three components: 0 sampled 2×1 for type 0 or 2×2 for type 1
// on table 0, 1 and 2 on table 1), the four standard Huffman tables and SOS
// into `out` (replacing its contents). False when the type or size cannot be
// expressed (nothing useful is written then).
bool MakeRfc2435Headers(uint8_t type, int32_t width, int32_t height, const QuantTable& luma,
                        const QuantTable& chroma, uint16_t restartInterval, ByteBuffer& out);

}  // namespace velo
