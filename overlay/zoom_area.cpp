/*
 * Turns the e-zoom area's 1000-unit grid edges into pixel edges of the picture through ScaleSpan.
 */
#include "overlay/zoom_area.h"

#include "overlay/scale_span.h"

namespace velo {

platform::ui::Rect ZoomSourceRect(const ZoomArea& area, int32_t width, int32_t height) {
  if (!area.on) return {0, 0, width, height};
  const int32_t x = ScaleSpan(area.x, ZoomArea::kUnits, width);
  const int32_t y = ScaleSpan(area.y, ZoomArea::kUnits, height);
  // Width 1920, x 250, w 500: edges 480 and 1440.
  const int32_t right = ScaleSpan(area.x + area.w, ZoomArea::kUnits, width);
  const int32_t bottom = ScaleSpan(area.y + area.h, ZoomArea::kUnits, height);
  return {x, y, right, bottom};
}

}  // namespace velo
