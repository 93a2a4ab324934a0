#pragma once
// One handler of the video window's pointer input (block editing, PTZ
// steering, fisheye navigation, e-zoom, the window's own menu). The input
// router offers it events in a fixed order; a handler that takes a press
// gets every event until that button is released. Handlers change the view
// state (through the store they were given) and never touch the render
// pipeline's pictures.
//
// Threads: the UI thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace velo {

struct PointerEvent {
  platform::ui::MouseButton button = platform::ui::MouseButton::kLeft;
  uint32_t flags = 0;         // MK_* key and button state
  platform::ui::Point client;  // in the window's client coordinates
  uint32_t tick = 0;           // when it happened (the tick counter)
};

class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  // A button went down; true takes the press (and the mouse) until release.
  virtual bool OnPress(const PointerEvent& /*event*/) { return false; }
  // While this handler holds the press: moves, and the presses, releases and
  // double clicks of the other buttons (event.button tells which).
  virtual void OnDrag(const PointerEvent& /*event*/) {}
  // The held button's release (or the mouse taken away): the press ends.
  virtual void OnRelease(const PointerEvent& /*event*/) {}
  // A move while no handler holds a press; true when it was used.
  virtual bool OnHover(const PointerEvent& /*event*/) { return false; }
  virtual bool OnDoubleClick(const PointerEvent& /*event*/) { return false; }
  // The wheel comes only to handlers that want it (the window then takes it
  // from the process-wide wheel hook). delta in multiples of 120.
  virtual bool WantsWheel() const { return false; }
  virtual bool OnWheel(int /*delta*/, uint32_t /*tick*/) { return false; }
  // The cursor kind this handler wants at a point (CursorSelector kinds);
  // nothing to leave it to the next handler.
  virtual std::optional<int32_t> CursorAt(platform::ui::Point /*client*/) const { return std::nullopt; }
  // Its items for the context menu, appended in handler order.
  virtual void AddMenuItems(std::vector<platform::ui::MenuItem>& /*items*/) const {}
  // A menu command; true when it was this handler's.
  virtual bool OnCommand(uint32_t /*id*/) { return false; }
};

}  // namespace velo
