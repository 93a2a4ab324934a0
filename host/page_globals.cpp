// The page's own globals: print, exit, sleep (the UI keeps running while the
// page waits), the prelude's helpers, and the page window's layout
// (host.resize, host.cell).

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/control_box.h"
#include "host/host_options.h"
#include "host/page_bindings.h"
#include "platform/clock.h"
#include "platform/ui/desktop.h"

namespace velo::host {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kPumpSliceMs = 20;

// Helpers every page gets. A failed check names itself and the line of the
// page that made it (the stack trace carries both). waitFor polls a
// condition while the UI runs, up to a bound, and answers whether it came
// to hold: a page waits for a picture or an answer instead of a fixed time.
constexpr char kPrelude[] = R"JS(
function assert(condition, what) {
  if (!condition) throw new Error('assertion failed: ' + (what === undefined ? '(unnamed)' : what));
}
function assertEqual(actual, expected, what) {
  if (actual !== expected) {
    throw new Error('assertion failed: ' + (what === undefined ? '(unnamed)' : what) +
                    ': got ' + JSON.stringify(actual) + ', expected ' + JSON.stringify(expected));
  }
}
function waitFor(condition, timeoutMs, pollMs) {
  if (typeof condition !== 'function' || typeof timeoutMs !== 'number') {
    throw new Error('waitFor needs a condition function and a bound in ms');
  }
  var poll = pollMs === undefined ? 50 : pollMs;
  var end = Date.now() + timeoutMs;
  for (;;) {
    if (condition()) return true;
    if (Date.now() >= end) return false;
    sleep(Math.max(1, Math.min(poll, end - Date.now())));
  }
}
)JS";

// print(...): the arguments as text, separated by spaces, one line on stdout.
int Print(duk_context* ctx, PageState&) {
  const duk_idx_t count = duk_get_top(ctx);
  for (duk_idx_t i = 0; i < count; ++i) {
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(ctx, i, &length);
    if (i > 0) std::fputc(' ', stdout);
    std::fwrite(text, 1, length, stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return 0;
}

// exit(code): ends the page with `code`; the first exit (or the time-out)
// decides.
int Exit(duk_context* ctx, PageState& page) {
  if (!page.exitRequested && !page.timedOut) {
    page.exitRequested = true;
    // A process reports 8 bits of status: a code outside them must not
    // wrap into another (256 would read as success), so it becomes 255.
    const int code = duk_is_number(ctx, 0) ? duk_get_int(ctx, 0) : 0;
    page.exitCode = code >= 0 && code <= 255 ? code : 255;
  }
  page.Ending();
  return kThrow;
}

// sleep(ms): pumps the UI for `ms`, or until the run must end.
int Sleep(duk_context* ctx, PageState& page) {
  const double requested = duk_is_number(ctx, 0) ? duk_get_number(ctx, 0) : 0;
  const uint32_t ms = requested > 0 ? static_cast<uint32_t>(std::min(requested, 4.0e9)) : 0;
  return PumpPage(page, ms);
}

// host.resize(width, height): the page window's new size; the controls
// follow it through SetObjectRects.
int Resize(duk_context* ctx, PageState& page) {
  const int width = duk_get_int(ctx, 0);
  const int height = duk_get_int(ctx, 1);
  if (width < 1 || height < 1 || width > kMaxWindowSide || height > kMaxWindowSide) {
    page.pendingError = "host.resize needs a width and a height of 1.." + std::to_string(kMaxWindowSide);
    return kThrow;
  }
  const ui::Rect at = page.window.WindowRect();
  page.window.Move({at.left, at.top, at.left + width, at.top + height});
  return 0;
}

// host.cell(columns, rows, index): cell `index` (row by row) of a grid over
// the page window as it is now, as {x, y, width, height}; null for an index
// outside the grid. A wall page re-places its controls with it when the
// window changes size.
int Cell(duk_context* ctx, PageState& page) {
  const int columns = duk_get_int(ctx, 0);
  const int rows = duk_get_int(ctx, 1);
  const ui::Rect client = page.window.ClientRect();
  const bool fits = columns >= 1 && rows >= 1 && columns <= kMaxWallCameras && rows <= kMaxWallCameras;
  const ui::Rect r = fits ? GridCell(client.Width(), client.Height(), columns, rows, duk_get_int(ctx, 2)) : ui::Rect{};
  if (r.Empty()) {
    duk_push_null(ctx);
    return 1;
  }
  duk_push_object(ctx);
  const std::pair<const char*, int> fields[] = {{"x", r.left}, {"y", r.top}, {"width", r.Width()}, {"height", r.Height()}};
  for (const auto& [name, value] : fields) {
    duk_push_int(ctx, value);
    duk_put_prop_string(ctx, -2, name);
  }
  return 1;
}

}  // namespace

int PumpPage(PageState& page, uint32_t ms) {
  const uint32_t start = platform::TickCount();
  do {
    if (page.window.Closed()) {
      // Closing the page's window ends the page normally.
      std::fprintf(stderr, "velo-host: the window was closed\n");
      page.exitRequested = true;
      page.exitCode = kExitOk;
      page.Ending();
      return kThrow;
    }
    const uint32_t now = platform::TickCount();
    const uint32_t left = platform::TickDiff(page.deadlineTick, now);
    if (left == 0 || left > kMaxTimeoutSeconds * 1000u) {
      page.timedOut = true;
      page.Ending();
      return kThrow;
    }
    const uint32_t elapsed = platform::TickDiff(now, start);
    if (elapsed >= ms && ms > 0) break;
    ui::PumpFor(std::min({kPumpSliceMs, left, ms == 0 ? 1u : ms - elapsed}));
  } while (ms > 0);
  return 0;
}

std::string_view PagePrelude() { return {kPrelude, sizeof kPrelude - 1}; }

void InstallPageGlobals(duk_context* ctx) {
  static const duk_function_list_entry kGlobals[] = {
      {"print", Binding<Print, WhenEnding::kAnswers>, DUK_VARARGS},
      {"exit", Binding<Exit, WhenEnding::kAnswers>, 1},
      {"sleep", Binding<Sleep>, 1},
      {nullptr, nullptr, 0},
  };
  static const duk_function_list_entry kHostFunctions[] = {
      {"resize", Binding<Resize>, 2},
      {"cell", Binding<Cell, WhenEnding::kAnswers>, 3},
      {nullptr, nullptr, 0},
  };
  RegisterFunctions(ctx, kGlobals, false);
  RegisterFunctions(ctx, kHostFunctions, true);
}

}  // namespace velo::host
