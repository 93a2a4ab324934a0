#pragma once
// How one drawn frame maps onto its window: the client rectangle, the
// rectangle the picture was drawn into, the source picture's size in pixels
// and, when the picture was dewarped, the size of the dewarped view. The
// render pipeline publishes one with every frame it draws, so that input
// handlers map a point exactly as the picture under it was drawn.
//
// Threads: a plain value, copied between threads by its owner.

#include <optional>

#include "platform/ui/geometry.h"

namespace velo {

struct ViewGeometry {
  platform::ui::Rect client;
  platform::ui::Rect picture;  // empty before the first frame
  int sourceWidth = 0;
  int sourceHeight = 0;
  // The dewarped view's pixel size (0 when the picture was drawn as it is)
  // and the fisheye layout it was dewarped in.
  int viewWidth = 0;
  int viewHeight = 0;
  int fisheyeLayout = 0;

  bool HasPicture() const { return picture.Width() > 0 && picture.Height() > 0 && sourceWidth > 0 && sourceHeight > 0; }
  bool Dewarped() const { return viewWidth > 0 && viewHeight > 0; }
  // A client point inside the picture rectangle as a pixel of the source
  // picture (top-down), or of the dewarped view when dewarping; nothing
  // outside the picture.
  std::optional<platform::ui::Point> ClientToPicture(platform::ui::Point point) const;
  // A source (or dewarped view) pixel's top-left corner in client coordinates.
  platform::ui::Point PictureToClient(platform::ui::Point pixel) const;
};

}  // namespace velo
