#include "media/g711.h"

#include <algorithm>
#include <array>

namespace velo::g711 {
namespace {

constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kSegmentMask = 0x70;
constexpr int kSegmentShift = 4;
constexpr uint8_t kQuantMask = 0x0F;

// A-law: even bits are inverted on the line (0x55) so that idle channels
// carry transitions. Segment 0 and 1 share the step size; the level sits in
// the middle of its interval (+8 at the 13-bit scale before the shift).
constexpr int AlawLevel(uint8_t code) {
  const uint8_t a = code ^ 0x55;
  int magnitude = (a & kQuantMask) << 4;
  const int segment = (a & kSegmentMask) >> kSegmentShift;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  // The sign bit set means positive in A-law.
  return (a & kSignBit) ? magnitude : -magnitude;
}

// µ-law: every bit is inverted on the line; levels are built on a bias of 33
// (0x84 at the 16-bit scale) that makes the segments line up.
constexpr int kUlawBias = 0x84;
constexpr int UlawLevel(uint8_t code) {
  const uint8_t u = static_cast<uint8_t>(~code);
  int t = ((u & kQuantMask) << 3) + kUlawBias;
  t <<= (u & kSegmentMask) >> kSegmentShift;
  return (u & kSignBit) ? (kUlawBias - t) : (t - kUlawBias);
}

template <int (*Level)(uint8_t)>
constexpr std::array<int16_t, 256> BuildTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<int16_t>(Level(static_cast<uint8_t>(i)));
  return table;
}

constexpr auto kAlawTable = BuildTable<AlawLevel>();
constexpr auto kUlawTable = BuildTable<UlawLevel>();

// Index of the first segment whose upper end is at least `value`; 8 when the
// value lies beyond the last one.
int Segment(int value, const std::array<int, 8>& ends) {
  int i = 0;
  while (i < 8 && value > ends[i]) ++i;
  return i;
}

constexpr std::array<int, 8> kAlawSegmentEnds = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr std::array<int, 8> kUlawSegmentEnds = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
// The largest µ-law magnitude at the 14-bit scale before the bias is added.
constexpr int kUlawClip = 8159;

}  // namespace

int16_t AlawToLinear(uint8_t code) { return kAlawTable[code]; }
int16_t UlawToLinear(uint8_t code) { return kUlawTable[code]; }

uint8_t LinearToAlaw(int16_t sample) {
  int value = sample >> 3;  // 13-bit range
  uint8_t mask;
  if (value >= 0) {
    mask = 0xD5;  // sign bit set for positive, then the even-bit inversion
  } else {
    mask = 0x55;
    value = -value - 1;  // one's complement magnitude, as the standard's encoder
  }
  const int segment = Segment(value, kAlawSegmentEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const int step = segment < 2 ? 1 : segment;
  const auto code = static_cast<uint8_t>((segment << kSegmentShift) | ((value >> step) & kQuantMask));
  return static_cast<uint8_t>(code ^ mask);
}

uint8_t LinearToUlaw(int16_t sample) {
  int value = sample >> 2;  // 14-bit range
  uint8_t mask;
  if (value < 0) {
    value = -value;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  value = std::min(value, kUlawClip) + (kUlawBias >> 2);
  const int segment = Segment(value, kUlawSegmentEnds);
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  const auto code = static_cast<uint8_t>((segment << kSegmentShift) | ((value >> (segment + 1)) & kQuantMask));
  return static_cast<uint8_t>(code ^ mask);
}

namespace {

size_t Expand(std::span<const uint8_t> codes, std::span<int16_t> pcm, const std::array<int16_t, 256>& table) {
  const size_t n = std::min(codes.size(), pcm.size());
  for (size_t i = 0; i < n; ++i) pcm[i] = table[codes[i]];
  return n;
}

template <uint8_t (*Compress)(int16_t)>
size_t CompressAll(std::span<const int16_t> pcm, std::span<uint8_t> codes) {
  const size_t n = std::min(codes.size(), pcm.size());
  for (size_t i = 0; i < n; ++i) codes[i] = Compress(pcm[i]);
  return n;
}

}  // namespace

size_t DecodeAlaw(std::span<const uint8_t> codes, std::span<int16_t> pcm) { return Expand(codes, pcm, kAlawTable); }
size_t DecodeUlaw(std::span<const uint8_t> codes, std::span<int16_t> pcm) { return Expand(codes, pcm, kUlawTable); }
size_t EncodeAlaw(std::span<const int16_t> pcm, std::span<uint8_t> codes) {
  return CompressAll<LinearToAlaw>(pcm, codes);
}
size_t EncodeUlaw(std::span<const int16_t> pcm, std::span<uint8_t> codes) {
  return CompressAll<LinearToUlaw>(pcm, codes);
}

}  // namespace velo::g711
