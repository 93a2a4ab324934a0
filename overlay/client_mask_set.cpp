#include "overlay/client_mask_set.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#define VELO_MASK_SIMD 1
#endif

namespace velo {

namespace {

int32_t ClampByte(int32_t v) { return std::clamp(v, 0, 255); }

// The largest picture side blended; beyond it the tables would be absurd.
constexpr int kMaxSide = 1 << 15;

}  // namespace

ClientMaskSet::ClientMaskSet() { BuildBlendTables(); }

void ClientMaskSet::SetColor(int32_t r, int32_t g, int32_t b, double alpha) {
  colour_ = static_cast<uint32_t>(ClampByte(r)) | static_cast<uint32_t>(ClampByte(g)) << 8 |
            static_cast<uint32_t>(ClampByte(b)) << 16;
  // NaN fails both comparisons of clamp; it means nothing, so no opacity.
  const double clamped = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
  alpha_ = static_cast<int32_t>(clamped * 100);
  BuildBlendTables();
}

bool ClientMaskSet::Add(std::string_view name, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (masks_.size() >= kMaxMasks || name.size() > kMaxNameBytes) return false;
  x = std::clamp(x, 0, kGridColumns - 1);
  y = std::clamp(y, 0, kGridRows - 1);
  w = std::clamp(w, 0, kGridColumns);
  h = std::clamp(h, 0, kGridRows);
  if (x + w > kGridColumns) w = kGridColumns - x;
  if (y + h > kGridRows) h = kGridRows - y;
  masks_.push_back({std::string(name), x, y, w, h});
  gridStale_ = true;
  return true;
}

bool ClientMaskSet::Remove(std::string_view name) {
  const auto it = std::find_if(masks_.begin(), masks_.end(), [&](const ClientMask& m) { return m.name == name; });
  if (it == masks_.end()) return false;
  masks_.erase(it);
  gridStale_ = true;
  return true;
}

bool ClientMaskSet::GridCell(int32_t column, int32_t bottomUpRow) const {
  if (column < 0 || column >= gridColumns_ || bottomUpRow < 0 || bottomUpRow >= gridRows_) return false;
  return grid_[static_cast<size_t>(bottomUpRow) * gridColumns_ + column] != 0;
}

void ClientMaskSet::BuildBlendTables() {
  const int32_t a = alpha_;
  const int32_t bytes[3] = {static_cast<int32_t>((colour_ >> 16) & 0xFF), static_cast<int32_t>((colour_ >> 8) & 0xFF),
                            static_cast<int32_t>(colour_ & 0xFF)};
  for (int k = 0; k < 3; ++k) {
    for (int32_t old = 0; old < 256; ++old) {
      blend_[k][old] = static_cast<uint8_t>((bytes[k] * a + (100 - a) * old) / 100);
    }
  }
  // Byte t of a run (starting on a pixel) is colour byte t % 3; a chunk
  // starting at byte t reads its addends from entry t % 3 on.
  for (size_t t = 0; t < addends_.size(); ++t) addends_[t] = static_cast<uint16_t>(bytes[t % 3] * a);
}

void ClientMaskSet::BuildGrid(int32_t columns, int32_t rows) {
  gridColumns_ = columns;
  gridRows_ = rows;
  grid_.assign(static_cast<size_t>(columns) * rows, 0);
  for (const ClientMask& m : masks_) {
    const int32_t c0 = columns * m.x / kGridColumns;
    const int32_t c1 = columns * (m.x + m.w) / kGridColumns;
    const int32_t r0 = rows * m.y / kGridRows;
    const int32_t r1 = rows * (m.y + m.h) / kGridRows;
    // The masks count rows from the top, the grid from the bottom, as the
    // picture does.
    for (int32_t r = r0; r < r1; ++r) {
      std::fill_n(grid_.begin() + static_cast<ptrdiff_t>(rows - r - 1) * columns + c0, c1 - c0, uint8_t{1});
    }
  }
  gridStale_ = false;
  runsWidth_ = 0;
  rowCells_.clear();
}

void ClientMaskSet::BuildRuns(int width) {
  // Cell c holds the pixel columns j with j * columns / width == c, that is
  // from ceil(c * width / columns) up to the next cell's start.
  std::vector<int32_t> start(static_cast<size_t>(gridColumns_) + 1);
  for (int32_t c = 0; c <= gridColumns_; ++c) {
    start[c] = static_cast<int32_t>((static_cast<int64_t>(c) * width + gridColumns_ - 1) / gridColumns_);
  }
  runs_.assign(static_cast<size_t>(gridRows_), {});
  for (int32_t r = 0; r < gridRows_; ++r) {
    const uint8_t* row = grid_.data() + static_cast<size_t>(r) * gridColumns_;
    for (int32_t c = 0; c < gridColumns_;) {
      if (row[c] == 0) {
        ++c;
        continue;
      }
      const int32_t first = c;
      while (c < gridColumns_ && row[c] != 0) ++c;
      if (start[first] < start[c]) runs_[r].push_back({start[first], start[c]});
    }
  }
  runsWidth_ = width;
}

void ClientMaskSet::Apply(std::span<uint8_t> bits, int width, int height, size_t stride) {
  if (!Active()) return;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  if (stride < rowBytes || bits.size() < stride * static_cast<size_t>(height - 1) + rowBytes) return;

  const int32_t columns = std::min((width + kCellPixels - 1) / kCellPixels, kGridColumns);
  const int32_t rows = std::min((height + kCellPixels - 1) / kCellPixels, kGridRows);
  if (gridStale_ || columns != gridColumns_ || rows != gridRows_) BuildGrid(columns, rows);
  if (runsWidth_ != width) BuildRuns(width);
  if (rowCells_.size() != static_cast<size_t>(height)) {
    // Picture row i (bottom-up) is line height - 1 - i from the top, which
    // lies in grid row (from the top) line * rows / height.
    rowCells_.resize(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) {
      const int64_t line = height - 1 - i;
      rowCells_[i] = rows - 1 - static_cast<int32_t>(line * rows / height);
    }
  }

#if VELO_MASK_SIMD
  const bool avx2 = __builtin_cpu_supports("avx2");
#else
  const bool avx2 = false;
#endif
  for (int i = 0; i < height; ++i) {
    const std::vector<Run>& runs = runs_[rowCells_[i]];
    if (runs.empty()) continue;
    uint8_t* row = bits.data() + stride * static_cast<size_t>(i);
    for (const Run& run : runs) {
      BlendBytes(row + static_cast<size_t>(run.begin) * 3, static_cast<size_t>(run.end - run.begin) * 3, avx2);
    }
  }
}

#if VELO_MASK_SIMD
namespace {

// Blending sixteen bits a lane: (addend + (100 - a) x old) fits 16 bits (at
// most 25500), and x / 100 == (x x 41944) >> 22 for every such x: the high
// half of the product shifted by 6.
constexpr int16_t kReciprocal100 = static_cast<int16_t>(41944);
constexpr int kReciprocalShift = 6;

// Two 128-bit halves of 16-bit addends, from entries `first` and `second`.
__attribute__((target("avx2"))) inline __m256i AddendPair(const uint16_t* addends, size_t first, size_t second) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(addends + first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(addends + second)), 1);
}

// 32 bytes at a time; returns the bytes done (a multiple of 32). The 256-bit
// unpacks work within 128-bit halves, so the addends of bytes 0-7 and 16-23
// go together, and those of 8-15 and 24-31.
__attribute__((target("avx2"))) size_t BlendAvx2(uint8_t* p, size_t count, const uint16_t* addends,
                                                  int32_t inverseAlpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i inverse = _mm256_set1_epi16(static_cast<int16_t>(inverseAlpha));
  const __m256i reciprocal = _mm256_set1_epi16(kReciprocal100);
  // A chunk at byte 32 j starts at colour phase 2 j % 3: 0, 2, 1, 0, ...
  const __m256i low[3] = {AddendPair(addends, 0, 16), AddendPair(addends, 2, 18), AddendPair(addends, 1, 17)};
  const __m256i high[3] = {AddendPair(addends, 8, 24), AddendPair(addends, 10, 26), AddendPair(addends, 9, 25)};
  size_t k = 0;
  int phase = 0;
  for (; k + 32 <= count; k += 32) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    __m256i lo = _mm256_add_epi16(low[phase], _mm256_mullo_epi16(_mm256_unpacklo_epi8(old, zero), inverse));
    __m256i hi = _mm256_add_epi16(high[phase], _mm256_mullo_epi16(_mm256_unpackhi_epi8(old, zero), inverse));
    lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, reciprocal), kReciprocalShift);
    hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, reciprocal), kReciprocalShift);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + k), _mm256_packus_epi16(lo, hi));
    phase = phase == 2 ? 0 : phase + 1;
  }
  return k;
}

// 16 bytes at a time from byte `k`; returns the bytes done.
size_t BlendSse2(uint8_t* p, size_t k, size_t count, const uint16_t* addends, int32_t inverseAlpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i inverse = _mm_set1_epi16(static_cast<int16_t>(inverseAlpha));
  const __m128i reciprocal = _mm_set1_epi16(kReciprocal100);
  for (; k + 16 <= count; k += 16) {
    const uint16_t* add = addends + k % 3;
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    __m128i lo = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add)),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(old, zero), inverse));
    __m128i hi = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(add + 8)),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(old, zero), inverse));
    lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, reciprocal), kReciprocalShift);
    hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, reciprocal), kReciprocalShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), _mm_packus_epi16(lo, hi));
  }
  return k;
}

}  // namespace
#endif

void ClientMaskSet::BlendBytes(uint8_t* p, size_t count, bool avx2) const {
  size_t k = 0;
#if VELO_MASK_SIMD
  if (avx2) k = BlendAvx2(p, count, addends_.data(), 100 - alpha_);
  k = BlendSse2(p, k, count, addends_.data(), 100 - alpha_);
#else
  (void)avx2;
#endif
  // The rest through the tables; byte k of a run is colour byte k % 3.
  for (; k < count; ++k) p[k] = blend_[k % 3][p[k]];
}

}  // namespace velo
