/*
 * Maps points both ways between client coordinates and picture pixels, through the zoom region
 * when zoomed, otherwise the dewarped view size or the source size.
 */
#include "view/view_geometry.h"

#include <cstdint>

namespace velo {

using platform::ui::Point;

namespace {

// floor(value * to / from) for the non-negative values the mapping meets,
// in 64 bits so that large pictures in large windows do not overflow.
int Scale(int value, int to, int from) { return static_cast<int>(static_cast<int64_t>(value) * to / from); }

}  // namespace

std::optional<Point> ViewGeometry::ClientToPicture(Point point) const {
  if (!HasPicture() || !picture.Contains(point)) return std::nullopt;
  // Zoom is checked before dewarp. Example, unzoomed: picture 640 wide from x 100, source 1280
  // wide: client x 420 maps to 320 * 1280 / 640 = 640.
  if (Zoomed()) {
    return Point{region.left + Scale(point.x - picture.left, region.Width(), picture.Width()),
                 region.top + Scale(point.y - picture.top, region.Height(), picture.Height())};
  }
  const int width = Dewarped() ? viewWidth : sourceWidth;
  const int height = Dewarped() ? viewHeight : sourceHeight;
  return Point{Scale(point.x - picture.left, width, picture.Width()),
               Scale(point.y - picture.top, height, picture.Height())};
}

std::optional<std::pair<DewarpedView, Point>> ViewGeometry::ViewAt(Point point) const {
  if (!Dewarped()) return std::nullopt;
  const std::optional<Point> pixel = ClientToPicture(point);
  if (!pixel) return std::nullopt;
  for (int i = 0; i < viewCount && i < kMaxViews; ++i) {
    const DewarpedView& view = views[static_cast<size_t>(i)];
    // The first listed view containing the pixel wins; the point returned is relative to that
    // view's top-left.
    if (view.rect.Contains(*pixel)) return std::pair{view, Point{pixel->x - view.rect.left, pixel->y - view.rect.top}};
  }
  return std::nullopt;
}

Point ViewGeometry::PictureToClient(Point pixel) const {
  // Without a picture every pixel maps to the picture's top-left.
  if (!HasPicture()) return {picture.left, picture.top};
  if (Zoomed()) {
    return {picture.left + Scale(pixel.x - region.left, picture.Width(), region.Width()),
            picture.top + Scale(pixel.y - region.top, picture.Height(), region.Height())};
  }
  const int width = Dewarped() ? viewWidth : sourceWidth;
  const int height = Dewarped() ? viewHeight : sourceHeight;
  // Both directions round down, so a round trip can land a pixel short.
  return {picture.left + Scale(pixel.x, picture.Width(), width), picture.top + Scale(pixel.y, picture.Height(), height)};
}

}  // namespace velo
