#pragma once
// PtzSteering: turns mouse actions over the live picture into PTZ
// commands. Hold the button and push away from the view's centre to pan and
// tilt continuously (an emulated joystick, after a long press), click to
// centre the camera on a point, drag a box to zoom into it (a box dragged
// leftwards zooms out), turn the wheel to zoom (stopped 500 ms after the last
// notch). In the four-view and panorama fisheye layouts each quarter (or
// lower half) is a view of its own, numbered 1-4 (0: the panorama, which
// takes no command).
//
// Drag modes: normal -(long press, joystick on)-> joystick -(release, right
// button, any mode change)-> normal; normal <-> centre by the menu in the
// mechanical PTZ mode. Press states: idle -(down)-> held -(up)-> idle, or
// released after a press in normal mode.
//
// Pure logic: points are client coordinates, the picture rectangle and the
// time (the tick counter) are handed in with each call; commands go to the
// PTZ command queue.
//
// Threads: the UI thread only.

#include <cstdint>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/menu.h"
#include "view/ptz_command_queue.h"

namespace velo {

// What is drawn over the picture while steering.
struct PtzMark {
  enum class Kind { kNone, kJoystick, kBox };
  Kind kind = Kind::kNone;
  // Joystick: the arrow from the view's centre to the pointer, the pointer
  // clamped into the view. Box: its two corners.
  platform::ui::Point from;
  platform::ui::Point to;
  friend bool operator==(const PtzMark&, const PtzMark&) = default;
};

class PtzSteering {
 public:
  static constexpr uint32_t kLongPressMs = 333;
  static constexpr int32_t kWheelSpeed = 70;
  static constexpr uint32_t kWheelStopMs = 500;
  static constexpr int kDeadZone = 8;
  static constexpr int kBoxThreshold = 8;
  static constexpr int kBoxRatioLimit = 50;

  static constexpr uint32_t kCommandPanTilt = 32769;
  static constexpr uint32_t kCommandCentreMode = 32785;
  static constexpr uint32_t kCommandJoystickMode = 32787;

  enum class DragMode { kNormal, kCentre, kJoystick };
  enum class PressState { kIdle, kHeld, kReleased };
  enum class CursorWish { kArrow, kCross, kHidden };

  explicit PtzSteering(PtzCommandQueue& queue) : queue_(queue) {}

  // The page's settings. The mode goes on to the queue; allowing pan/tilt
  // also switches the joystick on or off.
  void SetMode(int32_t mode);
  void SetZoomEnabled(bool on) { zoomEnabled_ = on; }
  void SetPanTiltAllowed(bool on);
  void SetCentreAllowed(bool on) { centreAllowed_ = on; }
  void SetAreaZoomAllowed(bool on) { areaZoomAllowed_ = on; }
  // Steering works in the PTZ modes 1-6 only; nothing is done otherwise.
  bool Active() const { return mode_ >= 1 && mode_ <= 6; }

  void ButtonDown(platform::ui::Point p, const platform::ui::Rect& picture, uint32_t now);
  void Move(platform::ui::Point p) { last_ = p; }
  void ButtonUp(platform::ui::Point p, const platform::ui::Rect& picture);
  void RightButtonDown();
  // dir +1 (forward) or -1.
  void Wheel(int dir, const platform::ui::Rect& picture, uint32_t now);
  // The window's timer: the long press, the joystick speeds, the wheel stop.
  void Tick(const platform::ui::Rect& picture, uint32_t now);

  PtzMark Mark(const platform::ui::Rect& picture) const;
  CursorWish Cursor() const;
  void AddMenuItems(std::vector<platform::ui::MenuItem>& items) const;
  bool Command(uint32_t id);

  DragMode Drag() const { return drag_; }
  PressState Press() const { return press_; }
  int SubView() const { return subView_; }
  bool JoystickOn() const { return joystickOn_; }

 private:
  // The centre of the current view and its half sizes.
  struct ViewCentre {
    platform::ui::Point centre;
    int a = 0;
    int b = 0;
  };

  int SubViewAt(platform::ui::Point p, const platform::ui::Rect& picture) const;
  void SelectSubView(int subView);
  void SetDragMode(DragMode mode);
  ViewCentre CentreOf(const platform::ui::Rect& picture) const;
  void SendJoystick(const platform::ui::Rect& picture);
  void StopMove();
  void CentreOrZoom(platform::ui::Point p, const platform::ui::Rect& picture);

  PtzCommandQueue& queue_;
  DragMode drag_ = DragMode::kNormal;
  PressState press_ = PressState::kIdle;
  platform::ui::Point last_;
  platform::ui::Point pressPoint_;
  uint32_t pressTick_ = 0;
  uint32_t lastWheelTick_ = 0;
  int lastWheelDir_ = 0;
  int subView_ = 1;
  bool zoomStopped_ = true;
  bool moveStopped_ = true;
  int32_t mode_ = 0;
  bool zoomEnabled_ = false;
  bool panTiltAllowed_ = false;
  bool centreAllowed_ = false;
  bool areaZoomAllowed_ = false;
  bool joystickOn_ = false;
};

}  // namespace velo
