#pragma once
// The fisheye calibration on the picture: runs the circle detection on the
// first picture taken at its own size after each request (the circle found
// replaces the page's circle in the view state), and draws the calibration
// marks into every such picture while they are switched on.
//
// Threads: the render thread only.

#include <cstdint>

#include "view/overlay_painter.h"

namespace velo {

class ViewStateStore;

class FisheyeCalibrationOverlay final : public OverlayPainter {
 public:
  explicit FisheyeCalibrationOverlay(ViewStateStore* store) : store_(store) {}

  bool NeedsNativePicture(const ViewState& state) const override;
  void PaintPicture(std::span<uint8_t> bits, int width, int height, const ViewState& state) override;

 private:
  ViewStateStore* store_;
  uint32_t calibrationsServed_ = 0;
};

}  // namespace velo
