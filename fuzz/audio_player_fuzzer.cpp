// A stream of audio frames, as the RTSP client hands them over, into the
// player: each record is a format code byte, a 16-bit RTP timestamp step
// and a 16-bit length, then the frame. After each frame the scheduler runs,
// playing or muted as the format byte's top bit says. AAC goes to the codec
// library's decoder. No output device opens (SDL is pointed at a driver
// that does not exist: reopening a real one for every change of rate costs
// tens of milliseconds, and the output's own bound is checked by the player
// tests); the player must stay silent, running and within its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/audio_player.h"
#include "media/codec_library.h"

namespace {

velo::media::CodecLibrary& Codecs() {
  static auto* codecs = new velo::media::CodecLibrary();
  return *codecs;
}

velo::AudioPlayer& Player() {
  static auto* player = [] {
    auto* p = new velo::AudioPlayer();
    p->SetDecoders(&Codecs());
    return p;
  }();
  return *player;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("SDL_AUDIODRIVER", "velo-fuzz-no-device", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velo::AudioPlayer& player = Player();
  player.Reset(0);
  std::span<const uint8_t> rest(data, size);
  uint32_t timestamp = 0;
  while (rest.size() >= 5) {
    const int32_t format = static_cast<int8_t>(rest[0] & 0x7F) - 8;  // -8..119: out-of-range codes too
    const bool play = (rest[0] & 0x80) == 0;
    timestamp += static_cast<uint32_t>(rest[1] << 8 | rest[2]);
    const size_t length = std::min<size_t>(size_t{rest[3]} << 8 | rest[4], rest.size() - 5);
    player.PushFrame(rest.subspan(5, length), timestamp, format);
    player.SetVolume(rest[1]);
    player.Schedule(play);
    rest = rest.subspan(5 + length);
  }
  if (player.counters().deviceOpens != 0 || player.counters().chunksPlayed != 0) __builtin_trap();
  return 0;
}
