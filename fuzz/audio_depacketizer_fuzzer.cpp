// A stream of RTP packets into the audio depacketizer. Input layout: the
// audio format code, the 16-bit AAC configuration, then packets, each
// behind a 16-bit big-endian length. What is handed over must stay within
// what came in: a payload at most the packet less its header, an AAC frame
// starting with an ADTS sync word and growing by at most one 7-byte header
// per 2-byte AU header it consumed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/rtp/audio_depacketizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  velo::AudioDepacketizer depacketizer(data[0] % 16);
  depacketizer.ApplyAacConfig(static_cast<uint16_t>(data[1] << 8 | data[2]));
  const bool aac = velo::AudioDepacketizer::IsAac(depacketizer.Format());
  std::span<const uint8_t> rest(data + 3, size - 3);
  size_t pendingIn = 0;  // bytes of AAC packets since the last frame (fragments)
  while (rest.size() >= 2) {
    const size_t length = std::min<size_t>(size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
    const auto packet = rest.subspan(2, length);
    rest = rest.subspan(2 + length);
    pendingIn += packet.size();
    if (depacketizer.OnPacket(packet) != velo::AudioDepacketizer::kFrameReady) continue;
    auto& frame = depacketizer.Frame();
    const auto got = static_cast<size_t>(frame.Length());
    if (!aac && got + 12 > std::max<size_t>(packet.size(), 12)) __builtin_trap();
    if (aac && got > 0) {
      if (got > pendingIn * 5 || frame.Data()[0] != 0xFF || (frame.Data()[1] & 0xF0) != 0xF0) __builtin_trap();
    }
    pendingIn = 0;
    frame.Clear();
  }
  return 0;
}
