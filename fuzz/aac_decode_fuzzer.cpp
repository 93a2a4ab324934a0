// One packet from the network into the AAC decoder, with an output buffer
// whose size the input picks. The first two bytes give the buffer's size in
// samples; the rest is the packet (one ADTS frame, several, or anything).
// Nothing may be written past the buffer, and what is reported written must
// be whole sample frames of a shape we play. The decoder keeps its state
// between inputs, as a stream does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/codec_library.h"

namespace {

velo::media::CodecLibrary& Codecs() {
  static auto* codecs = new velo::media::CodecLibrary();
  return *codecs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  velo::media::AacDecoder* decoder = Codecs().aac();
  if (decoder == nullptr || !decoder->IsOpen()) __builtin_trap();  // the system FFmpeg must bind
  const size_t room = (size_t{data[0]} << 8 | data[1]) % 20000;
  constexpr int16_t kGuard = 0x5A5A;
  constexpr size_t kGuardSamples = 32;
  std::vector<int16_t> buffer(room + kGuardSamples, kGuard);
  velo::AudioShape shape{0, 0};
  const int n = decoder->Decode(std::span<const uint8_t>(data + 2, size - 2), std::span<int16_t>(buffer.data(), room),
                                &shape);
  if (n == 0 || n < -1 || (n > 0 && static_cast<size_t>(n) > room)) __builtin_trap();
  if (n > 0 && (shape.rate <= 0 || shape.channels < 1 || shape.channels > 2 || n % shape.channels != 0)) {
    __builtin_trap();
  }
  for (size_t i = room; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) __builtin_trap();
  }
  return 0;
}
