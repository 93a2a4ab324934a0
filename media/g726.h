#pragma once
// ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s on 16-bit linear PCM.
//
// The algorithm is the standard's, block for block, in its integer
// arithmetic (so it is bit-exact with other faithful implementations): an
// adaptive quantizer with a fast and a slow scale factor mixed by a speed
// control, a pole-zero predictor (2 poles, 6 zeros) whose taps work on an
// 11-bit floating representation, and the tone/transition detector. The
// codec works on 14-bit samples: input is taken >> 2, output is the
// reconstructed signal << 2 (clipped to 16 bits).
//
// Packing (RFC 3551 order): codewords are laid down least significant bit
// first. At 16 kbit/s four 2-bit codes fill a byte, at 32 kbit/s two 4-bit
// codes (low nibble first); at 24 and 40 kbit/s eight 3-bit or 5-bit codes
// fill a group of 3 or 5 bytes read as one little-endian bit string. This is
// the order FFmpeg calls adpcm_g726le (its plain adpcm_g726 is the AAL2 order,
// most significant bits first).
//
// One encoder or decoder follows one stream: it is not thread-safe and is
// used by the thread that owns the stream (the RTSP client's thread for
// playback, the talk-back thread for sending).

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo {

// The value is the number of bits per codeword.
enum class G726Rate : int { k16 = 2, k24 = 3, k32 = 4, k40 = 5 };

// How a rate's codewords are packed into bytes.
struct G726Packing {
  int bitsPerCode;
  size_t groupBytes;     // the smallest whole number of bytes holding whole codes
  size_t codesPerGroup;  // samples per group
};
constexpr G726Packing PackingOf(G726Rate rate) {
  const int bits = static_cast<int>(rate);
  const size_t groupBytes = (bits == 3 || bits == 5) ? static_cast<size_t>(bits) : 1;
  return {bits, groupBytes, groupBytes * 8 / static_cast<size_t>(bits)};
}

// The adaptive state both directions keep, with the standard's initial
// values. Coefficients are 16-bit quantities that wrap as in the standard.
struct G726State {
  int32_t yl = 34816;  // slow (locked) quantizer scale factor
  int yu = 544;        // fast (unlocked) quantizer scale factor
  int dms = 0;         // short-term average of F(I)
  int dml = 0;         // long-term average of F(I)
  int ap = 0;          // speed control
  int16_t a[2] = {0, 0};              // pole coefficients
  int16_t b[6] = {0, 0, 0, 0, 0, 0};  // zero coefficients
  int pk[2] = {0, 0};                 // signs of the last two partial signals
  int dq[6] = {32, 32, 32, 32, 32, 32};  // quantized differences, floating form
  int sr[2] = {32, 32};                  // reconstructed signal, floating form
  int td = 0;                            // tone detected
};

class G726Decoder {
 public:
  explicit G726Decoder(G726Rate rate) : rate_(rate) {}
  G726Rate Rate() const { return rate_; }
  // Back to the standard's initial state (a new stream).
  void Reset() { state_ = {}; }

  // One codeword (its low bits) to one sample.
  int16_t DecodeCode(uint8_t code);
  // Packed bytes to samples. Returns the number of samples written; 0 (and
  // the state untouched) when the input is empty, is not a whole number of
  // groups, or would not fit `pcm`.
  size_t Decode(std::span<const uint8_t> packed, std::span<int16_t> pcm);
  // Samples that Decode makes of `bytes` packed bytes (0 when not whole groups).
  static size_t SamplesFor(G726Rate rate, size_t bytes);

 private:
  G726Rate rate_;
  G726State state_;
};

class G726Encoder {
 public:
  explicit G726Encoder(G726Rate rate) : rate_(rate) {}
  G726Rate Rate() const { return rate_; }
  void Reset() { state_ = {}; }

  // One sample to one codeword (in the low bits).
  uint8_t EncodeSample(int16_t sample);
  // Samples to packed bytes. Returns the number of bytes written; 0 (and the
  // state untouched) when the input is empty, is not a whole number of
  // groups' worth of samples, or would not fit `packed`.
  size_t Encode(std::span<const int16_t> pcm, std::span<uint8_t> packed);

 private:
  G726Rate rate_;
  G726State state_;
};

}  // namespace velo
