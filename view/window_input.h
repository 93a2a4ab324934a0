#pragma once
// Binds one window to the video window's input router: turns the window's
// mouse messages into router events, applies what comes back (mouse capture,
// the wanted cursor, the context menu built from the handlers' items), and
// holds the window's slot in the process-wide wheel hook registry, active
// while a handler wants the wheel and pictures arrive. The video window has
// one; a window attached later (full screen) gets its own over the same
// router.
//
// Threads: the UI thread only.

#include <cstdint>
#include <functional>

#include "platform/ui/window.h"
#include "view/cursor_selector.h"
#include "view/input_router.h"

namespace velo {

class WindowInput {
 public:
  // No wheel for this long without pictures (while video is on) gives the
  // wheel back.
  static constexpr int32_t kNoFrameSecondsLimit = 80;
  // Menu commands no handler took go to `fallback` (the window's own).
  WindowInput(platform::ui::Window* window, InputRouter* router, CursorSelector* cursor,
              std::function<void(uint32_t)> fallback);
  ~WindowInput();
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  void MouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client);
  void MouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client);
  void MouseMove(uint32_t flags, platform::ui::Point client);
  void DoubleClick(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client);
  // A wheel message the window got itself (not through the hook): the
  // window under the pointer takes it whether or not it has the focus.
  void Wheel(int delta);

  // Once a second: the frames of the last second decide whether the window
  // takes the wheel from the hook.
  void UpdateWheel(bool hasSession, int32_t framesLastSecond, bool videoEnabled);
  bool WheelRegistered() const;

 private:
  void Apply(const InputRouter::Outcome& outcome, platform::ui::Point client);
  void OnWheel(int delta);

  platform::ui::Window* window_;
  InputRouter* router_;
  CursorSelector* cursor_;
  std::function<void(uint32_t)> fallback_;
  int wheelSlot_ = -1;
  int32_t noFrameSeconds_ = 0;
};

}  // namespace velo
