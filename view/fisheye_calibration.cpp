/*
 * Finds the fisheye circle from the bright pixels of a bottom-up 24-bit picture, reads the page's
 * constraint box, and paints the circle, cross and box marks into a picture. Both picture
 * functions check the span against the size with Fits first. FillBox and the ring loop turn
 * top-down coordinates into memory rows with height - 1 - y.
 */
#include "view/fisheye_calibration.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "media/picture_header.h"

namespace velo {

namespace {

// Rejects empty or oversized dimensions and any span shorter than the padded picture, so every row
// address computed below stays inside bits.
bool Fits(size_t bytes, int width, int height) {
  return width > 0 && height > 0 && width <= media::kMaxPictureDimension && height <= media::kMaxPictureDimension &&
         bytes >= media::BgrImageSize(width, height);
}

// Paints the rectangle [x0, x1] x [y0, y1] (inclusive, top-down), clipped.
void FillBox(std::span<uint8_t> bits, int width, int height, int x0, int y0, int x1, int y1, uint8_t blue,
             uint8_t green, uint8_t red) {
  // Clipping can leave x0 above x1 or y0 above y1; the loops then paint nothing.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width - 1);
  y1 = std::min(y1, height - 1);
  const size_t stride = media::BgrStride(width);
  for (int y = y0; y <= y1; ++y) {
    uint8_t* row = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = x0; x <= x1; ++x) {
      row[x * 3] = blue;
      row[x * 3 + 1] = green;
      row[x * 3 + 2] = red;
    }
  }
}

}  // namespace

FisheyeConstraint ParseFisheyeConstraint(const std::string& value) {
  FisheyeConstraint box;
  int32_t* fields[] = {&box.left, &box.top, &box.right, &box.bottom};
  *fields[0] = std::atoi(value.c_str());
  size_t at = 0;
  // Each search resumes just past the previous '_'. For "10_20", left is 10 and top is 20; the
  // search stops at the missing third '_', so right and bottom stay 9999.
  for (int i = 1; i < 4; ++i) {
    at = value.find('_', at);
    if (at == std::string::npos) break;
    ++at;
    *fields[i] = std::atoi(value.c_str() + at);
  }
  return box;
}

std::optional<FisheyeCircle> DetectFisheyeCircle(std::span<const uint8_t> bits, int width, int height) {
  if (!Fits(bits.size(), width, height)) return std::nullopt;
  const size_t stride = media::BgrStride(width);
  // Per-column counts and sums of bright rows feed the centre's y, while the widest bright row
  // gives the diameter. Only the blue byte is tested.
  std::vector<int32_t> columnRows(width, 0);
  std::vector<int64_t> columnSum(width, 0);
  int32_t diameter = 0;
  int32_t left = width;
  for (int y = 0; y < height; ++y) {  // top-down
    const uint8_t* row = bits.data() + static_cast<size_t>(height - 1 - y) * stride;
    int32_t count = 0;
    for (int x = 0; x < width; ++x) {
      if (row[x * 3] <= 64) continue;
      ++count;
      left = std::min(left, x);
      ++columnRows[x];
      columnSum[x] += y;
    }
    diameter = std::max(diameter, count);
  }
  FisheyeCircle circle;
  circle.diameter = diameter;
  circle.x = left + diameter / 2;
  int64_t sum = 0;
  int64_t columns = 0;
  // Columns within 10 of either edge are skipped. So are columns bright in 10 rows or fewer, or in
  // height - 10 or more, and those whose mean row is 0. A column bright in rows 100 to 300 adds
  // 200.
  for (int x = 10; x <= width - 11; ++x) {
    const int32_t rows = columnRows[x];
    if (rows <= 10 || rows >= height - 10) continue;
    const int64_t mean = columnSum[x] / rows;
    if (mean <= 0) continue;
    sum += mean;
    ++columns;
  }
  // With no column passing those tests, the centre's y falls back to the middle row.
  circle.y = columns > 0 ? static_cast<int32_t>(sum / columns) : height / 2;
  return circle;
}

bool DrawFisheyeCalibrationMarks(std::span<uint8_t> bits, int width, int height, const FisheyeCircle& circle,
                                 const FisheyeConstraint& constraint) {
  if (!Fits(bits.size(), width, height)) return false;
  const size_t stride = media::BgrStride(width);
  // Coordinates from the page are clamped first, so that no square or sum
  // below can overflow; marks that far out are off the picture anyway.
  constexpr int32_t kFar = 1 << 20;
  const int x = std::clamp(circle.x, -kFar, kFar);
  const int y = std::clamp(circle.y, -kFar, kFar);
  // The ring: every pixel whose distance from the centre is within 2 of the
  // radius, searched only in the ring's bounding box (clipped).
  const int64_t cx = x;
  const int64_t cy = y;
  // The ring covers squared distances from inner squared to outer squared. A diameter of 100 gives
  // radius 50, so pixels 48 to 52 from the centre turn red.
  const int64_t radius = std::clamp(circle.diameter, 0, 4 * kFar) / 2;
  const int64_t inner = std::max<int64_t>(radius - 2, 0);
  const int64_t outer = radius + 2;
  const int64_t x0 = std::max<int64_t>(cx - outer, 0);
  const int64_t x1 = std::min<int64_t>(cx + outer, width - 1);
  const int64_t y0 = std::max<int64_t>(cy - outer, 0);
  const int64_t y1 = std::min<int64_t>(cy + outer, height - 1);
  for (int64_t py = y0; py <= y1; ++py) {
    uint8_t* row = bits.data() + static_cast<size_t>(height - 1 - py) * stride;
    for (int64_t px = x0; px <= x1; ++px) {
      const int64_t d2 = (px - cx) * (px - cx) + (py - cy) * (py - cy);
      if (d2 < inner * inner || d2 > outer * outer) continue;
      row[px * 3] = 0;
      row[px * 3 + 1] = 0;
      row[px * 3 + 2] = 255;
    }
  }
  // The cross.
  FillBox(bits, width, height, x - 2, y - 10, x + 1, y + 9, 0, 0, 255);
  FillBox(bits, width, height, x - 10, y - 2, x + 9, y + 1, 0, 0, 255);
  // The constraint box: each side that lies on the picture.
  const int left = std::clamp(constraint.left, -kFar, kFar);
  const int top = std::clamp(constraint.top, -kFar, kFar);
  const int right = std::clamp(constraint.right, -kFar, kFar);
  const int bottom = std::clamp(constraint.bottom, -kFar, kFar);
  // A vertical side runs from top to bottom and a horizontal one from left to right, using the
  // clamped values; FillBox clips whatever part of a side runs off the picture.
  if (left >= 0 && left < width) FillBox(bits, width, height, left - 2, top, left + 1, bottom, 0, 255, 0);
  if (right >= 0 && right < width) FillBox(bits, width, height, right - 2, top, right + 1, bottom, 0, 255, 0);
  if (top >= 0 && top < height) FillBox(bits, width, height, left, top - 2, right, top + 1, 0, 255, 0);
  if (bottom >= 0 && bottom < height) FillBox(bits, width, height, left, bottom - 2, right, bottom + 1, 0, 255, 0);
  return true;
}

}  // namespace velo
