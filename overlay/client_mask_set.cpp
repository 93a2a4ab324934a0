#include "overlay/client_mask_set.h"

#include <algorithm>
#include <cmath>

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

  const std::array<uint8_t, 256>& blue = blend_[0];
  const std::array<uint8_t, 256>& green = blend_[1];
  const std::array<uint8_t, 256>& red = blend_[2];
  for (int i = 0; i < height; ++i) {
    const std::vector<Run>& runs = runs_[rowCells_[i]];
    if (runs.empty()) continue;
    uint8_t* row = bits.data() + stride * static_cast<size_t>(i);
    for (const Run& run : runs) {
      uint8_t* p = row + static_cast<size_t>(run.begin) * 3;
      uint8_t* const end = row + static_cast<size_t>(run.end) * 3;
      for (; p != end; p += 3) {
        p[0] = blue[p[0]];
        p[1] = green[p[1]];
        p[2] = red[p[2]];
      }
    }
  }
}

}  // namespace velo
