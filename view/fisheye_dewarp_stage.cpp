/*
 * Keeps a fisheye view manager in step with the view state and dewarps pictures into the stage's
 * own buffer. Sync creates the manager the first time dewarping is wanted. Apply then pushes only
 * the settings that differ from applied_, the record of what the manager already has, and Steer
 * sends steering as changes from that record. Sync only marks a refresh request pending; Transform
 * counts it served when the next picture arrives.
 */
#include "view/fisheye_dewarp_stage.h"

#include <algorithm>

#include "view/fisheye_view_manager.h"

namespace velo {

FisheyeDewarpStage::FisheyeDewarpStage() = default;
FisheyeDewarpStage::~FisheyeDewarpStage() = default;

void FisheyeDewarpStage::Sync(const ViewState& state) {
  const FisheyeSettings& next = state.fisheye;
  // Recomputed on every Sync, so a request stays pending until Transform raises
  // applied_.refreshRequests.
  refreshPending_ = next.refreshRequests != applied_.refreshRequests;
  if (!next.wanted) {
    applied_.refreshRequests = next.refreshRequests;
    return;
  }
  if (manager_ == nullptr) {
    manager_ = std::make_unique<FisheyeViewManager>();
    buffer_.resize(kDewarpBufferBytes);
    // The order a new controller is set up in: orientation, sensor, lens,
    // then the circle set (or found) before it existed.
    manager_->SetOrientation(next.orientation);
    manager_->SetSensorVariant(next.sensorVariant);
    manager_->SetLensVariant(next.lensVariant);
    manager_->SetCircleX(next.circle.x);
    manager_->SetCircleY(next.circle.y);
    manager_->SetDiameter(next.circle.diameter);
    // Resetting applied_ to defaults, except for what the manager was just given, makes the next
    // Apply push every optional setting that is set. The zoom is carried over so Steer sends no
    // zoom delta for it; the refresh count is kept too.
    const uint32_t refreshes = applied_.refreshRequests;
    applied_ = FisheyeSettings{};
    applied_.orientation = next.orientation;
    applied_.sensorVariant = next.sensorVariant;
    applied_.lensVariant = next.lensVariant;
    applied_.circle = next.circle;
    applied_.refreshRequests = refreshes;
    applied_.steering.zoom = next.steering.zoom;
    // The first Apply calls UseFullScreen only when the window is already full screen.
    fullScreenApplied_ = false;
  }
  Apply(next, state.fullScreen);
}

void FisheyeDewarpStage::Apply(const FisheyeSettings& next, bool fullScreen) {
  FisheyeViewManager& m = *manager_;
  // An unset optional layout never counts as new, while a set one differs from an unset one in
  // applied_.
  const bool newLayout = next.layout && next.layout != applied_.layout;
  if (newLayout) m.SetLayout(*next.layout);
  // The page gives the normal window's layouts; a new one while in full
  // screen goes to its twin at once.
  if (fullScreen != fullScreenApplied_ || (newLayout && fullScreen)) m.UseFullScreen(fullScreen);
  fullScreenApplied_ = fullScreen;
  if (next.projection && next.projection != applied_.projection) m.SetProjection(*next.projection);
  if (next.focalLength && next.focalLength != applied_.focalLength) m.SetFocalLength(*next.focalLength);
  if (next.rotateBias && next.rotateBias != applied_.rotateBias) m.SetRotateBias(*next.rotateBias);
  if (next.viewWidth && next.viewWidth != applied_.viewWidth) m.SetViewWidth(*next.viewWidth);
  if (next.viewHeight && next.viewHeight != applied_.viewHeight) m.SetViewHeight(*next.viewHeight);
  if (next.orientation != applied_.orientation) m.SetOrientation(next.orientation);
  if (next.lensVariant != applied_.lensVariant) m.SetLensVariant(next.lensVariant);
  if (next.sensorVariant != applied_.sensorVariant) m.SetSensorVariant(next.sensorVariant);
  if (next.circle.x != applied_.circle.x) m.SetCircleX(next.circle.x);
  if (next.circle.y != applied_.circle.y) m.SetCircleY(next.circle.y);
  if (next.circle.diameter != applied_.circle.diameter) m.SetDiameter(next.circle.diameter);
  Steer(m, next.steering);
  // Smooth sampling for the high qualities, fast for the normal ones.
  const bool smooth = next.steering.moving ? next.movingQuality == 0 : next.imageQuality == 1;
  m.SetQuality(smooth ? 0 : 1);
  const uint32_t refreshes = applied_.refreshRequests;
  applied_ = next;
  applied_.refreshRequests = refreshes;
}

void FisheyeDewarpStage::Steer(FisheyeViewManager& m, const FisheyeSteering& next) {
  const FisheyeSteering& taken = applied_.steering;
  bool moved = false;
  for (size_t i = 0; i < next.pan.size(); ++i) {
    // Steering values are running totals, and the manager gets only the change since the last
    // push. A pan of 30 after 20 turns view i by 10.
    const int32_t pan = next.pan[i] - taken.pan[i];
    const int32_t tilt = next.tilt[i] - taken.tilt[i];
    if (pan != 0 || tilt != 0) moved = m.TurnView(static_cast<int>(i), pan, tilt) || moved;
    const int32_t zoom = next.zoom[i] - taken.zoom[i];
    if (zoom != 0) moved = m.ZoomView(static_cast<int>(i), zoom) || moved;
  }
  if (next.angle != taken.angle || next.vertical != taken.vertical) {
    m.TurnPanorama(next.angle - taken.angle, next.vertical - taken.vertical);
    moved = true;
  }
  // Centring needs a view size, so it waits until a picture has been dewarped. A request arriving
  // before that is dropped, because Apply copies the new count into applied_ either way.
  if (next.centreRequests != taken.centreRequests && lastViewSize_.width > 0) {
    moved = m.CentreView(next.centreView, next.centrePoint, lastViewSize_.width, lastViewSize_.height) || moved;
  }
  if (moved) m.Touch();
}

bool FisheyeDewarpStage::NeedsNativePicture() const {
  return refreshPending_ || (manager_ != nullptr && manager_->IsActive());
}

bool FisheyeDewarpStage::NeedsRedraw() const {
  // Without a dewarping layout nothing is dewarped, so the controller's
  // refresh mark would never clear: it asks for nothing then.
  return manager_ != nullptr && manager_->IsActive() && manager_->NeedsRefresh();
}

StagePicture FisheyeDewarpStage::Transform(const StagePicture& in, const platform::ui::Rect& target,
                                           ViewGeometry& geometry) {
  // A refresh request is served by the first picture taken at its own size.
  if (refreshPending_) {
    refreshPending_ = false;
    ++applied_.refreshRequests;
  }
  if (manager_ == nullptr || !manager_->IsActive() || in.bits == nullptr) return in;
  int width = 0;
  int height = 0;
  manager_->OutputSize(target.Width(), target.Height(), width, height);
  width = std::clamp(width, 2, media::kMaxPictureDimension);
  height = std::clamp(height, 2, media::kMaxPictureDimension);
  // A larger output than the dewarp buffer holds is made smaller, keeping its
  // shape, and stretched up when drawn.
  while (media::BgrImageSize(width, height) > kDewarpBufferBytes) {
    // Each pass keeps three quarters of each side, so 4000 x 3000 becomes 3000 x 2250.
    width = std::max(2, width * 3 / 4);
    height = std::max(2, height * 3 / 4);
  }
  StagePicture out;
  out.header = media::MakeBgrHeader(width, height, media::BgrImageSize(width, height));
  out.pictureId = in.pictureId;
  out.bits = buffer_.data();
  // On a failed dewarp the picture passes on unchanged, and the geometry keeps its values.
  if (!manager_->Dewarp(in.pictureId, in.bits, in.header, buffer_.data(), out.header)) return in;
  geometry.viewWidth = width;
  geometry.viewHeight = height;
  geometry.fisheyeLayout = manager_->Layout();
  geometry.fisheyeGeneration = manager_->Library().Generation();
  // lastViewSize_ gives Steer the view size it needs for centring requests.
  geometry.viewCount = manager_->Views(width, height, geometry.views);
  lastViewSize_ = {width, height};
  return out;
}

}  // namespace velo
