#pragma once
// The page as its bindings see it: the window the controls live in, the
// controls the page created, and how the run is to end. PageHost owns it;
// the bindings (host/page_bindings.h) reach it from the script engine.
//
// Threads: the UI thread only, like the page itself.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/caption_panel.h"
#include "host/com_ptr.h"
#include "host/control_loader.h"
#include "host/host_window.h"
#include "host/timer_queue.h"
#include "platform/com.h"
#include "platform/ui/geometry.h"

namespace velo::host {

// One control on the page, in-place active in the host window until the
// page ends.
struct EmbeddedControl {
  std::string progId;
  ComPtr<platform::IDispatch> dispatch;
  ComPtr<platform::IInPlaceObject> inPlace;
  // Where the page put it; none: it fills the window and follows its size.
  std::optional<platform::ui::Rect> box;
};

struct PageState {
  PageState(HostWindow& pageWindow, ControlLoader& controlLoader, uint32_t deadline)
      : window(pageWindow), loader(controlLoader), deadlineTick(deadline) {}

  // Whether the run must end now (exit called, time up): then every binding
  // that acts throws, so that even a script that catches keeps ending.
  // Sets pendingError to what is thrown.
  bool Ending();
  // Where a control is: the page's box for it, else the whole window.
  platform::ui::Rect BoxOf(const EmbeddedControl& control) const;
  // The index in `controls` of the control a script object stands for, or
  // nothing when the object is not one.
  std::optional<size_t> ControlOf(void* scriptObject) const;
  // Once the script has ended (at its end, by exit(), an error or the
  // time-out): runs the UI on while a control still has work the page asked
  // for under way (a snapshot not yet written), for at most `boundMs`.
  // Recordings need no wait: releasing a control closes its file.
  void FinishPendingWork(uint32_t boundMs);
  // Deactivates and releases every control, the last created first.
  void ReleaseControls();

  HostWindow& window;
  ControlLoader& loader;
  uint32_t deadlineTick;  // the TickCount at which the run's time is up
  std::vector<EmbeddedControl> controls;
  std::map<void*, size_t> scriptObjects;  // a control's script object -> index in controls
  std::string pendingError;               // text of the error a binding is about to throw
  // host.caption's panels, by the index of the control they lie over.
  std::map<size_t, std::unique_ptr<CaptionPanel>> captions;
  // host.takeKeys: the keys the page takes from the controls, and those
  // pressed since the page last asked (bounded: a page that never asks
  // loses the oldest).
  std::vector<uint32_t> keysTaken;
  std::deque<uint32_t> keysPressed;
  TimerQueue timers;                      // an HTML page's setTimeout and setInterval
  bool exitRequested = false;
  int exitCode = 0;
  bool timedOut = false;
};

}  // namespace velo::host
