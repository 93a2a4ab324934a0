#pragma once
// ITU-T G.711 companding: A-law and µ-law, 8-bit codes to 16-bit linear PCM
// and back.
//
// Expansion is a 256-entry table per law (built once, at compile time); the
// expanded values are the standard's reconstruction levels scaled to 16 bits
// (A-law 13-bit levels << 3, µ-law 14-bit levels << 2). Compression follows
// the standard's segment search, which truncates towards the decision level
// below, so Expand(Compress(x)) is the reconstruction level of x's interval.
//
// Pure functions without state: any thread.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo::g711 {

int16_t AlawToLinear(uint8_t code);
int16_t UlawToLinear(uint8_t code);
uint8_t LinearToAlaw(int16_t sample);
uint8_t LinearToUlaw(int16_t sample);

// Each byte of `codes` becomes one sample. Decodes min(codes, pcm) samples
// and returns how many.
size_t DecodeAlaw(std::span<const uint8_t> codes, std::span<int16_t> pcm);
size_t DecodeUlaw(std::span<const uint8_t> codes, std::span<int16_t> pcm);
// Each sample becomes one byte. Encodes min(pcm, codes) samples and returns
// how many.
size_t EncodeAlaw(std::span<const int16_t> pcm, std::span<uint8_t> codes);
size_t EncodeUlaw(std::span<const int16_t> pcm, std::span<uint8_t> codes);

}  // namespace velo::g711
