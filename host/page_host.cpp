#include "host/page_host.h"

#include <duktape.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/host_options.h"
#include "host/page_bindings.h"
#include "platform/clock.h"
#include "platform/ui/desktop.h"

namespace velo::host {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kFinishStepMs = 20;

}  // namespace

uint32_t FinishBound(uint32_t deadlineTick, uint32_t now) {
  // Signed: the deadline may have passed already.
  const auto untilBackstop = static_cast<int32_t>(deadlineTick + kFinishPastDeadlineMs - now);
  return untilBackstop <= 0 ? 0 : std::min(kFinishWorkMs, static_cast<uint32_t>(untilBackstop));
}

// ---- what the bindings share ----------------------------------------------------

bool PageState::Ending() {
  if (exitRequested || timedOut) {
    pendingError = timedOut ? "time-out" : "exit";
    return true;
  }
  return false;
}

ui::Rect PageState::BoxOf(const EmbeddedControl& control) const {
  return control.box ? *control.box : window.ClientRect();
}

std::optional<size_t> PageState::ControlOf(void* scriptObject) const {
  const auto found = scriptObjects.find(scriptObject);
  if (found == scriptObjects.end()) return std::nullopt;
  return found->second;
}

void PageState::FinishPendingWork(uint32_t boundMs) {
  std::vector<ComPtr<platform::IPendingWork>> workers;
  for (const EmbeddedControl& control : controls) {
    if (auto work = control.dispatch.As<platform::IPendingWork>(platform::kIidPendingWork)) {
      workers.push_back(std::move(work));
    }
  }
  const auto anyPending = [&] {
    return std::any_of(workers.begin(), workers.end(), [](const auto& work) { return work->WorkPending(); });
  };
  const uint32_t start = platform::TickCount();
  // The controls' timers start sessions and the render threads draw while
  // the UI runs; the step keeps the end prompt once the last file is there.
  while (anyPending() && !platform::TickExpired(platform::TickCount(), start, boundMs)) ui::PumpFor(kFinishStepMs);
}

void PageState::ReleaseControls() {
  captions.clear();  // the panels go before the controls under them
  // Last created first, each leaving the window before it is released.
  while (!controls.empty()) {
    EmbeddedControl& control = controls.back();
    if (control.inPlace) control.inPlace->InPlaceDeactivate();
    control.inPlace.Reset();
    control.dispatch.Reset();
    controls.pop_back();
  }
  scriptObjects.clear();
}

PageState& PageOf(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("page"));
  auto* page = static_cast<PageState*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return *page;
}

void AttachPage(duk_context* ctx, PageState& page) {
  duk_push_global_stash(ctx);
  duk_push_pointer(ctx, &page);
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("page"));
  duk_pop(ctx);
  duk_push_object(ctx);
  duk_put_global_string(ctx, "host");
}

void RegisterFunctions(duk_context* ctx, const duk_function_list_entry* functions, bool onHost) {
  if (onHost) {
    duk_get_global_string(ctx, "host");
  } else {
    duk_push_global_object(ctx);
  }
  duk_put_function_list(ctx, -1, functions);
  duk_pop(ctx);
}

std::string SafeString(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  duk_dup(ctx, index);
  const char* text = duk_safe_to_lstring(ctx, -1, &length);
  std::string out(text != nullptr ? text : "", text != nullptr ? length : 0);
  duk_pop(ctx);
  return out;
}

namespace {

void Fatal(void*, const char* message) {
  std::fprintf(stderr, "velo-host: script engine failure: %s\n", message != nullptr ? message : "?");
  std::fflush(stderr);
  std::_Exit(kExitScriptError);
}

// Compiles and runs the source (below its file name on the stack); leaves
// the error (or result) on the stack.
duk_ret_t CompileAndRun(duk_context* ctx, void*) {
  // [source fileName]
  duk_compile(ctx, 0);
  duk_call(ctx, 0);
  return 1;
}

// The message for a thrown value: the stack trace when there is one (the
// page's own line is found in it, so that an error raised in a helper still
// points at the page), else the value as text.
duk_ret_t DescribeError(duk_context* ctx, void*) {
  if (duk_is_error(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "stack");
    if (!duk_is_string(ctx, -1)) {
      duk_pop(ctx);
      duk_dup(ctx, -1);
    }
    duk_to_string(ctx, -1);
  } else {
    duk_dup(ctx, -1);
    duk_to_string(ctx, -1);
  }
  return 1;
}

// The page's line in a stack trace: the first frame "(name:N)" of any of
// the page's files (`names`, the first of them when no frame is).
std::string PageLocation(const std::string& trace, const std::vector<std::string>& names) {
  size_t best = std::string::npos;
  size_t bestEnd = 0;
  for (const std::string& name : names) {
    const std::string marker = "(" + name + ":";
    const size_t at = trace.find(marker);
    if (at == std::string::npos || at >= best) continue;
    size_t end = at + marker.size();
    while (end < trace.size() && trace[end] >= '0' && trace[end] <= '9') ++end;
    best = at;
    bestEnd = end;
  }
  if (best == std::string::npos) return names.empty() ? std::string() : names.front();
  return trace.substr(best + 1, bestEnd - best - 1);
}

}  // namespace

// ---- running a page -------------------------------------------------------------

PageHost::PageHost(HostWindow& window, ControlLoader& loader, uint32_t deadlineTick)
    : page_(window, loader, deadlineTick) {
  // Controls placed in boxes of their own stay where the page put them.
  page_.window.SetResizeHandler([this](int width, int height) {
    for (auto& control : page_.controls) {
      if (control.inPlace && !control.box) control.inPlace->SetObjectRects({0, 0, width, height});
    }
  });
}

PageHost::~PageHost() {
  page_.window.SetResizeHandler({});
  page_.window.SetKeyFilter({});
  if (ctx_ != nullptr) duk_destroy_heap(ctx_);
  ctx_ = nullptr;
  page_.ReleaseControls();
}

bool PageHost::StartEngine() {
  ctx_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, &Fatal);
  if (ctx_ == nullptr) {
    std::fprintf(stderr, "velo-host: cannot start the script engine\n");
    return false;
  }
  AttachPage(ctx_, page_);
  InstallControlBridge(ctx_);
  InstallPageGlobals(ctx_);
  InstallViewerBindings(ctx_);
  InstallTestHooks(ctx_);

  const std::string_view prelude = PagePrelude();
  duk_push_lstring(ctx_, prelude.data(), prelude.size());
  duk_push_string(ctx_, "prelude");
  if (duk_safe_call(ctx_, CompileAndRun, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
    std::fprintf(stderr, "velo-host: the prelude failed: %s\n", duk_safe_to_string(ctx_, -1));
    duk_pop(ctx_);
    return false;
  }
  duk_pop(ctx_);
  return true;
}

bool PageHost::RunCode(const std::string& name, std::string_view source) {
  if (std::find(codeNames_.begin(), codeNames_.end(), name) == codeNames_.end()) codeNames_.push_back(name);
  duk_push_lstring(ctx_, source.data(), source.size());
  duk_push_lstring(ctx_, name.data(), name.size());
  const bool ran = duk_safe_call(ctx_, CompileAndRun, nullptr, 2, 1) == DUK_EXEC_SUCCESS;
  if (!ran) NoteFailure();
  duk_pop(ctx_);
  return ran;
}

void PageHost::NoteFailure() {
  if (page_.exitRequested || page_.timedOut) return;
  duk_safe_call(ctx_, DescribeError, nullptr, 1, 1);
  const char* text = duk_get_string(ctx_, -1);
  const std::string trace = text != nullptr ? text : "unknown error";
  failure_ = Failure{PageLocation(trace, codeNames_), trace};
  // DescribeError's answer stays in place of the error, for the caller to pop.
}

int PageHost::Outcome(const std::string& fileName) {
  // However the page ended, the snapshots it asked for are written first.
  page_.FinishPendingWork(FinishBound(page_.deadlineTick, platform::TickCount()));
  if (page_.timedOut) {
    std::fprintf(stderr, "velo-host: time-out: %s was still running when --timeout ran out\n", fileName.c_str());
    return kExitTimeout;
  }
  if (page_.exitRequested) return page_.exitCode;
  if (failure_) {
    std::fprintf(stderr, "velo-host: script error at %s: %s\n", failure_->location.c_str(), failure_->text.c_str());
    return kExitScriptError;
  }
  return kExitOk;
}

int PageHost::Run(const std::string& fileName, const std::string& source) {
  if (!StartEngine()) return kExitScriptError;
  RunCode(fileName, source);
  return Outcome(fileName);
}

}  // namespace velo::host
