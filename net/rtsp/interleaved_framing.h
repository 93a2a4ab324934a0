#pragma once
// RTP and RTCP interleaved in the RTSP connection (RFC 2326, 10.12):
//
//    0                   1                   2                   3
//    0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |  '$' (0x24)   |    channel    |     payload length (BE)       |
//   +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//   |                 payload (length bytes) ...                    |
//
// Channels 0 video RTP, 1 video RTCP, 2 audio RTP, 3 audio RTCP. Pure
// functions over the reply buffer: the caller owns the buffer, calls from its
// client thread, and erases what was consumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace velo {

// The highest channel the client sets up; a '$' followed by a higher one is
// not a frame start.
inline constexpr uint8_t kInterleavedChannels = 4;
inline constexpr size_t kInterleavedHeaderSize = 4;
// Bytes the caller's buffer must be able to hold so that any frame fits whole.
inline constexpr size_t kInterleavedMaxFrame = kInterleavedHeaderSize + 0xFFFF;

using InterleavedFrameHandler = std::function<void(uint8_t channel, std::span<const uint8_t> payload)>;

// Calls `onFrame` for each whole frame at the front of `buffer`, in order.
// Bytes that cannot start a frame (not '$', or a channel of 4 or more) are
// skipped up to the next '$' (all of them when there is none). Returns the
// bytes consumed: whole frames and skipped bytes. An incomplete frame at the
// end, or fewer than four bytes, are left for the next call.
size_t ParseInterleaved(std::span<const uint8_t> buffer, const InterleavedFrameHandler& onFrame);

// The length (head included) of the whole frame at the very front of
// `buffer`; 0 when the buffer does not start with a frame head, or the frame
// is not all there yet. For the bytes before an RTSP reply, which must not
// be skipped as garbage.
size_t LeadingInterleavedFrame(std::span<const uint8_t> buffer);

// The 4-byte frame head followed by a 52-byte receiver report: what the
// client writes back for the RTCP it received on `channel`.
std::array<uint8_t, 56> FrameInterleaved(uint8_t channel, std::span<const uint8_t, 52> report);

}  // namespace velo
