#pragma once
// The small state the render pipeline draws by: what the page and the input
// handlers set on the UI thread. The render thread copies it once a tick
// (ViewStateStore::Snapshot) and renders from the copy without any lock.
//
// Threads: a plain value; ViewStateStore owns the shared copy.

#include <cstdint>
#include <string>

#include "overlay/zoom_area.h"
#include "view/digital_zoom.h"
#include "view/fisheye_settings.h"
#include "view/frame_painter.h"

namespace velo {

struct ViewState {
  int displayMode = kDisplayStretch;
  platform::ui::Colour borderColour = 0;
  bool menuEnabled = false;
  // Counted requests, each served once by the render thread: draw again
  // even without a new picture; empty the picture area (after a stop).
  uint32_t redrawRequests = 0;
  uint32_t clearRequests = 0;
  // The snapshot asked for (JpegCapture); the render thread clears it when
  // it is written.
  bool capturePending = false;
  std::string captureFolder;
  std::string captureFileName;
  FisheyeSettings fisheye;
  // The e-zoom dialog's region: only that part of the picture is drawn.
  ZoomArea ezoom;
  // The full-screen window shows the picture (instead of the video window),
  // with its digital zoom.
  bool fullScreen = false;
  DigitalZoom zoom;
};

}  // namespace velo
