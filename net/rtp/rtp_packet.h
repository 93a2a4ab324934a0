#pragma once
// Reading the RTP fixed header (RFC 3550 5.1): where the payload starts and
// the few fields the depacketizers look at. Pure functions over packet bytes;
// every length is checked against the packet.
//
//  0                   1                   2                   3
//  0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
// +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
// |V=2|P|X|  CC   |M|     PT      |       sequence number         |
// |                           timestamp                           |
// |           synchronization source (SSRC) identifier            |
// |            contributing source (CSRC) identifiers (CC × 4)    |
// |  extension: profile (16) | length in words (16) | words ...   |

#include <cstdint>
#include <optional>
#include <span>

#include "common/byte_reader.h"

namespace velo {

inline constexpr int32_t kRtpHeaderBytes = 12;

// Offset of the payload: the 12-byte header, the CSRC list and, with the X
// bit, the extension (4 bytes plus its length in 32-bit words). -1 when the
// packet is shorter than the header or the extension runs past its end.
int32_t RtpPayloadOffset(std::span<const uint8_t> packet);

// The payload without the header and, with the P bit, without the padding
// (whose size is the last byte). nullopt when the lengths do not fit.
std::optional<std::span<const uint8_t>> RtpPayload(std::span<const uint8_t> packet);

// Header fields; the packet must hold the 12-byte header.
inline bool RtpMarker(std::span<const uint8_t> packet) { return (packet[1] & 0x80) != 0; }
inline uint8_t RtpPayloadType(std::span<const uint8_t> packet) { return packet[1] & 0x7F; }
inline uint32_t RtpTimestamp(std::span<const uint8_t> packet) { return ReadU32(packet, 4).value_or(0); }

}  // namespace velo
