// Surface::StretchDib: the per-frame picture scaler (the DrawDib role).
//
// Bilinear filtering in fixed point. Source positions advance in 16.16 steps
// (the only division is one per call and axis); weights are 8 bits. Each
// source row that a destination row needs is filtered horizontally once into
// a 16-bit row (value * 256), and the two rows around each destination row are
// blended vertically. Consecutive destination rows mostly share source rows,
// so a row cache of two keeps the horizontal work near one pass per needed
// source row. Downscaling by more than two samples 2x2 taps (no area
// averaging): cheap, and good enough for a live preview.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/surface.h"

namespace velo::platform::ui {

namespace {

// Larger pictures than this are refused: no decoder of the system produces
// them, and the 16.16 arithmetic below stays well inside 32 bits.
constexpr int kMaxPictureSide = 16384;

struct Tap {
  int first;   // index of the first sample
  int second;  // index of the second sample (equal at the edges)
  int weight;  // of the second sample, 0..256
};

// For `count` destination positions starting `skip` positions into a
// destination span of `dstLen` over source span [srcFrom, srcFrom + srcLen):
// the two samples and the weight, sampling at pixel centres.
void BuildTaps(int srcFrom, int srcLen, int dstLen, int skip, int count, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(count));
  const int64_t step = (static_cast<int64_t>(srcLen) << 16) / dstLen;
  // Centre of destination pixel 0 maps to srcFrom + step/2 - 0.5.
  int64_t pos = (static_cast<int64_t>(srcFrom) << 16) + step / 2 - 0x8000 + step * skip;
  const int last = srcFrom + srcLen - 1;
  for (int i = 0; i < count; ++i, pos += step) {
    Tap& t = taps[static_cast<size_t>(i)];
    if (pos <= (static_cast<int64_t>(srcFrom) << 16)) {
      t = {srcFrom, srcFrom, 0};
    } else {
      const int index = static_cast<int>(pos >> 16);
      if (index >= last) {
        t = {last, last, 0};
      } else {
        t = {index, index + 1, static_cast<int>((pos >> 8) & 0xFF)};
      }
    }
  }
}

void FilterRow(const uint8_t* src, const std::vector<Tap>& xTaps, uint16_t* out) {
  for (const Tap& t : xTaps) {
    const uint8_t* a = src + t.first * 3;
    const uint8_t* b = src + t.second * 3;
    const int w = t.weight;
    const int iw = 256 - w;
    out[0] = static_cast<uint16_t>(a[0] * iw + b[0] * w);
    out[1] = static_cast<uint16_t>(a[1] * iw + b[1] * w);
    out[2] = static_cast<uint16_t>(a[2] * iw + b[2] * w);
    out += 3;
  }
}

// Per-thread scratch space so that a frame allocates nothing once warm.
struct Scratch {
  std::vector<Tap> xTaps;
  std::vector<Tap> yTaps;
  std::vector<uint16_t> rows[2];
  int rowIndex[2] = {-1, -1};
};

}  // namespace

void Surface::StretchDib(const uint8_t* bits, int width, int height, const Rect& srcIn, const Rect& dst) {
  if (!bits || IsEmpty() || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return;
  const Rect src = Intersect(srcIn, Rect{0, 0, width, height});
  if (src.Empty() || dst.Empty()) return;
  const Rect visible = Intersect(dst, clip_);
  if (visible.Empty()) return;
  const int64_t pictureStride = StrideFor(width);
  // Picture row y (top-down) lives at memory row height - 1 - y.
  const auto pictureRow = [&](int y) { return bits + (static_cast<int64_t>(height) - 1 - y) * pictureStride; };

  const int64_t dstW = static_cast<int64_t>(dst.right) - dst.left;
  const int64_t dstH = static_cast<int64_t>(dst.bottom) - dst.top;
  // Destinations beyond 2^30 pixels a side are refused before any offset
  // into them is computed, so every value below fits an int.
  if (dstW > (int64_t{1} << 30) || dstH > (int64_t{1} << 30)) return;
  const int skipX = static_cast<int>(static_cast<int64_t>(visible.left) - dst.left);
  const int skipY = static_cast<int>(static_cast<int64_t>(visible.top) - dst.top);
  const int outW = visible.Width();
  const int outH = visible.Height();

  if (dstW == src.Width() && dstH == src.Height()) {
    // Same size: a row copy.
    for (int y = 0; y < outH; ++y) {
      std::memcpy(data_ + static_cast<ptrdiff_t>(visible.top + y) * stride_ + static_cast<ptrdiff_t>(visible.left) * 3,
                  pictureRow(src.top + skipY + y) + static_cast<ptrdiff_t>(src.left + skipX) * 3,
                  static_cast<size_t>(outW) * 3);
    }
    return;
  }

  thread_local Scratch scratch;
  BuildTaps(src.left, src.Width(), static_cast<int>(dstW), skipX, outW, scratch.xTaps);
  BuildTaps(src.top, src.Height(), static_cast<int>(dstH), skipY, outH, scratch.yTaps);
  for (auto& row : scratch.rows) row.resize(static_cast<size_t>(outW) * 3);
  scratch.rowIndex[0] = scratch.rowIndex[1] = -1;

  // Which cache slot holds the filtered source row y (-1: none); Fill
  // filters it into a slot.
  const auto slotOf = [&](int y) { return scratch.rowIndex[0] == y ? 0 : scratch.rowIndex[1] == y ? 1 : -1; };
  const auto fill = [&](int y, int slot) {
    FilterRow(pictureRow(y), scratch.xTaps, scratch.rows[slot].data());
    scratch.rowIndex[slot] = y;
  };

  for (int i = 0; i < outH; ++i) {
    const Tap& t = scratch.yTaps[static_cast<size_t>(i)];
    uint8_t* out = data_ + static_cast<ptrdiff_t>(visible.top + i) * stride_ + static_cast<ptrdiff_t>(visible.left) * 3;
    int upperSlot = slotOf(t.first);
    if (upperSlot < 0) {
      // Never evict the row the lower sample needs.
      upperSlot = slotOf(t.second) == 0 ? 1 : 0;
      fill(t.first, upperSlot);
    }
    const uint16_t* upper = scratch.rows[upperSlot].data();
    const size_t n = static_cast<size_t>(outW) * 3;
    if (t.weight == 0 || t.first == t.second) {
      for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>((upper[k] + 128) >> 8);
      continue;
    }
    int lowerSlot = slotOf(t.second);
    if (lowerSlot < 0) {
      lowerSlot = 1 - upperSlot;
      fill(t.second, lowerSlot);
    }
    const uint16_t* lower = scratch.rows[lowerSlot].data();
    const uint32_t w = static_cast<uint32_t>(t.weight);
    const uint32_t iw = 256 - w;
    for (size_t k = 0; k < n; ++k) {
      out[k] = static_cast<uint8_t>((upper[k] * iw + lower[k] * w + 32768) >> 16);
    }
  }
}

}  // namespace velo::platform::ui
