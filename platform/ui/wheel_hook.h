#pragma once
// The stand-in of a low-level mouse hook for the wheel: every wheel event of
// the process goes, with the cursor's screen position, to the registered
// receivers before normal dispatch. A receiver returning true swallows the
// event (no window gets it).
//
// Threads: receivers are called on the UI thread. Register and Unregister may
// be called from any thread; a receiver may unregister itself or others while
// it is being called.

#include <functional>

#include "platform/ui/geometry.h"

namespace velo::platform::ui {

using WheelReceiver = std::function<bool(int delta, Point screen)>;

// A handle above 0 for UnregisterWheelHook.
int RegisterWheelHook(WheelReceiver receiver);
void UnregisterWheelHook(int handle);
int WheelHookCount();

// Offers a wheel event to the receivers; true when one swallowed it. Called by
// the desktop for every wheel event.
bool DeliverWheelToHooks(int delta, Point screen);

}  // namespace velo::platform::ui
