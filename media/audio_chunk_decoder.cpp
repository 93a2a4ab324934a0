/*
 * Picks the decoder by format code; codes with no case return 0 samples.
 */
#include "media/audio_chunk_decoder.h"

#include "media/g711.h"
#include "media/l16.h"

namespace velo {

size_t AudioChunkDecoder::Decode(int32_t format, std::span<const uint8_t> chunk, std::span<int16_t> pcm) {
  switch (format) {
    case 0:
      return g711::DecodeAlaw(chunk, pcm);
    case 1:
      return g711::DecodeUlaw(chunk, pcm);
    case 2:
    case 3:
    case 4:
    case 5: {
      const auto rate = static_cast<G726Rate>(format);
      // Recreated only when the rate changes, so consecutive chunks continue one coder state.
      if (!g726_ || g726_->Rate() != rate) g726_.emplace(rate);
      return g726_->Decode(chunk, pcm);
    }
    case 7:
    case 8:
    case 9:
    case 10:
      return l16::ToHost(chunk, pcm);
    default:
      return 0;
  }
}

}  // namespace velo
