/*
 * Steers one view as a small state machine. Press stores the target and starts a hold. Move
 * records the pointer and turns the circle directly. Release turns a short hold into a pending
 * click. Tick, driven by the window's timer, starts steering, gives paced steps from the pointer's
 * offset, and fires the delayed click.
 */
#include "view/fisheye_navigator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/clock.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

namespace {

// How hard the pointer pushes along one axis, -100..100 of the half size
// (more outside the view), 0 inside the dead zone.
int Push(int offset, int size, int deadZone) {
  const int half = size / 2;
  // The result is zero within the dead zone or 0.5 % of the size. Example: with size 400, half is
  // 200; an offset of 100 gives 50 and an offset of 5 gives 0. The 64-bit product keeps large
  // offsets from overflowing.
  if (half <= 0 || std::abs(offset) < deadZone || std::abs(offset) < size / 200) return 0;
  return static_cast<int>(static_cast<int64_t>(offset) * 100 / half);
}

}  // namespace

FisheyeNavigator::Step FisheyeNavigator::PtzStep(const Rect& rect, Point p, bool tiltInverted) {
  const int cx = rect.left + rect.Width() / 2;
  const int cy = rect.top + rect.Height() / 2;
  const int e = Push(p.x - cx, rect.Width(), kDeadZonePixels);
  const int g = Push(cy - p.y, rect.Height(), kDeadZonePixels);
  Step step;
  // Tenths of the push become degrees, so a push of 50 turns the pan by 5 per step.
  step.pan = e / 10;
  step.tilt = tiltInverted ? -g / 10 : g / 10;
  return step;
}

FisheyeNavigator::Step FisheyeNavigator::PanoramaStep(const Rect& rect, Point p) {
  const int cy = rect.top + rect.Height() / 2;
  const int half = rect.Height() / 2;
  const int offset = cy - p.y;
  Step step;
  if (half <= 0 || std::abs(offset) < kPanoramaDeadZonePixels || std::abs(offset) < rect.Height() / 200) return step;
  // The panorama moves at half the PTZ rate and inverted: with height 200 and the pointer 60 above
  // centre, speed is 30 and vertical is -3.
  const int speed = static_cast<int>(static_cast<int64_t>(offset) * 50 / half);
  step.vertical = -speed / 10;
  return step;
}

PtzMark FisheyeNavigator::Mark() const {
  PtzMark mark;
  const Rect& r = target_.rect;
  if (!steering_ || r.Empty()) return mark;
  mark.kind = PtzMark::Kind::kJoystick;
  mark.from = {r.left + r.Width() / 2, r.top + r.Height() / 2};
  const int y = std::clamp(last_.y, r.top, r.bottom - 1);
  const int x = target_.kind == Kind::kPanorama ? mark.from.x : std::clamp(last_.x, r.left, r.right - 1);
  mark.to = {x, y};
  return mark;
}

void FisheyeNavigator::Press(const Target& target, Point client, uint32_t tick) {
  target_ = target;
  pressPoint_ = last_ = client;
  pressTick_ = tick;
  press_ = PressState::kHeld;
  steering_ = false;
  // The inversion is fixed at the press, so steering keeps its direction when the tilt crosses
  // zero mid-drag.
  tiltInverted_ = target.tilt < 0;
}

FisheyeNavigator::Step FisheyeNavigator::Move(Point client) {
  Step step;
  step.view = target_.view;
  if (press_ == PressState::kHeld && target_.kind == Kind::kCircle && target_.rect.Width() > 0) {
    const int dx = client.x - last_.x;
    // Example: with width 360, dragging 36 pixels right gives angle -18.
    step.angle = static_cast<int>(-static_cast<int64_t>(dx) * 180 / target_.rect.Width());
  }
  last_ = client;
  return step;
}

void FisheyeNavigator::Release() {
  if (press_ != PressState::kHeld) {
    press_ = PressState::kIdle;
  } else if (steering_ || target_.kind == Kind::kCircle) {
    press_ = PressState::kIdle;
  } else {
    press_ = PressState::kClicked;
  }
  steering_ = false;
}

void FisheyeNavigator::Cancel() {
  press_ = PressState::kIdle;
  steering_ = false;
}

FisheyeNavigator::Step FisheyeNavigator::Tick(uint32_t now) {
  Step step;
  step.view = target_.view;
  if (press_ == PressState::kHeld && target_.kind != Kind::kCircle) {
    if (!steering_) {
      const int moved = std::abs(last_.x - pressPoint_.x) + std::abs(last_.y - pressPoint_.y);
      // Steering starts once 500 ms have passed or the pointer has moved 9 pixels (x and y
      // summed); the starting tick itself gives no step.
      if (!platform::TickExpired(now, pressTick_, kSteerStartMs) && moved < kSteerStartPixels) return step;
      steering_ = true;
      accumulated_ = 0;
      lastTick_ = now;
      return step;
    }
    accumulated_ += platform::TickDiff(now, lastTick_);
    lastTick_ = now;
    // A step needs strictly more than stepMs, and the remainder is dropped: with 20 ms ticks and
    // stepMs 30, steps come every 40 ms.
    if (accumulated_ <= target_.stepMs) return step;
    accumulated_ = 0;
    Step taken = target_.kind == Kind::kPtz ? PtzStep(target_.rect, last_, tiltInverted_)
                                            : PanoramaStep(target_.rect, last_);
    taken.view = target_.view;
    return taken;
  }
  if (press_ == PressState::kClicked && platform::TickExpired(now, pressTick_, kClickMs)) {
    press_ = PressState::kIdle;
    // The delay counts from the press, not the release; a panorama click just ends here without
    // centring.
    if (target_.kind == Kind::kPtz && target_.rect.Contains(pressPoint_)) step.centre = target_.viewPoint;
  }
  return step;
}

}  // namespace velo
