#pragma once
// Decodes one play-step chunk of a speech format (G.711, G.726, L16) to
// 16-bit PCM in a caller's buffer whose size is the limit: nothing is ever
// written past it. AAC is not decoded here (it goes through the codec
// library).
//
// Keeps the G.726 coder state of the stream: a chunk is the continuation of
// the previous one. Owned by the audio player, used on its thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "media/g726.h"

namespace velo {

class AudioChunkDecoder {
 public:
  // Samples written to `pcm`. G.711 and L16 decode what fits; G.726
  // decodes all or nothing (a chunk that is not a whole number of groups,
  // or whose samples would not fit, gives 0). AAC and unknown codes give 0.
  size_t Decode(int32_t format, std::span<const uint8_t> chunk, std::span<int16_t> pcm);

  // A new stream: the G.726 state starts over.
  void Reset() { g726_.reset(); }

 private:
  // Created for the first G.726 chunk; a chunk at another rate is another
  // stream and starts from the initial state.
  std::optional<G726Decoder> g726_;
};

}  // namespace velo
