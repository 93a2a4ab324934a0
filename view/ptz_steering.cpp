/*
 * Turns mouse presses, drags, releases, wheel notches and timer ticks into PTZ commands: each
 * input updates the drag mode, press state, last pointer and chosen view, and every command goes
 * to the shared queue tagged with that view. Tick turns a long press into the joystick, resends
 * its speeds on each tick and ends a wheel zoom after a quiet spell. Mark, Cursor and the menu
 * read the same state. A stop is sent only when moveStopped_ or zoomStopped_ shows motion was
 * started, so it is not repeated. Each input entry point returns early outside the PTZ modes 1-6.
 */
#include "view/ptz_steering.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Right and bottom are exclusive, so the last pixel is right - 1; the max keeps the bounds ordered
// for std::clamp on an empty rectangle. Example: rectangle 0..100, x 150 becomes 99.
Point ClampInto(Point p, const Rect& r) {
  return {std::clamp(p.x, r.left, std::max(r.left, r.right - 1)), std::clamp(p.y, r.top, std::max(r.top, r.bottom - 1))};
}

// Percent of the half size, 0 inside the dead zone (8 pixels, or 1 % of the
// half size on a large picture).
int32_t Speed(int offset, int half) {
  // Example: half 400, offset 200 gives 50 and offset -400 gives -100; offset 5 gives 0. The half
  // / 100 term widens the dead zone only above a half size of 800. The 64-bit product keeps offset
  // * 100 from overflowing.
  if (half <= 0 || std::abs(offset) < PtzSteering::kDeadZone || std::abs(offset) < half / 100) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(offset) * 100 / half);
}

}  // namespace

void PtzSteering::SetMode(int32_t mode) {
  mode_ = mode;
  // The queue is told the mode as well.
  queue_.SetMode(mode);
}

void PtzSteering::SetPanTiltAllowed(bool on) {
  panTiltAllowed_ = on;
  // Allowing or forbidding pan/tilt also sets joystickOn_, overriding an earlier menu toggle.
  joystickOn_ = on;
}

int PtzSteering::SubViewAt(Point p, const Rect& picture) const {
  // Layouts other than the two fisheye ones are a single view, 1.
  if (mode_ != kPtzFisheye4 && mode_ != kPtzFisheyePanorama) return 1;
  const int cx = picture.left + picture.Width() / 2;
  const int cy = picture.top + picture.Height() / 2;
  const bool left = p.x <= cx;
  // Points on the centre lines count as left or top. Example: picture 640x480 at 0,0, four-view,
  // point (400,300) is right of 320 and below 240, so view 4. In the panorama the upper half is
  // view 0.
  if (p.y <= cy) return mode_ == kPtzFisheye4 ? (left ? 1 : 2) : 0;
  if (mode_ == kPtzFisheye4) return left ? 3 : 4;
  return left ? 2 : 3;
}

void PtzSteering::SelectSubView(int subView) {
  if (subView == subView_) return;
  // The view left behind stops whatever it was doing. Its wheel direction
  // goes with it, so that the next notch zooms the new view even when it
  // turns the same way.
  if (!zoomStopped_) queue_.SetZoom(0, subView_);
  zoomStopped_ = true;
  lastWheelDir_ = 0;
  StopMove();
  subView_ = subView;
}

void PtzSteering::StopMove() {
  // Only the view currently selected is stopped.
  if (!moveStopped_) queue_.SetPanTilt(0, 0, subView_);
  moveStopped_ = true;
}

void PtzSteering::SetDragMode(DragMode mode) {
  // Leaving the joystick stops the movement; returning to normal also idles the press so Tick
  // cannot promote it again.
  if (drag_ == DragMode::kJoystick && mode != DragMode::kJoystick) StopMove();
  drag_ = mode;
  if (mode == DragMode::kNormal) press_ = PressState::kIdle;
}

void PtzSteering::ButtonDown(Point p, const Rect& picture, uint32_t now) {
  if (!Active()) return;
  last_ = p;
  pressPoint_ = p;
  // A second down without an up keeps the first press's time and view, so the long-press timer is
  // not restarted.
  if (press_ == PressState::kHeld) return;
  press_ = PressState::kHeld;
  pressTick_ = now;
  SelectSubView(SubViewAt(p, picture));
}

void PtzSteering::ButtonUp(Point p, const Rect& picture) {
  if (!Active()) return;
  last_ = p;
  // Only the centre drag mode sends a command on release; in normal mode a held press just becomes
  // released.
  if (drag_ == DragMode::kJoystick) {
    press_ = PressState::kIdle;
    SetDragMode(DragMode::kNormal);
  } else if (drag_ == DragMode::kCentre) {
    press_ = PressState::kIdle;
    CentreOrZoom(p, picture);
  } else if (press_ == PressState::kHeld) {
    press_ = PressState::kReleased;
  } else {
    press_ = PressState::kIdle;
  }
}

void PtzSteering::CentreOrZoom(Point p, const Rect& picture) {
  const int w = picture.Width();
  const int h = picture.Height();
  if (w <= 0 || h <= 0) return;
  const Point from = ClampInto(pressPoint_, picture);
  const Point to = ClampInto(p, picture);
  // f and g are the box's width and height, measured after both corners are clamped into the
  // picture.
  const int f = std::abs(to.x - from.x);
  const int g = std::abs(to.y - from.y);
  const int top = std::min(from.y, to.y);
  if (f >= kBoxThreshold && g >= kBoxThreshold) {
    // Zoom in is picture size over box size in percent; zoom out is 100 minus the box's larger
    // share. Example: picture 640x480, box 160x120: in = 400, out = 100 - 25 = 75. The divisions
    // are safe because f and g are at least 8 here.
    const int in = std::min(w * 100 / f, h * 100 / g);
    const int out = std::clamp(100 - std::max(f * 100 / w, g * 100 / h), 1, 100);
    const bool smallW = w / f < kBoxRatioLimit;
    const bool smallH = h / g < kBoxRatioLimit;
    // A rightward box zooms in only when both sides exceed 1/50 of the picture; a leftward box
    // zooms out when either side does. The first two arguments are the box's centre relative to
    // the picture.
    if (to.x > from.x && smallW && smallH) {
      queue_.AreaZoom(from.x - picture.left + f / 2, top - picture.top + g / 2, h, w, in);
      return;
    }
    if (to.x < from.x && (smallW || smallH)) {
      queue_.AreaZoom(to.x - picture.left + f / 2, top - picture.top + g / 2, h, w, out);
      return;
    }
  }
  // A click, or a box too small to mean a zoom.
  if (picture.Contains(p)) queue_.Centre(p.x - picture.left, p.y - picture.top, h, w);
}

void PtzSteering::RightButtonDown() {
  if (!Active()) return;
  // The right button cancels the press and ends the joystick.
  press_ = PressState::kIdle;
  if (drag_ == DragMode::kJoystick) SetDragMode(DragMode::kNormal);
}

void PtzSteering::Wheel(int dir, const Rect& picture, uint32_t now) {
  if (!Active()) return;
  if (!zoomEnabled_) {
    // Forgetting the direction keeps Tick from sending a stop that was never needed.
    lastWheelDir_ = 0;
    return;
  }
  // While the button is held the wheel zooms the view chosen at the press; otherwise the view
  // under the pointer.
  if (press_ != PressState::kHeld) SelectSubView(SubViewAt(last_, picture));
  // View 0, the panorama, takes no zoom.
  if (subView_ <= 0) return;
  lastWheelTick_ = now;
  // A turn keeps the zoom running; only a change of direction is sent.
  if (dir > 0 && lastWheelDir_ <= 0) {
    queue_.SetZoom(kWheelSpeed, subView_);
    zoomStopped_ = false;
  } else if (dir < 0 && lastWheelDir_ >= 0) {
    queue_.SetZoom(-kWheelSpeed, subView_);
    zoomStopped_ = false;
  }
  lastWheelDir_ = dir;
}

void PtzSteering::Tick(const Rect& picture, uint32_t now) {
  if (!Active()) return;
  // A press held at least 333 ms in normal mode with the joystick on becomes the joystick; the
  // difference must also be no more than platform::kWrappedTickDiff.
  if (drag_ == DragMode::kNormal && press_ == PressState::kHeld && joystickOn_ &&
      platform::TickDiff(now, pressTick_) >= kLongPressMs &&
      platform::TickDiff(now, pressTick_) <= platform::kWrappedTickDiff) {
    SetDragMode(DragMode::kJoystick);
  }
  // The speeds are resent on every tick while the joystick is on.
  if (drag_ == DragMode::kJoystick && subView_ > 0) SendJoystick(picture);
  // The zoom stops 500 ms after the last notch.
  if (zoomEnabled_ && lastWheelDir_ != 0 && platform::TickDiff(now, lastWheelTick_) >= kWheelStopMs) {
    queue_.SetZoom(0, subView_);
    zoomStopped_ = true;
    lastWheelDir_ = 0;
  }
}

PtzSteering::ViewCentre PtzSteering::CentreOf(const Rect& picture) const {
  const int w = picture.Width();
  const int h = picture.Height();
  ViewCentre v;
  // Example: 640x480 four-view, view 4: a = 160, b = 120, centre (480,360).
  if (mode_ == kPtzFisheye4) {
    v.a = w / 4;
    v.b = h / 4;
    v.centre.x = subView_ == 1 || subView_ == 3 ? picture.left + v.a : picture.left + w - v.a;
    v.centre.y = subView_ == 1 || subView_ == 2 ? picture.top + v.b : picture.top + h - v.b;
  } else if (mode_ == kPtzFisheyePanorama) {
    v.a = w / 4;
    v.b = h / 4;
    // Panorama views are the lower half: 2 on the left, 3 on the right, centred at three quarters
    // of the height.
    v.centre.x = subView_ == 2 ? picture.left + v.a : picture.left + w - v.a;
    v.centre.y = picture.top + h - v.b;
  } else {
    v.a = w / 2;
    v.b = h / 2;
    v.centre = {picture.left + v.a, picture.top + v.b};
  }
  return v;
}

void PtzSteering::SendJoystick(const Rect& picture) {
  const ViewCentre v = CentreOf(picture);
  // Upwards is a positive tilt.
  queue_.SetPanTilt(Speed(last_.x - v.centre.x, v.a), Speed(v.centre.y - last_.y, v.b), subView_);
  moveStopped_ = false;
}

PtzMark PtzSteering::Mark(const Rect& picture) const {
  PtzMark mark;
  if (!Active() || press_ != PressState::kHeld) return mark;
  // The arrow shows from the press on, before Tick has turned it into the joystick.
  if (drag_ != DragMode::kCentre && joystickOn_ && subView_ > 0) {
    const ViewCentre v = CentreOf(picture);
    const Rect view{v.centre.x - v.a, v.centre.y - v.b, v.centre.x + v.a, v.centre.y + v.b};
    mark.kind = PtzMark::Kind::kJoystick;
    mark.from = v.centre;
    mark.to = ClampInto(last_, view);
  } else if (drag_ == DragMode::kCentre && areaZoomAllowed_ &&
             (std::abs(last_.x - pressPoint_.x) > kBoxThreshold - 1 ||
              std::abs(last_.y - pressPoint_.y) > kBoxThreshold - 1)) {
    mark.kind = PtzMark::Kind::kBox;
    mark.from = ClampInto(pressPoint_, picture);
    mark.to = ClampInto(last_, picture);
  }
  return mark;
}

PtzSteering::CursorWish PtzSteering::Cursor() const {
  if (!Active()) return CursorWish::kArrow;
  if (drag_ == DragMode::kCentre) {
    // Centre mode shows a cross until a box is dragged with area zoom allowed.
    return areaZoomAllowed_ && press_ == PressState::kHeld ? CursorWish::kArrow : CursorWish::kCross;
  }
  // The cursor is hidden while the arrow is drawn.
  if (press_ == PressState::kHeld && joystickOn_ && subView_ > 0) return CursorWish::kHidden;
  return CursorWish::kArrow;
}

void PtzSteering::AddMenuItems(std::vector<platform::ui::MenuItem>& items) const {
  if (!Active()) return;
  // The mechanical mode gets one item that switches to the other drag mode, and only when centring
  // is allowed; other modes get the checked pan/tilt item.
  if (mode_ == kPtzMechanical) {
    if (!centreAllowed_) return;
    if (drag_ == DragMode::kCentre) {
      items.push_back({kCommandJoystickMode, "Set emulated joystick mode"});
    } else {
      items.push_back({kCommandCentreMode, "Set center mode"});
    }
    return;
  }
  if (panTiltAllowed_) items.push_back({kCommandPanTilt, "Pan/Tilt control", joystickOn_});
}

bool PtzSteering::Command(uint32_t id) {
  if (!Active()) return false;
  if (mode_ == kPtzMechanical) {
    if (id == kCommandCentreMode) {
      SetDragMode(DragMode::kCentre);
      return true;
    }
    if (id == kCommandJoystickMode) {
      SetDragMode(DragMode::kNormal);
      return true;
    }
    return false;
  }
  if (id != kCommandPanTilt) return false;
  // Toggling also returns to normal drag mode, which stops a joystick move and idles the press.
  joystickOn_ = !joystickOn_;
  SetDragMode(DragMode::kNormal);
  return true;
}

}  // namespace velo
