/*
 * Shrinks an 8-bit plane in up to three passes. Prepare settles how often the plane is halved by 2
 * × 2 averaging, the two-tap weights for rows and columns, and, when eight target pixels draw on
 * at most 16 consecutive source bytes, each block's shuffle. Resize then halves the plane into
 * halved_, blends two rows into row_ for each target row, and spreads that row along its length,
 * by SSSE3 blocks or one pixel at a time. Prepare must come before Resize: a refused or missing
 * Prepare leaves a target width of 0, and Run then writes nothing.
 */
#include "media/plane_resizer.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define VELO_RESIZER_SSSE3 1
#endif

namespace velo::media {

namespace {

// Rounds halves up, as _mm_avg_epu8 does, so the vector and scalar halvings agree: Average(1, 2)
// is 2.
inline uint8_t Average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Adding 32 before the shift rounds to nearest: a = 10, b = 20, w0 = 16, w1 = 48 gives (160 + 960
// + 32) >> 6 = 18.
inline uint8_t Blend(uint8_t a, uint8_t b, int w0, int w1) { return static_cast<uint8_t>((a * w0 + b * w1 + 32) >> 6); }

// One row blended from two rows (down the columns).
void BlendRows(const uint8_t* a, const uint8_t* b, int w0, int w1, uint8_t* out, int width) {
  // A zero second weight means w0 is 64, so the result is row a unchanged and a copy is exact.
  if (w1 == 0) {
    std::memcpy(out, a, static_cast<size_t>(width));
    return;
  }
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i k0 = _mm_set1_epi16(static_cast<int16_t>(w0));
  const __m128i k1 = _mm_set1_epi16(static_cast<int16_t>(w1));
  const __m128i round = _mm_set1_epi16(32);
  for (; x + 16 <= width; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // Bytes are widened to 16 bits before multiplying: at most 255 × 64 + 32 = 16352 fits a signed
    // lane, so the logical shift by 6 gives Blend's value.
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), k0),
                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), k1)),
                                     round);
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), k0),
                                                   _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), k1)),
                                     round);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm_srli_epi16(lo, 6), _mm_srli_epi16(hi, 6)));
  }
#endif
  // The last width % 16 pixels, or the whole row without SSE2.
  for (; x < width; ++x) out[x] = Blend(a[x], b[x], w0, w1);
}

#if defined(VELO_RESIZER_SSSE3)
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#else
bool HasSsse3() { return false; }
#endif

}  // namespace

void HalvePlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    // Output row y reads source rows 2y and 2y + 1, so an odd last source row is never read.
    const uint8_t* a = src + 2 * y * srcStride;
    const uint8_t* b = a + srcStride;
    uint8_t* out = dst + y * dstStride;
    int x = 0;
#if defined(__SSE2__)
    // Down the columns first, then each pair along the row: the same two
    // roundings as the loop below.
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    // Each pass reads 32 bytes of both rows for 16 output pixels; x + 16 <= width keeps byte 2x +
    // 31 inside the 2 × width source bytes.
    for (; x + 16 <= width; x += 16) {
      const __m128i r0 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x)));
      const __m128i r1 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x + 16)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x + 16)));
      // Masking keeps each even column's byte in its 16-bit lane and the shift by 8 brings down
      // the odd one; both are at most 255, so the pack never saturates.
      const __m128i even = _mm_packus_epi16(_mm_and_si128(r0, lowBytes), _mm_and_si128(r1, lowBytes));
      const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(r0, 8), _mm_srli_epi16(r1, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_avg_epu8(even, odd));
    }
#endif
    for (; x < width; ++x) {
      out[x] = Average(Average(a[2 * x], b[2 * x]), Average(a[2 * x + 1], b[2 * x + 1]));
    }
  }
}

void PlaneResizer::TwoTaps(int source, int target, std::vector<Tap>& taps) {
  taps.assign(target > 0 ? static_cast<size_t>(target) : 0, Tap{});
  // Positions stay exact fractions num / den, so no rounding builds up along the row.
  const int64_t den = 2 * static_cast<int64_t>(target);
  for (int i = 0; i < target; ++i) {
    // Source position of target pixel i's centre, in source pixels from the
    // first one's centre: ((2i + 1) × source / target - 1) / 2.
    const int64_t num = (2 * static_cast<int64_t>(i) + 1) * source - target;
    Tap& tap = taps[static_cast<size_t>(i)];
    int64_t first = 0;
    int64_t w1 = 0;
    if (num > 0) {
      // For source 5 and target 2, i = 0 gives num = 3 and den = 4, so first = 0 and w1 = (192 +
      // 2) / 4 = 48 (position 0.75); i = 1 gives num = 13, so first = 3 and w1 = 16 (position
      // 3.25).
      first = num / den;
      w1 = ((num % den) * 64 + den / 2) / den;
      // A remainder that rounds up to a full 64 is the next pixel taken whole, which keeps w1 in
      // 0..63.
      if (w1 == 64) {
        ++first;
        w1 = 0;
      }
    }
    // Past the last source pixel both taps clamp to it, so the edge pixel repeats.
    first = std::min<int64_t>(first, source - 1);
    tap.first = static_cast<int>(first);
    tap.second = static_cast<int>(std::min<int64_t>(first + 1, source - 1));
    tap.w1 = static_cast<uint8_t>(w1);
    tap.w0 = static_cast<uint8_t>(64 - w1);
  }
}

bool PlaneResizer::Takes(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
  return targetWidth >= 1 && targetHeight >= 1 && targetWidth <= sourceWidth && targetHeight <= sourceHeight;
}

bool PlaneResizer::Prepare(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
  *this = PlaneResizer{};
  // The reset above has already set targetWidth_ to 0, which turns Run into a no-op after a
  // refusal.
  if (!Takes(sourceWidth, sourceHeight, targetWidth, targetHeight)) return false;
  sourceWidth_ = sourceWidth;
  sourceHeight_ = sourceHeight;
  targetWidth_ = targetWidth;
  targetHeight_ = targetHeight;
  width_ = sourceWidth;
  height_ = sourceHeight;
  size_t halvedBytes = 0;
  // Halving stops once either side falls below twice its target. For example, 1920 × 1080 to 320 ×
  // 180 halves twice, to 480 × 270, leaving a factor of 1.5 for the taps.
  while (width_ >= 2 * targetWidth && height_ >= 2 * targetHeight) {
    width_ /= 2;
    height_ /= 2;
    // Each step's plane is stored whole after the one before; Halved repeats this arithmetic to
    // find the same offsets.
    halvedBytes += static_cast<size_t>(width_) * static_cast<size_t>(height_);
    ++halvings_;
  }
  halved_.resize(halvedBytes);
  TwoTaps(width_, targetWidth, columns_);
  TwoTaps(height_, targetHeight, rows_);
  // The loads of the last block reach up to 16 bytes past its start.
  row_.assign(static_cast<size_t>(width_) + 32, 0);
  const int blocks = (targetWidth + 7) / 8;
  blocks_.resize(static_cast<size_t>(blocks));
  for (int b = 0; b < blocks; ++b) {
    Block& block = blocks_[static_cast<size_t>(b)];
    block.start = columns_[static_cast<size_t>(8 * b)].first;
    for (int k = 0; k < 8; ++k) {
      // Past the row's end the last pixel is made again (into the row's room).
      const Tap& tap = columns_[static_cast<size_t>(std::min(8 * b + k, targetWidth - 1))];
      // _mm_shuffle_epi8 can only pick from the 16 loaded bytes. For 1000 × 100 to 100 × 90
      // nothing is halved (100 < 180), so eight target pixels span about 80 bytes, and every block
      // is dropped in favour of the scalar loop.
      if (tap.second - block.start > 15) {
        blocks_.clear();
        return true;
      }
      block.shuffle[2 * k] = static_cast<uint8_t>(tap.first - block.start);
      block.shuffle[2 * k + 1] = static_cast<uint8_t>(tap.second - block.start);
      // w0 is at most 64 and w1 at most 63, so both fit the signed bytes _mm_maddubs_epi16 takes
      // as weights.
      block.weights[2 * k] = static_cast<int8_t>(tap.w0);
      block.weights[2 * k + 1] = static_cast<int8_t>(tap.w1);
    }
  }
  return true;
}

const uint8_t* PlaneResizer::Halved(const uint8_t* src, ptrdiff_t srcStride, ptrdiff_t& stride) {
  // The stride becomes each halved plane's width, because those planes are packed without padding.
  stride = srcStride;
  int width = sourceWidth_;
  int height = sourceHeight_;
  uint8_t* next = halved_.data();
  for (int step = 0; step < halvings_; ++step) {
    width /= 2;
    height /= 2;
    HalvePlane(src, stride, next, width, width, height);
    src = next;
    stride = width;
    next += static_cast<size_t>(width) * static_cast<size_t>(height);
  }
  return src;
}

#if defined(VELO_RESIZER_SSSE3)
namespace {

// Eight target pixels per block: their sixteen source bytes in one load,
// shuffled into (first, second) pairs and multiplied by the pairs' weights.
__attribute__((target("ssse3"))) void RowBlocks(const uint8_t* row, const std::vector<PlaneResizer::Block>& blocks,
                                                uint8_t* out) {
  const __m128i round = _mm_set1_epi16(32);
  for (const PlaneResizer::Block& block : blocks) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + block.start));
    // Unaligned loads: the blocks' own alignment is not kept by every
    // allocator (32-bit Windows' heap gives 8 bytes), and on any processor
    // with SSSE3 an unaligned load of aligned data costs the same.
    const __m128i pairs = _mm_shuffle_epi8(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.shuffle)));
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.weights));
    // maddubs gives first × w0 + second × w1 for each pair (at most 16320), so adding 32 and
    // shifting by 6 matches Blend to the bit.
    const __m128i sums = _mm_srli_epi16(_mm_add_epi16(_mm_maddubs_epi16(pairs, weights), round), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sums, sums));
    out += 8;
  }
}

}  // namespace
#endif

void PlaneResizer::Run(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, bool vector) {
  if (targetWidth_ <= 0) return;
  ptrdiff_t stride = 0;
  const uint8_t* plane = Halved(src, srcStride, stride);
  for (int y = 0; y < targetHeight_; ++y) {
    const Tap& down = rows_[static_cast<size_t>(y)];
    // Each target row is first blended down the columns at the halved width, so both horizontal
    // paths read the same contiguous row.
    BlendRows(plane + down.first * stride, plane + down.second * stride, down.w0, down.w1, row_.data(), width_);
    uint8_t* out = dst + y * dstStride;
#if defined(VELO_RESIZER_SSSE3)
    if (vector) {
      RowBlocks(row_.data(), blocks_, out);
      continue;
    }
#else
    (void)vector;
#endif
    for (int x = 0; x < targetWidth_; ++x) {
      const Tap& along = columns_[static_cast<size_t>(x)];
      out[x] = Blend(row_[static_cast<size_t>(along.first)], row_[static_cast<size_t>(along.second)], along.w0,
                     along.w1);
    }
  }
}

void PlaneResizer::Resize(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride) {
  // Blocks are empty when Prepare found one spanning more than 16 bytes; then, as without SSSE3,
  // the scalar loop runs.
  Run(src, srcStride, dst, dstStride, !blocks_.empty() && HasSsse3());
}

void PlaneResizer::ResizeScalar(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride) {
  Run(src, srcStride, dst, dstStride, false);
}

}  // namespace velo::media
