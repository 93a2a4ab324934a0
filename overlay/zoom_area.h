#pragma once
// The e-zoom's area: which part of the picture the video window draws while
// digital zoom is on, as a rectangle on a 1000 x 1000 data grid over the
// whole picture. The e-zoom dialog edits it; the render pipeline crops by it.
//
// Threads: a plain value.

#include <cstdint>

#include "platform/ui/geometry.h"

namespace velo {

struct ZoomArea {
  static constexpr int32_t kUnits = 1000;
  bool on = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = kUnits;
  int32_t h = kUnits;
  friend bool operator==(const ZoomArea&, const ZoomArea&) = default;
};

// The region of a width x height picture to draw: top-down pixels,
// (x, y, x + cx, y + cy). The whole picture when zoom is off.
platform::ui::Rect ZoomSourceRect(const ZoomArea& area, int32_t width, int32_t height);

}  // namespace velo
