#include "fisheye/remap_table.h"

namespace velo::fisheye {

void RemapTable::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  entries_.resize(static_cast<size_t>(width_) * height_);
}

void RemapTable::Release() {
  std::vector<RemapEntry>().swap(entries_);
  width_ = 0;
  height_ = 0;
}

void SampleRow(const RemapEntry* entries, int count, const uint8_t* source, size_t stride, uint8_t* out,
               bool smooth) {
  for (int i = 0; i < count; ++i, out += 3) {
    const RemapEntry e = entries[i];
    if (e.offset == kOutside) {
      out[0] = out[1] = out[2] = 0;
      continue;
    }
    const uint8_t* p = source + e.offset;
    const uint8_t* q = p - stride;  // the row below, in a bottom-up picture
    if (!smooth) {
      const uint8_t* nearest = (e.fy >= 128 ? q : p) + (e.fx >= 128 ? 3 : 0);
      out[0] = nearest[0];
      out[1] = nearest[1];
      out[2] = nearest[2];
      continue;
    }
    // Two horizontal blends and one vertical, each a single multiply: the
    // weights are 0..256 and every intermediate fits 32 bits.
    const int32_t fx = e.fx;
    const int32_t fy = e.fy;
    for (int c = 0; c < 3; ++c) {
      const int32_t upper = (p[c] << 8) + (p[c + 3] - p[c]) * fx;
      const int32_t lower = (q[c] << 8) + (q[c + 3] - q[c]) * fx;
      out[c] = static_cast<uint8_t>(((upper << 8) + (lower - upper) * fy + 32768) >> 16);
    }
  }
}

}  // namespace velo::fisheye
