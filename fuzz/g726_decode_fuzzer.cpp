// Arbitrary chunks into the G.726 decoder at the rate the first byte picks,
// with the player's output limit (one 160 ms wave buffer): either a whole
// number of groups decodes to exactly its samples, or nothing is written.
// The decoded samples are encoded again, which must give whole groups.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/g726.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto rate = static_cast<velo::G726Rate>(2 + data[0] % 4);
  const std::span<const uint8_t> chunk(data + 1, size - 1);
  velo::G726Decoder decoder(rate);
  std::array<int16_t, 1280> pcm;
  pcm.fill(0x5A5A);
  const size_t samples = decoder.Decode(chunk, pcm);
  const size_t expected = velo::G726Decoder::SamplesFor(rate, chunk.size());
  if (samples != (expected <= pcm.size() ? expected : 0)) __builtin_trap();
  for (size_t i = samples; i < pcm.size(); ++i) {
    if (pcm[i] != 0x5A5A) __builtin_trap();
  }
  if (samples == 0) return 0;
  velo::G726Encoder encoder(rate);
  std::array<uint8_t, 1280> packed;
  if (encoder.Encode(std::span<const int16_t>(pcm.data(), samples), packed) != chunk.size()) __builtin_trap();
  return 0;
}
