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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/control_loader.h"
#include "host/host_options.h"
#include "host/host_window.h"
#include "host/page_state.h"

struct duk_hthread;

namespace velo::host {

struct HtmlPage;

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
  // Runs an HTML camera page (host/html_page.h): its <object> controls are
  // created and their <param>s applied, its scripts run in document order
  // (those with src= read from files beside `fileName`), then its onload
  // handler; it then stays shown, its timers running, until it exits, the
  // window is closed or the time is up. Same exit status as Run.
  int RunHtml(const std::string& fileName, const std::string& source);

 private:
  // Why the page failed: where ("file:line") and what (for what the page's
  // code threw, its stack trace).
  struct Failure {
    std::string location;
    std::string text;
  };

  // Creates the engine with every page's bindings and the prelude; false
  // (said on stderr) when it cannot.
  bool StartEngine();
  // Runs `source` under `name` (its file, for the page's lines in errors);
  // false when it threw (failure_ then says what, unless the run is ending).
  bool RunCode(const std::string& name, std::string_view source);
  // Keeps the error on top of the stack as failure_, located in the first
  // of the page's files its trace passes through (replacing it there by its
  // description).
  void NoteFailure();
  // The exit status once the page's code has run, said on stderr when it
  // is not a clean end.
  int Outcome(const std::string& fileName);

  // The steps of RunHtml (host/page_html.cpp).
  bool CreateHtmlControls(const std::string& fileName, const HtmlPage& html);
  bool RunHtmlScripts(const std::string& fileName, const HtmlPage& html);
  bool RunOnload(const std::string& fileName, const HtmlPage& html);
  void RunTimers();

  PageState page_;  // what the bindings (host/page_bindings.h) work on
  duk_hthread* ctx_ = nullptr;
  std::optional<Failure> failure_;
  std::vector<std::string> codeNames_;  // the names the page's code ran under, in the order first run
};

}  // namespace velo::host
