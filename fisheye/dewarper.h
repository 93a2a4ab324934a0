#pragma once
// One dewarping object (what a library handle stands for): the lens settings,
// the views set for each layout, their sampling tables, and the rendering of
// a source picture into a target through them.
//
// Threads: not locked itself; the library's handle table gives each object
// its own lock and calls it under that lock. Rendering and table building
// use the object's SplitWorker for the second core.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "fisheye/fisheye_api.h"
#include "fisheye/lens_geometry.h"
#include "fisheye/remap_table.h"
#include "fisheye/split_worker.h"

namespace velo::fisheye {

// A picture header we can work with: 24-bit, bottom-up, 2..8192 each way.
std::optional<SourceLayout> LayoutOf(const FisheyeBitmapInfoHeader* header);

enum class ViewKind { kPtz, kTurnedCircle, kPanorama };

struct ViewRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ViewRect&) const = default;
};

// What a view shows. The meaning of the angles depends on the kind:
//   PTZ: azimuth = pan, tilt = angle off the axis, hFov/vFov fields of view;
//   turned circle: azimuth at the top;
//   panorama: azimuth at the middle, tilt = move towards the axis,
//   hFov/vFov = the spans across and down (0: automatic).
struct ViewSettings {
  ViewKind kind = ViewKind::kPtz;
  double azimuth = 0;
  double tilt = 0;
  double hFov = 90;
  double vFov = 0;
  ViewRect rect;
  int centreX = -1;
  int centreY = -1;
  int diameter = 0;
  bool operator==(const ViewSettings&) const = default;
};

// The settings every view of the object shares.
struct LensSettings {
  int projection = 0;
  double focal = 0;
  int model = 0;
  int orientation = 0;
  double bias = 0;
  bool operator==(const LensSettings&) const = default;
};

class Dewarper {
 public:
  static constexpr int kModes = 13;  // display modes 1..12 (0 unused)
  static constexpr int kViews = 4;
  // Targets of at least this many pixels are rendered by two threads.
  static constexpr int64_t kSplitPixels = 64 * 1024;

  void SetFocalLength(double focal);
  void SetRotateBias(double degrees);
  double RotateBias() const { return lens_.bias; }
  void SetProjection(int code);
  void SetModel(int variant);
  void SetSensorVariant(int variant) { sensorVariant_ = variant; }
  int SensorVariant() const { return sensorVariant_; }
  void SetOrientation(unsigned code);
  // True when the size changed.
  bool SetImageSize(int width, int height);
  // 1 changed, 0 the same, -1 refused.
  int SetViewSize(int width, int height);
  void Reserve(int width, int height);

  // Sets view `view` of `mode`; false (and nothing changed) when the mode,
  // view or settings are unusable.
  bool SetView(int mode, int view, const ViewSettings& settings, int quality);
  // mode -1: every mode; view -1: every view of it.
  void Clear(int mode, int view, bool release);

  // Renders every view of `mode`; false when a picture is refused.
  bool Render(int mode, const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader, uint8_t* target,
              const FisheyeBitmapInfoHeader* targetHeader);
  bool RenderDualPanorama(double azimuth, int centreX, int centreY, int diameter, const uint8_t* source,
                          const FisheyeBitmapInfoHeader* sourceHeader, uint8_t* target,
                          const FisheyeBitmapInfoHeader* targetHeader, int quality);

  // The pan and tilt (degrees) that centre the point (x, y from the bottom)
  // of a PTZ view of the given size and field of view showing (pan, tilt).
  std::optional<std::pair<double, double>> PointToAngles(int x, int yFromBottom, int width, int height,
                                                         double fovDegrees, double pan, double tilt) const;

  // How many sampling tables were built so far (each view build counts one).
  uint64_t TableBuilds() const { return tableBuilds_; }

 private:
  struct View {
    bool set = false;
    int quality = 0;
    ViewSettings settings;
    RemapTable table;
    bool built = false;
    ViewSettings builtFor;
    LensSettings builtLens;
    SourceLayout builtSource;
  };
  // The extra "mode" that holds the two bands of RenderDualPanorama.
  static constexpr int kDualMode = kModes;

  View* Slot(int mode, int view);
  bool Stale(const View& view, const SourceLayout& source) const;
  void BuildTables(std::array<View*, kViews>& stale, int count, const SourceLayout& source);
  void BuildRows(View& view, int rowBegin, int rowEnd, const SourceLayout& source) const;

  LensSettings lens_;
  int sensorVariant_ = 2;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int viewWidth_ = 0;
  int viewHeight_ = 0;
  std::array<std::array<View, kViews>, kModes + 1> modes_;
  SplitWorker worker_;
  uint64_t tableBuilds_ = 0;
};

}  // namespace velo::fisheye
