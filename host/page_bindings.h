#pragma once
// The functions a page calls, in four lists, each in its own file:
//
//   page_control_bridge.cpp  ActiveXObject and the control objects (members
//                            by name through the dispatch interface),
//                            host.place, host.invoke, host.dispid
//   page_globals.cpp         print, exit, sleep, the prelude (assert,
//                            assertEqual, waitFor), host.resize, host.cell
//   page_viewer.cpp          the window as a viewer's: its title, caption
//                            panels over controls, full screen, keys
//   page_test_hooks.cpp      what a test drives and reads that a camera's
//                            page never would: input, screenshots, pixels,
//                            the cursor, menus, message boxes, the process,
//                            files
//   page_dom.cpp             what an HTML page finds of a browser: window,
//                            document.getElementById, alert and the timers
//                            (installed for HTML pages only)
//
// Duktape reports errors by longjmp, which must not cross a C++ frame that
// still has something to destroy. So each binding's C++ work is a worker
// (objects with destructors live there) that answers a code, and the one
// wrapper below, with nothing left to destroy, is the only frame the engine
// unwinds from.
//
// Threads: the UI thread only.

#include <duktape.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/page_state.h"

namespace velo::host {

// What a worker answers: how many results it pushed (0 or 1), or one of these.
inline constexpr int kThrow = -1;       // throw PageState::pendingError into the page
inline constexpr int kReadTarget = -2;  // a proxy trap defers: answer target[key] (arguments 0 and 1)

using BindingWorker = int (*)(duk_context* ctx, PageState& page);

// Whether a binding still runs once the page is ending. Those that act
// throw; those that only read or print still answer, so that a page's
// `finally` can report what it saw.
enum class WhenEnding { kThrows, kAnswers };

// AttachPage makes `page` the one the engine's bindings work on and gives
// the engine an empty global `host` object for the lists to fill; PageOf
// answers it inside a binding.
void AttachPage(duk_context* ctx, PageState& page);
PageState& PageOf(duk_context* ctx);

// Puts `functions` (ended by a null entry) on the global object, or on the
// global `host` object when `onHost`.
void RegisterFunctions(duk_context* ctx, const duk_function_list_entry* functions, bool onHost);

// The engine's entry for a worker.
template <BindingWorker work, WhenEnding whenEnding = WhenEnding::kThrows>
duk_ret_t Binding(duk_context* ctx) {
  PageState& page = PageOf(ctx);
  int result = kThrow;
  if (whenEnding == WhenEnding::kAnswers || !page.Ending()) result = work(ctx, page);
  if (result == kThrow) return duk_error(ctx, DUK_ERR_ERROR, "%s", page.pendingError.c_str());
  if (result == kReadTarget) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return 1;
  }
  return result;
}

// The four lists; each installs its functions (and whatever it keeps in
// the engine's stash) into a fresh engine.
void InstallControlBridge(duk_context* ctx);
void InstallPageGlobals(duk_context* ctx);
void InstallViewerBindings(duk_context* ctx);
void InstallTestHooks(duk_context* ctx);
// `elementIds`: the ids of the page's elements that are not controls. False
// (and a message on stderr) when it could not be built.
bool InstallDom(duk_context* ctx, const std::vector<std::string>& elementIds);
// Runs the callback of timer `id` (one the page's queue gave out as due);
// an error it throws is left on the stack, as duk_pcall leaves it.
duk_int_t RunPageTimer(duk_context* ctx, uint32_t id, bool repeating);
// Makes `control` (a control's script object, on top of the stack) known to
// document.getElementById by `id`; pops it.
void NameControl(duk_context* ctx, const std::string& id);

// Runs the UI for `ms` (0: once), or until the run must end (exit, time-out,
// the window closed): kThrow then, with pendingError set; else 0.
int PumpPage(PageState& page, uint32_t ms);

// Script that runs before every page: helpers the page may call.
std::string_view PagePrelude();

// The control the first argument stands for; nothing, with pendingError
// set for `what`, when it is not one.
std::optional<size_t> ControlArgument(duk_context* ctx, PageState& page, const char* what);

// The string value of the argument at `index`, converted without throwing.
std::string SafeString(duk_context* ctx, duk_idx_t index);

}  // namespace velo::host
