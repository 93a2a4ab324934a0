/*
 * Turns the video window's fisheye input into edits of the shared view state: settings edits,
 * wheel zoom steps, context-menu quality choices, and the steering steps a FisheyeNavigator makes
 * from presses, drags, releases and timer ticks. Each edit goes through the ViewStateStore and is
 * followed by the changed callback, which tells the render thread to pick it up. Hit tests use the
 * geometry of the frame drawn last. The steering indicator is copied into mark_ under markLock_;
 * it is the one piece of state the render thread reads.
 */
#include "view/fisheye_handler.h"

#include "platform/clock.h"
#include "view/cursor_selector.h"
#include "view/ptz_handler.h"
#include "view/view_state_store.h"

namespace velo {

// Every edit bumps redrawRequests whatever the edit answers, and changed_ runs only after the
// store's edit has returned.
bool FisheyeHandler::Edit(const std::function<bool(FisheyeSettings&)>& edit) {
  bool answer = false;
  store_->Edit([&](ViewState& state) {
    answer = edit(state.fisheye);
    ++state.redrawRequests;
  });
  if (changed_) changed_();
  return answer;
}

FisheyeSettings FisheyeHandler::Settings() const { return store_->Read().fisheye; }

void FisheyeHandler::RequestCalibration() {
  Edit([](FisheyeSettings& s) {
    s.RequestCalibration();
    return true;
  });
}

namespace {

// The cross the cursor selector shows over a view that can be steered.
constexpr int32_t kCrossCursor = 1;

FisheyeNavigator::Kind KindOf(const DewarpedView& view, int layout) {
  if (view.ptz) return FisheyeNavigator::Kind::kPtz;
  return layout == 5 || layout == 6 ? FisheyeNavigator::Kind::kCircle : FisheyeNavigator::Kind::kPanorama;
}

}  // namespace

bool FisheyeHandler::OnPress(const PointerEvent& event) {
  // Only a left press while fisheye is wanted is claimed; otherwise false is returned and the
  // press is not taken.
  if (event.button != platform::ui::MouseButton::kLeft || !store_->Read().fisheye.wanted) return false;
  const ViewGeometry geometry = store_->Geometry();
  const auto hit = geometry.ViewAt(event.client);
  if (!hit) return false;
  const DewarpedView& view = hit->first;
  // The view's rectangle is in picture pixels, so both corners are mapped to client points, where
  // the navigator works.
  const platform::ui::Point topLeft = geometry.PictureToClient({view.rect.left, view.rect.top});
  const platform::ui::Point bottomRight = geometry.PictureToClient({view.rect.right, view.rect.bottom});
  FisheyeNavigator::Target target;
  target.kind = KindOf(view, geometry.fisheyeLayout);
  target.view = view.index;
  target.rect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  target.tilt = view.tilt;
  target.viewPoint = hit->second;
  target.stepMs = FisheyeNavigator::StepMsFor(geometry.fisheyeGeneration);
  navigator_.Press(target, event.client, event.tick);
  // Only a PTZ view becomes the wheel's view; pressing a panorama or circle view leaves the wheel
  // on the last PTZ view pressed.
  if (view.ptz) pressedView_ = view.index;
  UpdateMark();
  return true;
}

void FisheyeHandler::OnDrag(const PointerEvent& event) {
  // The right button while steering stops it; the left's moves steer.
  if (event.button == platform::ui::MouseButton::kRight) {
    // Cancel also drops a pending click, so a right press during a hold neither steers nor
    // centres.
    navigator_.Cancel();
    UpdateMark();
    return;
  }
  // For the turned circle this carries the drag's angle; for other kinds the step is empty, only
  // the pointer is stored for Tick, and Apply drops the step.
  Apply(navigator_.Move(event.client));
  UpdateMark();
}

void FisheyeHandler::OnRelease(const PointerEvent& /*event*/) {
  navigator_.Release();
  UpdateMark();
}

void FisheyeHandler::UpdateMark() {
  const PtzMark mark = navigator_.Mark();
  bool moved;
  {
    // The render thread reads mark_ through Mark(), so the compare and the store happen under
    // markLock_.
    CLFXAutoLock hold(markLock_);
    moved = !(mark == mark_);
    mark_ = mark;
  }
  // Shown again only by whoever hid it, as PTZ steering does.
  const bool hide = navigator_.Steering();
  // The cursor selector is told only when the state flips, so each hide is matched by one show.
  if (cursor_ != nullptr && hide != cursorHidden_) cursor_->WantShown(!hide);
  cursorHidden_ = hide;
  if (moved && changed_) changed_();
}

PtzMark FisheyeHandler::Mark() const {
  CLFXAutoLock hold(markLock_);
  return mark_;
}

void FisheyeMarkPainter::PaintWindow(platform::ui::Surface& client, const ViewGeometry&, const ViewState&) {
  PtzMarkPainter::Draw(client, handler_->Mark());
}

void FisheyeHandler::Tick(uint32_t now) {
  Apply(navigator_.Tick(now));
  UpdateMark();
  // The dewarping samples faster while a view moves, when so chosen.
  const bool moving = navigator_.Steering();
  if (moving == store_->Read().fisheye.steering.moving) return;
  store_->Edit([&](ViewState& state) { state.fisheye.steering.moving = moving; });
  if (changed_) changed_();
}

bool FisheyeHandler::ContextMenu(const platform::ui::MenuItem& windowItem,
                                 std::vector<platform::ui::MenuItem>& items) const {
  const ViewGeometry geometry = store_->Geometry();
  if (!store_->Read().fisheye.wanted || !geometry.Dewarped()) return false;
  const FisheyeSettings settings = store_->Read().fisheye;
  // The turned circle does not move by steps: only its image quality.
  const bool circle = geometry.fisheyeLayout == 5 || geometry.fisheyeLayout == 6;
  if (!circle) {
    items.push_back({kCommandMoving, "Moving"});
    // The third field is true for the entry matching the current value; the moving choices use 0
    // for high and 1 for normal, and the image choices the opposite.
    items.push_back({kCommandMovingNormal, "   Normal Quality", settings.movingQuality == 1});
    items.push_back({kCommandMovingHigh, "   High Quality", settings.movingQuality == 0});
    items.push_back({0, {}, false, true});
  }
  items.push_back({kCommandImage, "Image Quality"});
  items.push_back({kCommandImageNormal, "   Normal Quality", settings.imageQuality == 0});
  items.push_back({kCommandImageHigh, "   High Quality", settings.imageQuality == 1});
  items.push_back({0, {}, false, true});
  items.push_back(windowItem);
  return true;
}

bool FisheyeHandler::OnCommand(uint32_t id) {
  if (id == kCommandMoving || id == kCommandImage) return true;  // the headings do nothing
  // The six command ids are consecutive, so once the headings are handled this range holds just
  // the four quality entries.
  if (id < kCommandMovingHigh || id > kCommandImageHigh) return false;
  Edit([&](FisheyeSettings& s) {
    if (id == kCommandMovingHigh) s.movingQuality = 0;
    if (id == kCommandMovingNormal) s.movingQuality = 1;
    if (id == kCommandImageNormal) s.imageQuality = 0;
    if (id == kCommandImageHigh) s.imageQuality = 1;
    return true;
  });
  return true;
}

void FisheyeHandler::Apply(const FisheyeNavigator::Step& step) {
  // Empty steps and view indexes outside the steering arrays never reach the store.
  if (step.Empty() || step.view < 0 || step.view >= FisheyeSteering::kViews) return;
  store_->Edit([&](ViewState& state) {
    FisheyeSteering& s = state.fisheye.steering;
    const auto view = static_cast<size_t>(step.view);
    // The totals only grow; pan and tilt are per view, while angle and vertical are shared by the
    // layout.
    s.pan[view] += step.pan;
    s.tilt[view] += step.tilt;
    s.angle += step.angle;
    s.vertical += step.vertical;
    if (step.centre) {
      // This is a counter rather than a flag, so a second click on the same point is still seen as
      // new.
      ++s.centreRequests;
      s.centreView = step.view;
      s.centrePoint = *step.centre;
    }
  });
  if (changed_) changed_();
}

std::optional<int32_t> FisheyeHandler::CursorAt(platform::ui::Point client) const {
  // While the button is held, the cross stays even after the pointer leaves the view.
  if (navigator_.Held()) return kCrossCursor;
  if (!store_->Read().fisheye.wanted || !store_->Geometry().ViewAt(client)) return std::nullopt;
  return kCrossCursor;
}

int FisheyeHandler::WheelView() const {
  // The view pressed last while the layout still shows it as a PTZ view;
  // after a change of layout, the first PTZ view there is.
  const ViewGeometry geometry = store_->Geometry();
  std::optional<int> first;
  for (int i = 0; i < geometry.viewCount && i < ViewGeometry::kMaxViews; ++i) {
    const DewarpedView& v = geometry.views[static_cast<size_t>(i)];
    if (!v.ptz) continue;
    if (v.index == pressedView_) return pressedView_;
    if (!first) first = v.index;
  }
  // Example: if pressedView_ is 3 and the new layout's PTZ views are 1 and 2, then 1 is chosen.
  // With no PTZ view at all, pressedView_ is kept, then forced into 0..kViews-1, because it
  // indexes the zoom array.
  const int view = first.value_or(pressedView_);
  return view >= 0 && view < FisheyeSteering::kViews ? view : 0;
}

bool FisheyeHandler::WantsWheel() const { return store_->Read().fisheye.wanted; }

bool FisheyeHandler::OnWheel(int delta, uint32_t tick) {
  if (delta == 0 || !WantsWheel()) return false;
  const int direction = delta > 0 ? 1 : -1;
  // An ignored notch does not renew the window.
  if (haveNotch_ && direction == lastDirection_ && !platform::TickExpired(tick, lastNotchTick_, kRepeatedNotchMs)) {
    return true;
  }
  haveNotch_ = true;
  lastDirection_ = direction;
  lastNotchTick_ = tick;
  const auto view = static_cast<size_t>(WheelView());
  store_->Edit([&](ViewState& state) { state.fisheye.steering.zoom[view] += direction; });
  if (changed_) changed_();
  return true;
}

}  // namespace velo
