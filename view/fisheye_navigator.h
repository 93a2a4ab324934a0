#pragma once
// Steering one dewarped fisheye view with the mouse, as pure logic over
// client points and injected ticks. A pan/tilt/zoom view is steered like a
// joystick: hold the button, and after 500 ms or 9 pixels of movement every
// step (30 ms; 33 ms with the dewarping library's second generation) turns
// the view by the pointer's distance from the view's centre
// (an 8-pixel or 0.5 % dead zone); a short click centres the view on the
// clicked point 332 ms after the press. The turned circle follows the drag
// directly (half a turn per view width); the panorama moves only up and down
// while held, and a click does nothing there.
//
// The navigator only says what to do (Step); the view's angles live with the
// dewarping (FisheyeViewManager), which applies the steps.
//
// Threads: whoever owns it (the fisheye handler, on the UI thread).

#include <cstdint>
#include <optional>

#include "platform/ui/geometry.h"
#include "view/ptz_steering.h"

namespace velo {

class FisheyeNavigator {
 public:
  static constexpr uint32_t kSteerStartMs = 500;
  static constexpr int kSteerStartPixels = 9;
  static constexpr uint32_t kStepMs = 30;
  static constexpr uint32_t kSecondGenerationStepMs = 33;
  static constexpr uint32_t kClickMs = 332;
  static constexpr int kDeadZonePixels = 8;
  static constexpr int kPanoramaDeadZonePixels = 4;

  enum class Kind { kPtz, kCircle, kPanorama };

  // The view pressed on: its kind, its index in the layout, its rectangle in
  // client coordinates, its tilt now (a negative tilt looks across the axis,
  // so pushing up turns it the other way) and the press point in the view's
  // own pixels (for centring), and the time between two steering steps.
  struct Target {
    Kind kind = Kind::kPtz;
    int view = 0;
    platform::ui::Rect rect;
    int tilt = 0;
    platform::ui::Point viewPoint;
    uint32_t stepMs = kStepMs;
  };

  // The steering step of a dewarping library generation (1 or 2; 0 for none).
  static uint32_t StepMsFor(int libraryGeneration) {
    return libraryGeneration == 2 ? kSecondGenerationStepMs : kStepMs;
  }

  // What the view should do now.
  struct Step {
    int view = 0;
    int pan = 0;       // degrees to add (PTZ)
    int tilt = 0;      // degrees to add (PTZ)
    int angle = 0;     // degrees to add (turned circle)
    int vertical = 0;  // degrees to add (panorama)
    // Centre the view on this point of its own pixels (PTZ).
    std::optional<platform::ui::Point> centre;
    bool Empty() const { return pan == 0 && tilt == 0 && angle == 0 && vertical == 0 && !centre; }
  };

  void Press(const Target& target, platform::ui::Point client, uint32_t tick);
  // A move while the press is held.
  Step Move(platform::ui::Point client);
  void Release();
  // The right button (or the press taken away): steering stops.
  void Cancel();
  // The timer's share: steering steps and the delayed click.
  Step Tick(uint32_t now);

  bool Held() const { return press_ == PressState::kHeld; }
  bool Steering() const { return steering_; }
  // The joystick indicator while steering (from the view's centre to the
  // pointer kept inside the view; straight up or down for the panorama),
  // else none.
  PtzMark Mark() const;

  // One PTZ step for the pointer at `p` over a view rectangle (client
  // coordinates), the tilt inverted or not; also used by the tests.
  static Step PtzStep(const platform::ui::Rect& rect, platform::ui::Point p, bool tiltInverted);
  static Step PanoramaStep(const platform::ui::Rect& rect, platform::ui::Point p);

 private:
  enum class PressState { kIdle, kHeld, kClicked };

  Target target_;
  PressState press_ = PressState::kIdle;
  bool steering_ = false;
  bool tiltInverted_ = false;
  platform::ui::Point pressPoint_;
  platform::ui::Point last_;
  uint32_t pressTick_ = 0;
  uint32_t lastTick_ = 0;
  uint32_t accumulated_ = 0;
};

}  // namespace velo
