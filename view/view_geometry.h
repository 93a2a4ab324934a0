#pragma once
// How one drawn frame maps onto its window: the client rectangle, the
// rectangle the picture was drawn into, the source picture's size in pixels
// and, when the picture was dewarped, the size of the dewarped view. The
// render pipeline publishes one with every frame it draws, so that input
// handlers map a point exactly as the picture under it was drawn.
//
// Threads: a plain value, copied between threads by its owner.

#include <array>
#include <optional>
#include <utility>

#include "platform/ui/geometry.h"

namespace velo {

// One view of a dewarping layout: where it lies in the dewarped picture (its
// pixels) and how it was aimed when the frame was drawn. A PTZ view has a
// pan (0..359), tilt (-90..90) and zoom step (0..9); the turned circle and
// the panorama have an angle and a vertical move instead.
struct DewarpedView {
  int index = 0;
  bool ptz = false;
  platform::ui::Rect rect;
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
  int angle = 0;
  int vertical = 0;
};

struct ViewGeometry {
  static constexpr int kMaxViews = 4;

  platform::ui::Rect client;
  platform::ui::Rect picture;  // empty before the first frame
  int sourceWidth = 0;
  int sourceHeight = 0;
  // The part of the picture (the source, or the dewarped view) drawn into
  // `picture` (the e-zoom area, the full-screen window's digital zoom);
  // empty when all of it was.
  platform::ui::Rect region;
  // The dewarped view's pixel size (0 when the picture was drawn as it is)
  // and the fisheye layout it was dewarped in.
  int viewWidth = 0;
  int viewHeight = 0;
  int fisheyeLayout = 0;
  // The generation of the dewarping library that made the views (1 or 2; 0
  // without one): its steering steps are timed apart.
  int fisheyeGeneration = 0;
  std::array<DewarpedView, kMaxViews> views{};
  int viewCount = 0;

  bool HasPicture() const { return picture.Width() > 0 && picture.Height() > 0 && sourceWidth > 0 && sourceHeight > 0; }
  bool Dewarped() const { return viewWidth > 0 && viewHeight > 0; }
  bool Zoomed() const { return !region.Empty(); }
  // A client point inside the picture rectangle as a pixel of the source
  // picture (top-down), or of the dewarped view when dewarping; nothing
  // outside the picture.
  std::optional<platform::ui::Point> ClientToPicture(platform::ui::Point point) const;
  // The dewarped view under a client point, with the point in the view's own
  // pixels (from its top-left corner); nothing outside every view.
  std::optional<std::pair<DewarpedView, platform::ui::Point>> ViewAt(platform::ui::Point point) const;
  // A source (or dewarped view) pixel's top-left corner in client coordinates.
  platform::ui::Point PictureToClient(platform::ui::Point pixel) const;
};

}  // namespace velo
