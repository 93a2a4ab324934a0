#pragma once
// The video window's fisheye controller: holds the dewarping library (one
// library object per window), the layout and the settings the page gave, the
// pan/tilt/zoom of each view, and dewarps each picture into the layout.
//
// Layouts: 0 none, 1 PTZ, 5 the turned circle ("360"), 7 four PTZ views,
// 9 a panorama in the middle half of the height, 11 a panorama over two PTZ
// views; each odd layout has an even twin (2, 6, 8, 10, 12), the same layout
// in the full-screen window.
//
// Threads: owned by the render pipeline's dewarp stage: made and used on the
// render thread (the page's settings reach it through the view state), and
// destroyed with the pipeline once the render thread has stopped.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "media/fisheye_library.h"
#include "media/picture_header.h"
#include "view/view_geometry.h"

namespace velo {

// Lens variant of a camera model: 1 for "CAM-B2" and "CAM-B3", else 0.
int FisheyeLensVariant(const std::string& model);
// Sensor variant of a sensor mode: 0 "2592x1944", 1 "2048x1536", else 2.
int FisheyeSensorVariant(const std::string& sensorMode);
// The layout code of a "FISHEYE_MODE" value; nothing for an unknown one.
std::optional<int> FisheyeLayoutOf(const std::string& value);
// The projection code of a "FISHEYE_PROJECTION_METHOD" value.
int FisheyeProjectionOf(const std::string& value);

class FisheyeViewManager {
 public:
  static constexpr int kLayoutNone = 0;
  static constexpr int kLayoutPtz = 1;
  static constexpr int kLayout360 = 5;
  static constexpr int kLayout4Ptz = 7;
  static constexpr int kLayoutPanorama = 9;
  static constexpr int kLayoutPanoPtz = 11;
  static constexpr int kMaxLayout = 12;
  // The page's rotation bias until it gives one; the library gets its negative.
  static constexpr int kDefaultRotateBias = 180;

  // One view's aim. pan 0..359, tilt -90..90 (negative: the other side of the
  // axis), zoom step 0..9.
  struct PtzState {
    int pan = 0;
    int tilt = 0;
    int zoom = 2;
  };
  // What each layout shows: up to four PTZ views, the turned circle's angle,
  // the panorama's azimuth and vertical move.
  struct LayoutState {
    std::array<PtzState, 4> views;
    int angle = 0;
    int vertical = 0;
  };

  // Loads the library from its usual places.
  FisheyeViewManager();
  // With a library given by the caller (tests).
  explicit FisheyeViewManager(std::unique_ptr<media::FisheyeLibrary> library);
  ~FisheyeViewManager();
  FisheyeViewManager(const FisheyeViewManager&) = delete;
  FisheyeViewManager& operator=(const FisheyeViewManager&) = delete;

  // Layout 0..12; entering an even layout takes the views of its odd twin,
  // entering an odd one takes those of the even twin when that is current.
  void SetLayout(int layout);
  int Layout() const { return layout_; }
  // Switches between a layout and its full-screen twin.
  void UseFullScreen(bool on);

  void SetProjection(int code);
  void SetFocalLength(double focal);
  void SetRotateBias(int degrees);
  void SetViewWidth(int width);
  void SetViewHeight(int height);
  void SetCircleX(int x);
  void SetCircleY(int y);
  void SetDiameter(int diameter);
  void SetOrientation(int code);
  void SetLensVariant(int variant);
  void SetSensorVariant(int variant);
  // The library's sampling: 0 smooth, 1 fast.
  void SetQuality(int quality);

  LayoutState& State(int layout) { return states_[static_cast<size_t>(Clamp(layout))]; }
  // Marks that the views changed and the picture must be dewarped again.
  void Touch() { refresh_ = true; }

  // A dewarping layout is in use (and there is a library to do it).
  bool IsActive() const;
  // Something changed since the last Dewarp.
  bool NeedsRefresh() const { return refresh_; }
  // The size to dewarp into for a picture rectangle of the given size: the
  // page's view size when it set both, else the rectangle's.
  void OutputSize(int rectWidth, int rectHeight, int& width, int& height) const;
  // Dewarps the picture into `target` (described by `targetHeader`) in the
  // current layout; false when nothing was written (no layout, no library, a
  // refused picture).
  bool Dewarp(int32_t pictureId, const uint8_t* bits, const media::BitmapInfoHeader& header, uint8_t* target,
              const media::BitmapInfoHeader& targetHeader);

  // The views of the current layout in an output of width x height, as they
  // are aimed now; the count written (0 without a dewarping layout).
  int Views(int width, int height, std::array<DewarpedView, ViewGeometry::kMaxViews>& views) const;

  // Turns PTZ view `view` of the current layout by degrees: the pan wraps
  // round (0..359), the tilt stops at -90 and 90. False for no such view.
  bool TurnView(int view, int pan, int tilt);
  // Zooms PTZ view `view` of the current layout by wheel steps, kept to the
  // steps the lens offers (0..9). False for no such view (the circle and the
  // panoramas do not zoom).
  bool ZoomView(int view, int steps);
  // Turns the current layout's circle (wrapping round) and moves its
  // panorama up or down (-90..90).
  void TurnPanorama(int angle, int vertical);
  // Aims PTZ view `view` of the current layout (dewarped into width x
  // height) at a point of its own pixels, through the library's
  // point-to-angle function; false when there is no such view.
  bool CentreView(int view, platform::ui::Point point, int width, int height);

  media::FisheyeLibrary& Library() { return *library_; }
  int RotateBias() const { return rotateBias_; }
  // The identity of the picture dewarped last (-1 before the first).
  int32_t LastPictureId() const { return lastPictureId_; }

 private:
  static int Clamp(int layout) { return layout < 0 ? 0 : layout > kMaxLayout ? kMaxLayout : layout; }
  void ApplyViews(int width, int height);

  std::unique_ptr<media::FisheyeLibrary> library_;
  std::array<LayoutState, kMaxLayout + 1> states_;
  int layout_ = kLayoutNone;
  bool fullScreen_ = false;
  bool refresh_ = true;
  int rotateBias_ = kDefaultRotateBias;
  int viewWidth_ = 0;
  int viewHeight_ = 0;
  int circleX_ = -1;
  int circleY_ = -1;
  int diameter_ = 0;
  int quality_ = 0;
  int32_t lastPictureId_ = -1;
};

}  // namespace velo
