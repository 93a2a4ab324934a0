#pragma once
// Which video windows want wheel input from the process-wide wheel hook. A
// window takes a slot for its lifetime; while registered, every wheel event
// whose cursor position lies inside the window goes to it, whether or not the
// window would get it through normal dispatch (the PTZ and fisheye steering
// want the wheel even when another window has the focus).
//
// Threads: the UI thread (the hook runs there too); one process-wide lock
// guards the slots. It is recursive: the hook holds it while a window handles
// the wheel, and the window may close (freeing its slot) or open another.

#include <functional>

#include "platform/ui/geometry.h"

namespace velo {

class WheelHookRegistry {
 public:
  // Receives a wheel delta (multiples of 120) for a window.
  using Receiver = std::function<void(int delta)>;
  // Where the window is on the screen, asked at each event.
  using ScreenRect = std::function<platform::ui::Rect()>;

  // The first free slot, else a new one.
  static int TakeSlot(Receiver receiver, ScreenRect rect);
  static void FreeSlot(int slot);
  // Active slots get wheel events; the hook is installed while any is active.
  static void Register(int slot);
  static void Unregister(int slot);
  static bool IsRegistered(int slot);
};

}  // namespace velo
