#pragma once
// What the page asked of the fisheye views: the layout, the library settings,
// the circle and the calibration requests, as one record. The UI thread edits
// it through the video window (each attribute key is one small edit below);
// the render thread's dewarp stage applies what changed to its
// FisheyeViewManager.
//
// Threads: a plain value; its owner (ViewStateStore) guards it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "view/fisheye_calibration.h"

namespace velo {

// The mouse's steering of the views of the current layout, added up until
// the dewarp stage takes it (it keeps its own copy of what it took).
struct FisheyeSteering {
  static constexpr int kViews = 4;
  std::array<int32_t, kViews> pan{};
  std::array<int32_t, kViews> tilt{};
  // Zoom steps asked for by the wheel, per view.
  std::array<int32_t, kViews> zoom{};
  int32_t angle = 0;
  int32_t vertical = 0;
  // The newest click to centre a PTZ view on, in the view's own pixels.
  uint32_t centreRequests = 0;
  int centreView = 0;
  platform::ui::Point centrePoint;
  // A view is being steered: the moving quality applies.
  bool moving = false;
};

struct FisheyeSettings {
  // Whether the controller exists: made by the first fisheye key other than
  // the layout "NONE", never given back.
  bool wanted = false;
  // Values applied only once the page gave them (the controller's own
  // defaults hold until then).
  std::optional<int> layout;
  std::optional<int> projection;
  std::optional<double> focalLength;
  std::optional<int> rotateBias;
  std::optional<int> viewWidth;
  std::optional<int> viewHeight;
  // Given to the controller when it is made and whenever they change.
  int orientation = 0;
  int lensVariant = 0;
  int sensorVariant = 2;
  FisheyeCircle circle;
  FisheyeConstraint constraint;
  bool showCalibration = false;
  // Counted requests: the render thread serves each new count once.
  uint32_t refreshRequests = 0;    // take the next picture at native size
  uint32_t calibrateRequests = 0;  // run the circle detection on it
  FisheyeSteering steering;
  // Chosen from the context menu: while steering 0 high, 1 normal; at rest
  // 0 normal, 1 high.
  int movingQuality = 1;
  int imageQuality = 1;

  // The attribute keys' edits. SetMode answers whether a controller exists
  // afterwards; an unknown layout text leaves the layout as it was.
  bool SetMode(const std::string& value);
  void SetProjection(const std::string& value);
  void SetFocalLength(double focal);
  void SetRotateBias(int degrees);
  void SetViewWidth(int width);
  void SetViewHeight(int height);
  void SetCircleX(int x);
  void SetCircleY(int y);
  void SetDiameter(int diameter);
  // Stored for the calibration marks; does not make the controller.
  void SetConstraint(const std::string& value);
  // Codes 1..5 as they are, anything else 0; does not make the controller.
  void SetOrientation(int code);
  void ShowCalibration(bool on);
  void RequestCalibration();
};

}  // namespace velo
