#pragma once
// Something drawn over the live picture. Two layers: into the picture itself,
// at its own size, before any stage (the client masks, the fisheye
// calibration marks), and over the window once the picture is drawn (the
// overlay blocks, the PTZ and fisheye marks, the face boxes).
// The render pipeline calls its painters in the order they were added.
//
// Threads: the render thread only, with the tick's copy of the view state.

#include <cstdint>
#include <span>

#include "platform/ui/surface.h"
#include "view/view_geometry.h"
#include "view/view_state.h"

namespace velo {

class OverlayPainter {
 public:
  virtual ~OverlayPainter() = default;
  // This painter needs every pixel of the picture (it draws into it).
  virtual bool NeedsNativePicture(const ViewState& /*state*/) const { return false; }
  // Into a picture just taken at its own size (24-bit BGR, bottom-up).
  virtual void PaintPicture(std::span<uint8_t> /*bits*/, int /*width*/, int /*height*/, const ViewState& /*state*/) {}
  // Over the window's pixels, after the picture was drawn as `geometry` says.
  virtual void PaintWindow(platform::ui::Surface& /*client*/, const ViewGeometry& /*geometry*/,
                           const ViewState& /*state*/) {}
};

}  // namespace velo
