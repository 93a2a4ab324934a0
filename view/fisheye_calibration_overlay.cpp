/*
 * Serves each calibration request once, by comparing the state's request counter with the last one
 * served, and draws the marks while they are switched on. A detected circle is used for the same
 * picture at once and handed to the store. A failed detection still counts as served and keeps the
 * state's circle.
 */
#include "view/fisheye_calibration_overlay.h"

#include <optional>

#include "view/fisheye_calibration.h"
#include "view/view_state_store.h"

namespace velo {

bool FisheyeCalibrationOverlay::NeedsNativePicture(const ViewState& state) const {
  return state.fisheye.showCalibration || state.fisheye.calibrateRequests != calibrationsServed_;
}

void FisheyeCalibrationOverlay::PaintPicture(std::span<uint8_t> bits, int width, int height, const ViewState& state) {
  FisheyeCircle circle = state.fisheye.circle;
  if (state.fisheye.calibrateRequests != calibrationsServed_) {
    calibrationsServed_ = state.fisheye.calibrateRequests;
    if (const std::optional<FisheyeCircle> found = DetectFisheyeCircle(bits, width, height)) {
      circle = *found;
      store_->AdoptDetectedCircle(circle);
    }
  }
  if (state.fisheye.showCalibration) DrawFisheyeCalibrationMarks(bits, width, height, circle, state.fisheye.constraint);
}

}  // namespace velo
