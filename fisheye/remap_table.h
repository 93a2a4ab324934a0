#pragma once
// A sampling table: for each pixel of a view, where to read the source
// picture, in fixed point, so that rendering a frame is only table lookups and
// a bilinear blend of four source pixels. Built once per set of view
// parameters, used for every frame until one of them changes.
//
// Threads: a table is built and read by the object that owns it; the two
// halves of its rows may be built and sampled by two threads at once.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace velo::fisheye {

// The source picture's layout: 24-bit, bottom-up, `stride` bytes a row.
struct SourceLayout {
  int width = 0;
  int height = 0;
  size_t stride = 0;
  bool operator==(const SourceLayout&) const = default;
};

// One output pixel: the byte offset of the top-left of the four source pixels
// it blends (the other three are 3 bytes right and one row down, which in a
// bottom-up picture is `stride` bytes back), and the blend weights in 1/256.
struct RemapEntry {
  uint32_t offset;
  uint16_t fx;
  uint16_t fy;
};
inline constexpr uint32_t kOutside = 0xFFFFFFFFu;

// The entry for the picture point (x, y) (pixel edges at whole numbers); a
// point off the picture gives kOutside. `source` is at least 2 x 2.
inline RemapEntry EntryFor(double x, double y, const SourceLayout& source) {
  // Pixel centres are at half units: sample coordinates count from them.
  const double sx = x - 0.5;
  const double sy = y - 0.5;
  if (!(sx >= -0.5 && sx <= source.width - 0.5 && sy >= -0.5 && sy <= source.height - 0.5)) {
    return {kOutside, 0, 0};
  }
  auto split = [](double s, int size, int& whole, uint16_t& fraction) {
    const double floor = std::floor(s);
    whole = static_cast<int>(floor);
    if (whole < 0) {
      whole = 0;
      fraction = 0;
    } else if (whole >= size - 1) {
      whole = size - 2;
      fraction = 256;
    } else {
      fraction = static_cast<uint16_t>((s - floor) * 256.0 + 0.5);
    }
  };
  int x0 = 0;
  int y0 = 0;
  RemapEntry entry{0, 0, 0};
  split(sx, source.width, x0, entry.fx);
  split(sy, source.height, y0, entry.fy);
  entry.offset = static_cast<uint32_t>(static_cast<size_t>(source.height - 1 - y0) * source.stride +
                                       static_cast<size_t>(x0) * 3);
  return entry;
}

class RemapTable {
 public:
  // Makes room for width x height entries (keeping the memory it has).
  void Resize(int width, int height);
  void Reserve(size_t entries) { entries_.reserve(entries); }
  void Release();
  int width() const { return width_; }
  int height() const { return height_; }
  RemapEntry* Row(int y) { return entries_.data() + static_cast<size_t>(y) * width_; }
  const RemapEntry* Row(int y) const { return entries_.data() + static_cast<size_t>(y) * width_; }

  // Fills rows [rowBegin, rowEnd) from `pointOf(x, y)`, the picture point
  // (optional pair) seen at the view point (x, y). The mapping is evaluated
  // exactly on a grid of nodes every kGrid pixels and interpolated between
  // them where all four corners of a cell see the picture; cells that touch
  // the edge of what the lens sees are evaluated pixel by pixel.
  template <typename PointOf>
  void Build(int rowBegin, int rowEnd, const SourceLayout& source, const PointOf& pointOf);

  static constexpr int kGrid = 8;

 private:
  std::vector<RemapEntry> entries_;
  int width_ = 0;
  int height_ = 0;
};

// Renders `count` pixels of one output row from their table entries.
// smooth: bilinear; otherwise the nearest of the four pixels.
void SampleRow(const RemapEntry* entries, int count, const uint8_t* source, size_t stride, uint8_t* out,
               bool smooth);

template <typename PointOf>
void RemapTable::Build(int rowBegin, int rowEnd, const SourceLayout& source, const PointOf& pointOf) {
  rowBegin = std::max(rowBegin, 0);
  rowEnd = std::min(rowEnd, height_);
  if (rowBegin >= rowEnd || width_ <= 0) return;
  using Point = std::optional<std::pair<double, double>>;
  auto nodes = [](int begin, int end) {  // begin, begin + kGrid, ..., end - 1
    std::vector<int> at;
    for (int i = begin; i < end - 1; i += kGrid) at.push_back(i);
    at.push_back(end - 1);
    return at;
  };
  const std::vector<int> xs = nodes(0, width_);
  const std::vector<int> ys = nodes(rowBegin, rowEnd);
  // Nodes sit at pixel centres.
  auto evaluate = [&](int row, std::vector<Point>& out) {
    out.resize(xs.size());
    for (size_t i = 0; i < xs.size(); ++i) out[i] = pointOf(xs[i] + 0.5, row + 0.5);
  };
  // Bands of rows between node rows, cells of columns between node columns;
  // the last band and the last cell also fill their far node.
  const size_t bands = ys.size() > 1 ? ys.size() - 1 : 1;
  const size_t cells = xs.size() > 1 ? xs.size() - 1 : 1;
  std::vector<Point> upper;
  std::vector<Point> lower;
  evaluate(ys[0], upper);
  for (size_t k = 0; k < bands; ++k) {
    const int top = ys[k];
    const int bottom = ys[ys.size() > 1 ? k + 1 : k];
    if (bottom != top) {
      evaluate(bottom, lower);
    } else {
      lower = upper;
    }
    const int rowLimit = k + 1 == bands ? bottom + 1 : bottom;
    for (int y = top; y < rowLimit; ++y) {
      RemapEntry* row = Row(y);
      const double ty = bottom > top ? static_cast<double>(y - top) / (bottom - top) : 0.0;
      for (size_t c = 0; c < cells; ++c) {
        const size_t c1 = xs.size() > 1 ? c + 1 : c;
        const int left = xs[c];
        const int right = xs[c1];
        const int columnLimit = c + 1 == cells ? right + 1 : right;
        const Point& a = upper[c];
        const Point& b = upper[c1];
        const Point& d = lower[c];
        const Point& e = lower[c1];
        if (a && b && d && e) {
          // Bilinear between the four nodes: along this row, a straight line
          // from the left node's point to the right node's, walked in steps.
          const double leftX = a->first + (d->first - a->first) * ty;
          const double leftY = a->second + (d->second - a->second) * ty;
          const double rightX = b->first + (e->first - b->first) * ty;
          const double rightY = b->second + (e->second - b->second) * ty;
          const double span = right > left ? right - left : 1;
          const double stepX = (rightX - leftX) / span;
          const double stepY = (rightY - leftY) / span;
          for (int x = left; x < columnLimit; ++x) {
            const double walked = x - left;
            row[x] = EntryFor(leftX + stepX * walked, leftY + stepY * walked, source);
          }
        } else {
          for (int x = left; x < columnLimit; ++x) {
            const Point p = pointOf(x + 0.5, y + 0.5);
            row[x] = p ? EntryFor(p->first, p->second, source) : RemapEntry{kOutside, 0, 0};
          }
        }
      }
    }
    upper.swap(lower);
  }
}

}  // namespace velo::fisheye
