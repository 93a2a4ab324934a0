/*
 * Wraps media::FisheyeLibrary and keeps the aim of every view per layout in states_, indexed by
 * layout code. Each even layout is the full-screen twin of the odd one below it and shares its
 * geometry. Setters pass values to the library or store them, and each marks refresh_. Views lays
 * out a layout's view rectangles for a given size; ApplyViews, ZoomView and CentreView all go
 * through it. Dewarp sets the sizes, pushes every view's transform, converts the picture and
 * clears refresh_.
 */
#include "view/fisheye_view_manager.h"

#include <algorithm>
#include <cstring>

namespace velo {

namespace {

FisheyeBitmapInfoHeader LibraryHeader(const media::BitmapInfoHeader& header) {
  // The conversion is a byte copy between the two header types; the assert checks that they are
  // the same size.
  static_assert(sizeof(FisheyeBitmapInfoHeader) == sizeof(media::BitmapInfoHeader), "one layout");
  FisheyeBitmapInfoHeader out;
  std::memcpy(&out, &header, sizeof out);
  return out;
}

// The library takes the angle off the axis as non-negative: a view tilted
// to the other side of the axis looks the other way round.
void Effective(const FisheyeViewManager::PtzState& view, int& pan, int& tilt) {
  pan = view.pan;
  tilt = view.tilt;
  if (tilt < 0) {
    // Example: pan 30 with tilt -20 becomes pan 210 with tilt 20.
    pan = (pan + 180) % 360;
    tilt = -tilt;
  }
}

// Layout 0 is not even, so it has no twin; OddTwin(4) is 3 and OddTwin(3) is 3.
bool IsEven(int layout) { return layout != 0 && layout % 2 == 0; }
int OddTwin(int layout) { return IsEven(layout) ? layout - 1 : layout; }

}  // namespace

int FisheyeLensVariant(const std::string& model) { return model == "CAM-B2" || model == "CAM-B3" ? 1 : 0; }

int FisheyeSensorVariant(const std::string& sensorMode) {
  if (sensorMode == "2592x1944") return 0;
  if (sensorMode == "2048x1536") return 1;
  // Any other sensor mode falls back to 2, the record's default.
  return 2;
}

std::optional<int> FisheyeLayoutOf(const std::string& value) {
  if (value == "NONE") return FisheyeViewManager::kLayoutNone;
  if (value == "PTZ") return FisheyeViewManager::kLayoutPtz;
  if (value == "360") return FisheyeViewManager::kLayout360;
  if (value == "4PTZ") return FisheyeViewManager::kLayout4Ptz;
  if (value == "PANORAMA") return FisheyeViewManager::kLayoutPanorama;
  if (value == "PANOPTZ") return FisheyeViewManager::kLayoutPanoPtz;
  return std::nullopt;
}

int FisheyeProjectionOf(const std::string& value) {
  if (value == "EQUISOLID") return 2;
  if (value == "EQUIDISTANT") return 0;
  return 1;
}

FisheyeViewManager::FisheyeViewManager() : FisheyeViewManager(std::make_unique<media::FisheyeLibrary>()) {}

FisheyeViewManager::FisheyeViewManager(std::unique_ptr<media::FisheyeLibrary> library)
    : library_(std::move(library)) {
  // A null library is replaced, so library_ is never null afterwards.
  if (!library_) library_ = std::make_unique<media::FisheyeLibrary>();
  // The four-view layouts start looking four ways, half-way to the rim.
  for (int layout : {kLayout4Ptz, kLayout4Ptz + 1}) {
    // Views 0 to 3 start at pan 0, 90, 180 and 270, with tilt 45 and zoom step 2, in both twins.
    for (int v = 0; v < 4; ++v) states_[layout].views[v] = {v * 90, 45, 2};
  }
  for (int layout : {kLayoutPanoPtz, kLayoutPanoPtz + 1}) {
    states_[layout].views[1] = {0, 45, 2};
    states_[layout].views[2] = {180, 45, 2};
  }
  // The library takes the bias negated, here as in SetRotateBias.
  library_->SetRotateBias(-rotateBias_);
}

FisheyeViewManager::~FisheyeViewManager() = default;

void FisheyeViewManager::SetLayout(int layout) {
  layout = Clamp(layout);
  if (IsEven(layout)) {
    // Entering a full-screen twin copies its odd layout's aims, and leaving it for that odd layout
    // copies them back, so steering carries over between windows. Example: going from 4 to 3
    // copies states_[4] into states_[3]. An odd layout reached from elsewhere keeps its own aims.
    states_[layout] = states_[layout - 1];
  } else if (layout != 0 && layout_ == layout + 1) {
    states_[layout] = states_[layout + 1];
  }
  layout_ = layout;
  refresh_ = true;
}

void FisheyeViewManager::UseFullScreen(bool on) {
  fullScreen_ = on;
  if (layout_ == kLayoutNone) return;
  // The flag is kept even for the none layout, but only a real layout switches to its twin.
  SetLayout(on ? OddTwin(layout_) + 1 : OddTwin(layout_));
}

void FisheyeViewManager::SetProjection(int code) {
  library_->SetProjectionMethod(code);
  refresh_ = true;
}

void FisheyeViewManager::SetFocalLength(double focal) {
  library_->SetFocalLength(static_cast<float>(focal));
  refresh_ = true;
}

void FisheyeViewManager::SetRotateBias(int degrees) {
  rotateBias_ = degrees;
  library_->SetRotateBias(-degrees);
  refresh_ = true;
}

void FisheyeViewManager::SetViewWidth(int width) {
  viewWidth_ = width;
  refresh_ = true;
}

void FisheyeViewManager::SetViewHeight(int height) {
  viewHeight_ = height;
  refresh_ = true;
}

void FisheyeViewManager::SetCircleX(int x) {
  circleX_ = x;
  refresh_ = true;
}

void FisheyeViewManager::SetCircleY(int y) {
  circleY_ = y;
  refresh_ = true;
}

void FisheyeViewManager::SetDiameter(int diameter) {
  diameter_ = diameter;
  refresh_ = true;
}

void FisheyeViewManager::SetOrientation(int code) {
  library_->SetRotation(code >= 1 && code <= 5 ? static_cast<unsigned>(code) : 0u);
  refresh_ = true;
}

void FisheyeViewManager::SetLensVariant(int variant) {
  library_->SetModel(variant);
  refresh_ = true;
}

void FisheyeViewManager::SetSensorVariant(int variant) {
  library_->SetSensorMode(variant);
  refresh_ = true;
}

void FisheyeViewManager::SetQuality(int quality) {
  if (quality == quality_) return;
  quality_ = quality;
  refresh_ = true;
}

bool FisheyeViewManager::IsActive() const { return layout_ != kLayoutNone && library_->Usable(); }

void FisheyeViewManager::OutputSize(int rectWidth, int rectHeight, int& width, int& height) const {
  // Both view sizes must be positive to override; otherwise the caller's rectangle size is used.
  if (viewWidth_ > 0 && viewHeight_ > 0) {
    width = viewWidth_;
    height = viewHeight_;
  } else {
    width = rectWidth;
    height = rectHeight;
  }
}

int FisheyeViewManager::Views(int w, int h, std::array<DewarpedView, ViewGeometry::kMaxViews>& views) const {
  const LayoutState& state = states_[static_cast<size_t>(layout_)];
  int count = 0;
  auto add = [&](int view, bool ptz, int left, int top, int width, int height) {
    DewarpedView& v = views[static_cast<size_t>(count++)];
    const PtzState& aim = state.views[static_cast<size_t>(view)];
    v = {view, ptz, {left, top, left + width, top + height}, aim.pan, aim.tilt, aim.zoom, state.angle, state.vertical};
  };
  // Switching on the odd twin gives both twins the same rectangles; the none layout gives no
  // views.
  switch (OddTwin(layout_)) {
    case kLayoutPtz: add(0, true, 0, 0, w, h); break;
    case kLayout360: add(0, false, 0, 0, w, h); break;
    case kLayout4Ptz:
      add(0, true, 0, 0, w / 2, h / 2);
      // The right and bottom parts take w - w / 2, so odd sizes lose no pixel: w of 5 splits into
      // 2 and 3.
      add(1, true, w / 2, 0, w - w / 2, h / 2);
      add(2, true, 0, h / 2, w / 2, h - h / 2);
      add(3, true, w / 2, h / 2, w - w / 2, h - h / 2);
      break;
    // The lone panorama fills the middle half of the rows: h of 400 gives rows 100 to 300.
    case kLayoutPanorama: add(0, false, 0, h / 4, w, h / 2); break;
    case kLayoutPanoPtz:
      add(0, false, 0, 0, w, h / 2);
      add(1, true, 0, h / 2, w / 2, h - h / 2);
      add(2, true, w / 2, h / 2, w - w / 2, h - h / 2);
      break;
    default: break;
  }
  return count;
}

void FisheyeViewManager::ApplyViews(int w, int h) {
  media::FisheyeLibrary& lib = *library_;
  const int quality = quality_;
  std::array<DewarpedView, ViewGeometry::kMaxViews> views;
  const int count = Views(w, h, views);
  for (int i = 0; i < count; ++i) {
    const DewarpedView& v = views[static_cast<size_t>(i)];
    const int left = v.rect.left;
    const int top = v.rect.top;
    if (v.ptz) {
      int pan = 0;
      int tilt = 0;
      Effective(PtzState{v.pan, v.tilt, v.zoom}, pan, tilt);
      // PTZ views go in with the non-negative tilt and a field of view taken from the zoom step;
      // other views use the layout's shared angle and vertical.
      lib.DewarpGetTrans(layout_, pan, tilt, static_cast<float>(Fisheye_fov_of_zoom_step(v.zoom)), v.index, left, top,
                         v.rect.Width(), v.rect.Height(), circleX_, circleY_, diameter_, quality, 0);
    } else {
      lib.GetProjTran(layout_, v.index, v.angle, v.vertical, left, top, v.rect.Width(), v.rect.Height(), circleX_,
                      circleY_, diameter_, quality, 0, 0);
    }
  }
}

namespace {

// Example: -30 becomes 330 and 370 becomes 10; the 64-bit sum keeps the addition from overflowing.
int Wrapped(int64_t degrees) { return static_cast<int>((degrees % 360 + 360) % 360); }

}  // namespace

bool FisheyeViewManager::TurnView(int view, int pan, int tilt) {
  LayoutState& state = states_[static_cast<size_t>(layout_)];
  // The bound is the state's view array, not the layout's view list, so a view the layout does not
  // show can still be turned.
  if (view < 0 || static_cast<size_t>(view) >= state.views.size()) return false;
  PtzState& aim = state.views[static_cast<size_t>(view)];
  aim.pan = Wrapped(static_cast<int64_t>(aim.pan) + pan);
  aim.tilt = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(aim.tilt) + tilt, -90, 90));
  refresh_ = true;
  return true;
}

bool FisheyeViewManager::ZoomView(int view, int steps) {
  // The layout's own list says which views are PTZ views; the size is of no
  // matter here.
  std::array<DewarpedView, ViewGeometry::kMaxViews> views;
  const int count = Views(1, 1, views);
  for (int i = 0; i < count; ++i) {
    const DewarpedView& v = views[static_cast<size_t>(i)];
    if (v.index != view || !v.ptz) continue;
    int& zoom = states_[static_cast<size_t>(layout_)].views[static_cast<size_t>(v.index)].zoom;
    // Zoom stays within steps 0..9; a view that is not a PTZ view of this layout returns false
    // unchanged.
    zoom = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(zoom) + steps, 0, 9));
    refresh_ = true;
    return true;
  }
  return false;
}

void FisheyeViewManager::TurnPanorama(int angle, int vertical) {
  LayoutState& state = states_[static_cast<size_t>(layout_)];
  state.angle = Wrapped(static_cast<int64_t>(state.angle) + angle);
  state.vertical = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(state.vertical) + vertical, -90, 90));
  refresh_ = true;
}

bool FisheyeViewManager::CentreView(int view, platform::ui::Point point, int width, int height) {
  std::array<DewarpedView, ViewGeometry::kMaxViews> views;
  // The real view size is needed here, because the library maps a pixel of the view to angles.
  const int count = Views(width, height, views);
  for (int i = 0; i < count; ++i) {
    const DewarpedView& v = views[static_cast<size_t>(i)];
    if (v.index != view || !v.ptz) continue;
    PtzState& aim = states_[static_cast<size_t>(layout_)].views[static_cast<size_t>(v.index)];
    int pan = 0;
    int tilt = 0;
    Effective(aim, pan, tilt);
    int panTilt[2] = {pan, tilt};
    // The library counts the view's rows from the bottom.
    library_->ComputeRotate(point.x, v.rect.Height() - point.y, panTilt, nullptr, v.rect.Width(), v.rect.Height(),
                            Fisheye_fov_of_zoom_step(aim.zoom), pan, tilt);
    // The result is stored in the library's form, pan 0..359 and tilt -90..90, replacing the
    // view's previous aim.
    aim.pan = std::clamp(panTilt[0], 0, 359);
    aim.tilt = std::clamp(panTilt[1], -90, 90);
    refresh_ = true;
    return true;
  }
  return false;
}

bool FisheyeViewManager::Dewarp(int32_t pictureId, const uint8_t* bits, const media::BitmapInfoHeader& header,
                                uint8_t* target, const media::BitmapInfoHeader& targetHeader) {
  if (!IsActive() || bits == nullptr || target == nullptr) return false;
  const int w = targetHeader.biWidth;
  const int h = targetHeader.biHeight;
  // Target sides below 2, negative ones included, or above kMaxPictureDimension are refused.
  if (w < 2 || h < 2 || w > media::kMaxPictureDimension || h > media::kMaxPictureDimension) return false;
  // The sizes and every view's transform are pushed on each call before converting, so a new
  // target size takes effect at once.
  library_->SetImgSize(header.biWidth, header.biHeight);
  library_->SetViewSize(w, h);
  ApplyViews(w, h);
  const FisheyeBitmapInfoHeader in = LibraryHeader(header);
  const FisheyeBitmapInfoHeader out = LibraryHeader(targetHeader);
  library_->BmpToTargetImg(bits, &in, target, &out, layout_);
  lastPictureId_ = pictureId;
  // refresh_ clears only on a successful dewarp, so a refused call leaves the refresh pending.
  refresh_ = false;
  return true;
}

}  // namespace velo
