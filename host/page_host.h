#pragma once
// Runs one page script (JavaScript, Duktape) against controls embedded in the
// host's window, the way a camera's web page drives the control:
//
//   var cam = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1");
//   var left = new ActiveXObject("VELOACTIVEX.VeloActiveXCtrl.1", {x: 0, y: 0, width: 320, height: 240});
//   cam.Protocol = 12; cam.Play("rtsp://127.0.0.1:8554/h264", 12);
//   var r = {}; cam.GetHTTPResponse(r); print(r.value);
//
// A control's members are reached by name through its dispatch interface
// (case-insensitively); an object argument is an out parameter whose `value`
// receives the string. Globals: sleep(ms) (pumps the UI meanwhile), print(...),
// exit(code), assert(cond, what), assertEqual(actual, expected, what),
// waitFor(condition, timeoutMs[, pollMs]) (calls condition() while the UI
// runs until it answers true, true then, false once timeoutMs have passed), and
// host.screenshot(path[, "desktop"]) (the page's window, or the whole
// desktop with every window shown on it), host.mouse(kind, x, y, buttons), host.wheel(delta, x, y),
// host.key(code), host.messages(), host.menu() (the items of the last popup
// menu shown, "id text" a line; "" when none was), host.chooseMenu(id) (the
// answer of the next popup menu), host.pixel(x, y) (the
// colour shown there, 0xRRGGBB), host.cursor() (the system cursor's name:
// "arrow", "sizewe", ...), host.closed(), host.mouse(..., "dialog") and
// host.key(code, "dialog") (input queued for the next modal dialog, such as
// SelectFolder's chooser, in that dialog's client coordinates),
// host.resize(width, height), host.place(control, {x, y, width, height})
// (a control's new box; without one it fills the window again),
// host.cell(columns, rows, index) (a grid cell of the window as it is now,
// {x, y, width, height}),
// host.process() ({threads, descriptors, rssKiB, heapInUseKiB, heapHeldKiB} of the host process),
// host.dispid(obj, name) and host.invoke(obj, dispid, "method" | "get" | "put",
// ...args), host.readFile(path) (a file's bytes, one character each; null when it
// cannot be read).
//
// Points of host.mouse and host.wheel are in the page window's coordinates
// and reach whatever window is shown there (a full-screen window over the
// page takes them); host.key goes to the window that has the focus.
//
// The bindings are in three files, listed in host/page_bindings.h.
//
// Threads: the UI thread only; the script runs there and every control call
// is made there.

#include <cstdint>
#include <string>

#include "host/control_loader.h"
#include "host/host_options.h"
#include "host/host_window.h"
#include "host/page_state.h"

struct duk_hthread;

namespace velo::host {

// How long a page's end waits for the snapshots it asked for (see
// PageState::FinishPendingWork): a camera's first picture comes within it.
inline constexpr uint32_t kFinishWorkMs = 5000;
// Past the run's deadline it waits at most this long, well inside the
// grace the watchdog gives before it ends the process.
inline constexpr uint32_t kFinishPastDeadlineMs = 1000;
static_assert(kFinishPastDeadlineMs < kWatchdogGraceSeconds * 1000);

// The wait for a page ending at `now`: kFinishWorkMs, cut short so that it
// ends kFinishPastDeadlineMs after the deadline at the latest.
uint32_t FinishBound(uint32_t deadlineTick, uint32_t now);

class PageHost {
 public:
  // `deadlineTick` is the TickCount at which the run's time is up.
  PageHost(HostWindow& window, ControlLoader& loader, uint32_t deadlineTick);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Runs the script; the answer is the process's exit status (the script's
  // exit code, 0 at its end, kExitScriptError after an error, kExitTimeout).
  // Messages go to stderr.
  int Run(const std::string& fileName, const std::string& source);

 private:
  PageState page_;  // what the bindings (host/page_bindings.h) work on
  duk_hthread* ctx_ = nullptr;
};

}  // namespace velo::host
