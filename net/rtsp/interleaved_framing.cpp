/*
 * Keeps the interleaved channel of each stream and splits a reply buffer into '$' frames: SetUp
 * fills the map from SETUP replies, and ParseInterleaved and LeadingInterleavedFrame accept a
 * frame head only on a channel the map carries.
 */
#include "net/rtsp/interleaved_framing.h"

#include <algorithm>

namespace velo {

namespace {

// Index of the stream's RTP slot in channels_; its RTCP slot follows it.
size_t Base(bool video) { return video ? 0 : 2; }
bool IsChannel(int32_t value) { return value >= 0 && value <= 255; }

}  // namespace

bool InterleavedChannelMap::Holds(bool video, int32_t channel) const {
  return channel != kNone && (channels_[Base(video)] == channel || channels_[Base(video) + 1] == channel);
}

bool InterleavedChannelMap::SetUp(bool video, int32_t rtp, int32_t rtcp) {
  if (rtp != kNone) {
    if (!IsChannel(rtp) || (rtcp != kNone && (!IsChannel(rtcp) || rtcp == rtp))) return false;
    // Here the setUp_ index is the other stream: a named pair may overlap that stream's channels
    // only while that stream has no accepted reply.
    if (setUp_[video ? 1 : 0] && (Holds(!video, rtp) || Holds(!video, rtcp))) return false;
    channels_[Base(video)] = rtp;
    channels_[Base(video) + 1] = rtcp;
  }
  setUp_[video ? 0 : 1] = true;
  // Example: video named 2-3 before audio's reply; pair 0-1 holds neither channel, so audio moves
  // to 0-1.
  if (video && !setUp_[1] && (Holds(true, channels_[2]) || Holds(true, channels_[3]))) {
    for (int32_t pair = 0; pair < 256; pair += 2) {
      if (!Holds(true, pair) && !Holds(true, pair + 1)) {
        channels_[2] = pair;
        channels_[3] = pair + 1;
        break;
      }
    }
  }
  return true;
}

std::optional<MediaChannel> InterleavedChannelMap::Find(uint8_t channel) const {
  for (size_t i = 0; i < channels_.size(); ++i) {
    if (channels_[i] == channel) return static_cast<MediaChannel>(i);
  }
  return std::nullopt;
}

size_t ParseInterleaved(std::span<const uint8_t> buffer, const InterleavedFrameHandler& onFrame,
                        const InterleavedChannelMap& channels) {
  constexpr uint8_t kDollar = 0x24;
  size_t at = 0;
  while (buffer.size() - at >= kInterleavedHeaderSize) {
    const std::span<const uint8_t> rest = buffer.subspan(at);
    if (rest[0] != kDollar || !channels.Carries(rest[1])) {
      // Garbage (a stray reply, a damaged frame): resynchronise on the next
      // '$', or drop everything when there is none.
      const auto next = std::find(rest.begin() + 1, rest.end(), kDollar);
      // When no '$' follows, `next` is the end, so everything left is consumed and the loop ends.
      at += static_cast<size_t>(next - rest.begin());
      continue;
    }
    const size_t length = size_t{rest[2]} << 8 | rest[3];
    // An incomplete frame stops parsing; `at` stays on its '$', so the caller keeps it for the
    // next call.
    if (rest.size() - kInterleavedHeaderSize < length) break;
    if (onFrame) onFrame(rest[1], rest.subspan(kInterleavedHeaderSize, length));
    at += kInterleavedHeaderSize + length;
  }
  return at;
}

std::array<uint8_t, 56> FrameInterleaved(uint8_t channel, std::span<const uint8_t, 52> report) {
  std::array<uint8_t, 56> frame{};
  frame[0] = 0x24;
  frame[1] = channel;
  frame[2] = 0;
  frame[3] = static_cast<uint8_t>(report.size());
  std::copy(report.begin(), report.end(), frame.begin() + kInterleavedHeaderSize);
  return frame;
}

size_t LeadingInterleavedFrame(std::span<const uint8_t> buffer, const InterleavedChannelMap& channels) {
  if (buffer.size() < kInterleavedHeaderSize || buffer[0] != '$' || !channels.Carries(buffer[1])) return 0;
  // Example: a head of 24 00 00 05 needs 9 bytes in the buffer before it counts.
  const size_t length = kInterleavedHeaderSize + (size_t{buffer[2]} << 8 | buffer[3]);
  return buffer.size() >= length ? length : 0;
}

}  // namespace velo
