#pragma once
// The one rounding rule of every block mapping: rescales v, measured on a
// span of `from` units, to a span of `to` units. Reducing truncates toward
// zero; enlarging (or equal spans) rounds up, so that a cell never vanishes
// when a coarse grid is drawn over many pixels.
//
// Spans come from pages and pictures: a span of 0 or less answers 0 rather
// than dividing by it, and the products are taken in 64 bits and saturated to
// 32, so hostile numbers give a wrong-but-bounded answer, never a fault.

#include <algorithm>
#include <cstdint>

namespace velo {

// A 64-bit intermediate brought back to 32 bits: the nearest value, not a
// wrapped one.
constexpr int32_t SaturateToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

constexpr int32_t ScaleSpan(int32_t v, int32_t from, int32_t to) {
  if (from <= 0) return 0;
  const int64_t product = int64_t{v} * to;
  const int64_t scaled = from > to ? product / from : (product + from - 1) / from;
  return SaturateToInt32(scaled);
}

}  // namespace velo
