/*
 * Holds the page keys' edits of the FisheyeSettings record. Each setter of a lens or view value
 * also sets wanted, which makes the controller.
 */
#include "view/fisheye_settings.h"

#include "view/fisheye_view_manager.h"

namespace velo {

bool FisheyeSettings::SetMode(const std::string& value) {
  // "NONE" alone never sets wanted, but once fisheye is wanted it is still parsed and stored as
  // the none layout.
  if (value != "NONE") wanted = true;
  if (!wanted) return false;
  if (const std::optional<int> code = FisheyeLayoutOf(value)) layout = *code;
  return true;
}

void FisheyeSettings::SetProjection(const std::string& value) {
  wanted = true;
  projection = FisheyeProjectionOf(value);
}

void FisheyeSettings::SetFocalLength(double focal) {
  wanted = true;
  focalLength = focal;
}

void FisheyeSettings::SetRotateBias(int degrees) {
  wanted = true;
  rotateBias = degrees;
}

void FisheyeSettings::SetViewWidth(int width) {
  wanted = true;
  viewWidth = width;
}

void FisheyeSettings::SetViewHeight(int height) {
  wanted = true;
  viewHeight = height;
}

void FisheyeSettings::SetCircleX(int x) {
  wanted = true;
  circle.x = x;
}

void FisheyeSettings::SetCircleY(int y) {
  wanted = true;
  circle.y = y;
}

void FisheyeSettings::SetDiameter(int diameter) {
  wanted = true;
  circle.diameter = diameter;
}

void FisheyeSettings::SetConstraint(const std::string& value) { constraint = ParseFisheyeConstraint(value); }

void FisheyeSettings::SetOrientation(int code) { orientation = code >= 1 && code <= 5 ? code : 0; }

void FisheyeSettings::ShowCalibration(bool on) {
  showCalibration = on;
  // Turning the marks on asks for one native-size picture; turning them off asks for nothing.
  if (on) ++refreshRequests;
}

void FisheyeSettings::RequestCalibration() {
  // Both counters rise, so the next native picture also runs the detection.
  ++refreshRequests;
  ++calibrateRequests;
}

}  // namespace velo
