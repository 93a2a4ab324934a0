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
// Which channel carries which stream is the session's choice: the client
// asks for channels in each SETUP, and the server's reply names the ones it
// uses (RFC 2326, 12.39). InterleavedChannelMap holds them; a '$' followed
// by a channel the map does not carry is no frame start. Pure functions and
// values over the reply buffer: the caller owns the buffer, calls from its
// client thread, and erases what was consumed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace velo {

// The four streams of a session, numbered as the four datagram sockets of
// the UDP transports are (and as the default interleaved channels).
enum class MediaChannel : uint8_t { kVideoRtp = 0, kVideoRtcp = 1, kAudioRtp = 2, kAudioRtcp = 3 };

// The channels of the default map: video 0-1, audio 2-3.
inline constexpr uint8_t kInterleavedChannels = 4;

// The interleaved channel of each stream. Until a SETUP reply names a pair,
// video is on 0-1 and audio on 2-3 (what the client asks for), so a server
// that names none is read as before.
class InterleavedChannelMap {
 public:
  // No channel: the RTCP of a stream whose reply named one channel only.
  static constexpr int32_t kNone = -1;

  // A SETUP reply for one stream was accepted. It named the pair `rtp`,
  // `rtcp` (`rtcp` kNone: one channel only, no RTCP), or, with `rtp` kNone,
  // none at all: the stream keeps the pair it asked for. False, and nothing
  // changed, when the named pair is nonsense: a channel outside 0-255, RTP
  // and RTCP on one channel, or a channel of the other stream once that one
  // is set up. When video is set up on a channel of audio's pair before
  // audio's SETUP, audio moves to the lowest even pair video leaves free, and
  // its SETUP asks for that.
  bool SetUp(bool video, int32_t rtp = kNone, int32_t rtcp = kNone);

  // The channel `stream` travels on, or kNone.
  int32_t Channel(MediaChannel stream) const { return channels_[static_cast<size_t>(stream)]; }
  // What a frame on `channel` carries; nullopt for a channel not set up.
  std::optional<MediaChannel> Find(uint8_t channel) const;
  bool Carries(uint8_t channel) const { return Find(channel).has_value(); }

  bool operator==(const InterleavedChannelMap&) const = default;

 private:
  bool Holds(bool video, int32_t channel) const;

  std::array<int32_t, 4> channels_{0, 1, 2, 3};  // by MediaChannel
  std::array<bool, 2> setUp_{false, false};       // video, audio: a SETUP reply accepted
};

inline constexpr size_t kInterleavedHeaderSize = 4;
// Bytes the caller's buffer must be able to hold so that any frame fits whole.
inline constexpr size_t kInterleavedMaxFrame = kInterleavedHeaderSize + 0xFFFF;

using InterleavedFrameHandler = std::function<void(uint8_t channel, std::span<const uint8_t> payload)>;

// Calls `onFrame` for each whole frame at the front of `buffer`, in order.
// Bytes that cannot start a frame (not '$', or a channel `channels` does not
// carry) are skipped up to the next '$' (all of them when there is none).
// Returns the bytes consumed: whole frames and skipped bytes. An incomplete
// frame at the end, or fewer than four bytes, are left for the next call.
size_t ParseInterleaved(std::span<const uint8_t> buffer, const InterleavedFrameHandler& onFrame,
                        const InterleavedChannelMap& channels = {});

// The length (head included) of the whole frame at the very front of
// `buffer`; 0 when the buffer does not start with a frame head, or the frame
// is not all there yet. For the bytes before an RTSP reply, which must not
// be skipped as garbage.
size_t LeadingInterleavedFrame(std::span<const uint8_t> buffer, const InterleavedChannelMap& channels = {});

// The 4-byte frame head followed by a 52-byte receiver report: what the
// client writes back for the RTCP it received on `channel`.
std::array<uint8_t, 56> FrameInterleaved(uint8_t channel, std::span<const uint8_t, 52> report);

}  // namespace velo
