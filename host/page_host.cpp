#include "host/page_host.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "host/control_box.h"
#include "host/host_options.h"
#include "host/hresult_text.h"
#include "host/process_stats.h"
#include "platform/clock.h"
#include "platform/ui/image.h"
#include "platform/message_box.h"
#include "platform/ui/cursor.h"
#include "platform/ui/desktop.h"
#include "platform/ui/menu.h"
#include "platform/ui/modal.h"

// Duktape reports errors by longjmp. Every binding below therefore does its
// C++ work (objects with destructors) in a member of Bindings that returns a
// code, and only the thin C callback, with nothing left to destroy, throws.

namespace velo::host {

using platform::HResult;
using platform::InvokeKind;
using platform::Variant;
namespace ui = platform::ui;

namespace {

// What a binding's worker answers: a count of pushed results, or one of these.
constexpr int kThrow = -1;          // throw pendingError_
constexpr int kFallThrough = -2;    // the proxy defers to its plain target

constexpr uint32_t kPumpSliceMs = 20;

// Assertion helpers every page gets, so that a failed check names itself and
// the line of the page that made it (the stack trace carries both).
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
)JS";

std::string DescribeFailure(HResult hr) {
  const char* what = "failed";
  switch (hr) {
    case platform::kDispEMemberNotFound: what = "member not found"; break;
    case platform::kDispETypeMismatch: what = "type mismatch"; break;
    case platform::kDispEBadParamCount: what = "wrong number of arguments"; break;
    case platform::kDispEUnknownName: what = "unknown name"; break;
    case platform::kENotImpl: what = "not implemented"; break;
    case platform::kEInvalidArg: what = "invalid argument"; break;
    case platform::kEOutOfMemory: what = "out of memory"; break;
    default: break;
  }
  return std::string(what) + " (" + HResultText(hr) + ")";
}

const char* KindName(InvokeKind kind) {
  switch (kind) {
    case InvokeKind::kPropertyGet: return "get";
    case InvokeKind::kPropertyPut: return "put";
    case InvokeKind::kMethod: break;
  }
  return "call";
}

void PushVariant(duk_context* ctx, const Variant& v) {
  switch (v.type) {
    case Variant::Type::kEmpty: duk_push_undefined(ctx); break;
    case Variant::Type::kInt: duk_push_int(ctx, v.i); break;
    case Variant::Type::kBool: duk_push_boolean(ctx, v.b ? 1 : 0); break;
    case Variant::Type::kDouble: duk_push_number(ctx, v.d); break;
    case Variant::Type::kString: duk_push_lstring(ctx, v.s.data(), v.s.size()); break;
    case Variant::Type::kStringRef:
      if (v.ref != nullptr) {
        duk_push_lstring(ctx, v.ref->data(), v.ref->size());
      } else {
        duk_push_undefined(ctx);
      }
      break;
  }
}

std::string SafeString(duk_context* ctx, duk_idx_t index) {
  duk_size_t length = 0;
  duk_dup(ctx, index);
  const char* text = duk_safe_to_lstring(ctx, -1, &length);
  std::string out(text != nullptr ? text : "", text != nullptr ? length : 0);
  duk_pop(ctx);
  return out;
}

// Stores the string on top of the stack as `value` of the object below it;
// run through duk_safe_call so that a setter or a frozen object cannot unwind
// through C++ frames.
duk_ret_t PutValueProperty(duk_context* ctx, void*) {
  duk_put_prop_string(ctx, -2, "value");
  return 0;
}

// Reads x, y, width and height of the object on top of the stack into the
// BoxRequest `udata` points at; run through duk_safe_call, since a getter or
// valueOf of the page's object may throw.
duk_ret_t ReadBoxProperties(duk_context* ctx, void* udata) {
  auto* request = static_cast<BoxRequest*>(udata);
  double* const fields[] = {&request->x, &request->y, &request->width, &request->height};
  const char* const names[] = {"x", "y", "width", "height"};
  for (size_t i = 0; i < 4; ++i) {
    duk_get_prop_string(ctx, -1, names[i]);
    // A missing member reads as NaN, which the box check refuses.
    *fields[i] = duk_is_undefined(ctx, -1) ? NAN : duk_to_number(ctx, -1);
    duk_pop(ctx);
  }
  return 0;
}

}  // namespace

// ---- bindings ---------------------------------------------------------------

struct PageHost::Bindings {
  static PageHost& Self(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("host"));
    auto* self = static_cast<PageHost*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return *self;
  }

  // Throws the pending error. Nothing with a destructor lives in this frame.
  static duk_ret_t Throw(duk_context* ctx, PageHost& self) {
    return duk_error(ctx, DUK_ERR_ERROR, "%s", self.pendingError_.c_str());
  }

  static duk_ret_t Finish(duk_context* ctx, PageHost& self, int result) {
    if (result == kThrow) return Throw(ctx, self);
    return result;
  }

  // Whether the run must end now (exit called, time up, window closed): then
  // every binding throws, so that even a script that catches keeps ending.
  static bool Ending(PageHost& self) {
    if (self.exitRequested_ || self.timedOut_) {
      self.pendingError_ = self.timedOut_ ? "time-out" : "exit";
      return true;
    }
    return false;
  }

  // ---- conversions and the dispatch call ----

  // Calls `dispid` with the arguments from `first` to the top of the stack
  // and pushes the result.
  static int InvokeWorker(duk_context* ctx, PageHost& self, size_t control, int32_t dispid, InvokeKind kind,
                          duk_idx_t first) {
    if (control >= self.controls_.size()) {
      self.pendingError_ = "not a control of this page";
      return kThrow;
    }
    EmbeddedControl& target = self.controls_[control];
    const duk_idx_t top = duk_get_top(ctx);
    const size_t count = top > first ? static_cast<size_t>(top - first) : 0;
    std::vector<Variant> args(count);
    std::deque<std::string> outs;  // stable addresses for the callee to write through
    std::vector<std::pair<duk_idx_t, std::string*>> outArgs;
    for (size_t i = 0; i < count; ++i) {
      const auto index = static_cast<duk_idx_t>(first + static_cast<duk_idx_t>(i));
      Variant& v = args[i];
      switch (duk_get_type(ctx, index)) {
        case DUK_TYPE_UNDEFINED:
        case DUK_TYPE_NULL: break;
        case DUK_TYPE_BOOLEAN: v = Variant::Bool(duk_get_boolean(ctx, index) != 0); break;
        case DUK_TYPE_NUMBER: {
          const double d = duk_get_number(ctx, index);
          if (std::trunc(d) == d && d >= -2147483648.0 && d <= 2147483647.0) {
            v = Variant::Int(static_cast<int32_t>(d));
          } else {
            v = Variant::Double(d);
          }
          break;
        }
        case DUK_TYPE_STRING: {
          duk_size_t length = 0;
          const char* text = duk_get_lstring(ctx, index, &length);
          v = Variant::String(std::string(text, length));
          break;
        }
        case DUK_TYPE_OBJECT:
          if (!duk_is_function(ctx, index) && self.scriptObjects_.count(duk_get_heapptr(ctx, index)) == 0) {
            std::string* out = &outs.emplace_back();
            v = Variant::StringRef(out);
            outArgs.emplace_back(index, out);
            break;
          }
          v = Variant::String(SafeString(ctx, index));
          break;
        default: v = Variant::String(SafeString(ctx, index)); break;
      }
    }
    Variant result;
    const HResult hr = target.dispatch->Invoke(dispid, kind, args, &result);
    if (platform::Failed(hr)) {
      platform::MemberInfo info;
      const bool named = platform::Succeeded(target.dispatch->GetMemberInfo(dispid, &info));
      self.pendingError_ = std::string(KindName(kind)) + " " +
                           (named ? info.name : "DISPID " + std::to_string(dispid)) + ": " + DescribeFailure(hr);
      return kThrow;
    }
    for (const auto& [index, out] : outArgs) {
      duk_dup(ctx, index);
      duk_push_lstring(ctx, out->data(), out->size());
      if (duk_safe_call(ctx, PutValueProperty, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
        self.pendingError_ = "cannot store the out parameter's value: " + SafeString(ctx, -1);
        duk_pop(ctx);
        return kThrow;
      }
      duk_pop(ctx);
    }
    PushVariant(ctx, result);
    return 1;
  }

  // A method reached by name: the function carries its control and DISPID.
  static duk_ret_t CallMember(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("control"));
    const auto control = static_cast<size_t>(duk_get_uint(ctx, -1));
    duk_get_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("dispid"));
    const int32_t dispid = duk_get_int(ctx, -1);
    duk_pop_3(ctx);
    return Finish(ctx, self, InvokeWorker(ctx, self, control, dispid, InvokeKind::kMethod, 0));
  }

  static size_t TargetControl(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, DUK_HIDDEN_SYMBOL("control"));
    const auto control = static_cast<size_t>(duk_get_uint(ctx, -1));
    duk_pop(ctx);
    return control;
  }

  // The member `name` names, or false (plain property of the target then).
  static bool FindMember(PageHost& self, size_t control, const char* name, platform::MemberInfo* info) {
    if (control >= self.controls_.size() || name == nullptr) return false;
    auto& dispatch = self.controls_[control].dispatch;
    int32_t dispid = 0;
    return platform::Succeeded(dispatch->GetIDsOfNames(name, &dispid)) &&
           platform::Succeeded(dispatch->GetMemberInfo(dispid, info));
  }

  // Proxy trap get(target, key, receiver).
  static int GetWorker(duk_context* ctx, PageHost& self) {
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return kFallThrough;
    const size_t control = TargetControl(ctx);
    platform::MemberInfo info;
    if (!FindMember(self, control, duk_get_string(ctx, 1), &info)) return kFallThrough;
    if (info.kind == platform::MemberKind::kProperty) {
      duk_set_top(ctx, 0);
      return InvokeWorker(ctx, self, control, info.dispid, InvokeKind::kPropertyGet, 0);
    }
    duk_push_c_function(ctx, CallMember, DUK_VARARGS);
    duk_push_uint(ctx, static_cast<duk_uint_t>(control));
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("control"));
    duk_push_int(ctx, info.dispid);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("dispid"));
    return 1;
  }

  static duk_ret_t ProxyGet(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    const int result = GetWorker(ctx, self);
    if (result != kFallThrough) return Finish(ctx, self, result);
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return 1;
  }

  // Proxy trap set(target, key, value, receiver): properties are put through
  // the dispatch interface; anything else is refused, as a control refuses an
  // unknown member (a misspelt property must not pass silently).
  static int SetWorker(duk_context* ctx, PageHost& self) {
    const size_t control = TargetControl(ctx);
    platform::MemberInfo info;
    const std::string name = SafeString(ctx, 1);
    if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1) || !FindMember(self, control, name.c_str(), &info)) {
      self.pendingError_ = "Object doesn't support this property or method: " + name;
      return kThrow;
    }
    if (info.kind != platform::MemberKind::kProperty) {
      self.pendingError_ = info.name + " is a method and cannot be assigned";
      return kThrow;
    }
    duk_set_top(ctx, 3);
    duk_remove(ctx, 0);
    duk_remove(ctx, 0);  // [value]
    if (InvokeWorker(ctx, self, control, info.dispid, InvokeKind::kPropertyPut, 0) == kThrow) return kThrow;
    duk_push_true(ctx);
    return 1;
  }

  static duk_ret_t ProxySet(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, SetWorker(ctx, self));
  }

  // ---- ActiveXObject and the controls' boxes ----

  // The box argument at `index`: nothing (undefined or null: fill the
  // window) or {x, y, width, height}. False with pendingError_ set when it
  // is something else.
  static bool BoxArgument(duk_context* ctx, PageHost& self, duk_idx_t index, const char* what,
                          std::optional<ui::Rect>* box) {
    box->reset();
    if (duk_is_null_or_undefined(ctx, index)) return true;
    if (!duk_is_object(ctx, index) || duk_is_function(ctx, index)) {
      self.pendingError_ = std::string(what) + ": the box must be an object {x, y, width, height}";
      return false;
    }
    BoxRequest request;
    duk_dup(ctx, index);
    if (duk_safe_call(ctx, ReadBoxProperties, &request, 1, 1) != DUK_EXEC_SUCCESS) {
      self.pendingError_ = std::string(what) + ": cannot read the box: " + SafeString(ctx, -1);
      duk_pop(ctx);
      return false;
    }
    duk_pop(ctx);
    std::string error;
    *box = ControlBox(request, &error);
    if (!*box) {
      self.pendingError_ = std::string(what) + ": " + error;
      return false;
    }
    return true;
  }

  static int CreateWorker(duk_context* ctx, PageHost& self) {
    if (!duk_is_string(ctx, 0)) {
      self.pendingError_ = "ActiveXObject needs a ProgID string";
      return kThrow;
    }
    const std::string progId = duk_get_string(ctx, 0);
    EmbeddedControl control;
    control.progId = progId;
    if (!BoxArgument(ctx, self, 1, "ActiveXObject", &control.box)) return kThrow;
    control.dispatch = self.loader_.Create(progId, &self.pendingError_);
    if (!control.dispatch) return kThrow;
    HResult hr = platform::kSOk;
    control.inPlace = control.dispatch.As<platform::IInPlaceObject>(platform::kIidInPlaceObject, &hr);
    if (control.inPlace) {
      hr = control.inPlace->InPlaceActivate(&self.window_, self.BoxOf(control));
      if (platform::Failed(hr)) {
        self.pendingError_ = "ActiveXObject: \"" + progId + "\" could not be activated in the page (" +
                             HResultText(hr) + ")";
        return kThrow;
      }
    }
    const size_t index = self.controls_.size();
    self.controls_.push_back(std::move(control));

    duk_push_object(ctx);  // the target: holds the control's index
    duk_push_uint(ctx, static_cast<duk_uint_t>(index));
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("control"));
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("handler"));
    duk_remove(ctx, -2);
    duk_push_proxy(ctx, 0);
    // The script object stays reachable from the stash for the page's life,
    // so that its heap address keeps naming this control.
    self.scriptObjects_[duk_get_heapptr(ctx, -1)] = index;
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("controls"));
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index));
    duk_pop_2(ctx);
    return 1;
  }

  static duk_ret_t ActiveXObject(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, CreateWorker(ctx, self));
  }

  // host.place(control, box): moves a control to a new box (its layout step
  // follows), or back to filling the window when the box is left out.
  static int PlaceWorker(duk_context* ctx, PageHost& self) {
    const auto found = duk_is_object(ctx, 0) ? self.scriptObjects_.find(duk_get_heapptr(ctx, 0))
                                             : self.scriptObjects_.end();
    if (found == self.scriptObjects_.end()) {
      self.pendingError_ = "host.place: the first argument is not a control";
      return kThrow;
    }
    std::optional<ui::Rect> box;
    if (!BoxArgument(ctx, self, 1, "host.place", &box)) return kThrow;
    EmbeddedControl& control = self.controls_[found->second];
    control.box = box;
    if (control.inPlace) control.inPlace->SetObjectRects(self.BoxOf(control));
    return 0;
  }

  static duk_ret_t Place(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, PlaceWorker(ctx, self));
  }

  // ---- globals ----

  static duk_ret_t Print(duk_context* ctx) {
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

  static duk_ret_t Exit(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (!self.exitRequested_ && !self.timedOut_) {
      self.exitRequested_ = true;
      // A process reports 8 bits of status: a code outside them must not
      // wrap into another (256 would read as success), so it becomes 255.
      const int code = duk_is_number(ctx, 0) ? duk_get_int(ctx, 0) : 0;
      self.exitCode_ = code >= 0 && code <= 255 ? code : 255;
    }
    Ending(self);
    return Throw(ctx, self);
  }

  // Pumps the UI for `ms`, or until the run must end.
  static int SleepWorker(duk_context* ctx, PageHost& self) {
    const double requested = duk_is_number(ctx, 0) ? duk_get_number(ctx, 0) : 0;
    const uint32_t ms = requested > 0 ? static_cast<uint32_t>(std::min(requested, 4.0e9)) : 0;
    const uint32_t start = platform::TickCount();
    do {
      if (self.window_.Closed()) {
        // Closing the page's window ends the page normally.
        std::fprintf(stderr, "velo-host: the window was closed\n");
        self.exitRequested_ = true;
        self.exitCode_ = kExitOk;
        Ending(self);
        return kThrow;
      }
      const uint32_t now = platform::TickCount();
      const uint32_t left = platform::TickDiff(self.deadlineTick_, now);
      if (left == 0 || left > kMaxTimeoutSeconds * 1000u) {
        self.timedOut_ = true;
        Ending(self);
        return kThrow;
      }
      const uint32_t elapsed = platform::TickDiff(now, start);
      if (elapsed >= ms && ms > 0) break;
      ui::PumpFor(std::min({kPumpSliceMs, left, ms == 0 ? 1u : ms - elapsed}));
    } while (ms > 0);
    return 0;
  }

  static duk_ret_t Sleep(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, SleepWorker(ctx, self));
  }

  static int ScreenshotWorker(duk_context* ctx, PageHost& self) {
    if (!duk_is_string(ctx, 0)) {
      self.pendingError_ = "host.screenshot needs a file path";
      return kThrow;
    }
    const std::string path = duk_get_string(ctx, 0);
    const std::string what = duk_is_string(ctx, 1) ? duk_get_string(ctx, 1) : "";
    if (!what.empty() && what != "window" && what != "desktop") {
      self.pendingError_ = "host.screenshot: the second argument is \"window\" or \"desktop\"";
      return kThrow;
    }
    ui::PumpOnce();  // paints that are due show in the picture
    const ui::Surface pixels = what == "desktop" ? ui::CaptureDesktop() : self.window_.Capture();
    if (!platform::SaveImage(path, pixels)) {
      self.pendingError_ = "host.screenshot: cannot write " + path + " (a .png or .bmp file in a writable folder)";
      return kThrow;
    }
    duk_push_true(ctx);
    return 1;
  }

  static duk_ret_t Screenshot(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, ScreenshotWorker(ctx, self));
  }

  // A trailing "dialog" queues the input for the next modal dialog (which
  // the script opens afterwards and is blocked in) instead of sending it now.
  static bool ForDialog(duk_context* ctx, duk_idx_t index) {
    return duk_is_string(ctx, index) && std::string(duk_get_string(ctx, index)) == "dialog";
  }

  static int MouseWorker(duk_context* ctx, PageHost& self) {
    const std::string kind = duk_is_string(ctx, 0) ? duk_get_string(ctx, 0) : "";
    ui::MouseAction action;
    if (kind == "down") {
      action = ui::MouseAction::kDown;
    } else if (kind == "up") {
      action = ui::MouseAction::kUp;
    } else if (kind == "move") {
      action = ui::MouseAction::kMove;
    } else if (kind == "dblclick") {
      action = ui::MouseAction::kDoubleClick;
    } else if (kind == "rdown") {
      action = ui::MouseAction::kRightDown;
    } else if (kind == "rup") {
      action = ui::MouseAction::kRightUp;
    } else {
      self.pendingError_ = "host.mouse: kind must be \"down\", \"up\", \"move\", \"dblclick\", \"rdown\" or \"rup\"";
      return kThrow;
    }
    ui::Point point{duk_get_int(ctx, 1), duk_get_int(ctx, 2)};
    const uint32_t buttons = static_cast<uint32_t>(duk_get_uint(ctx, 3));
    if (ForDialog(ctx, 4)) {
      ui::QueueModalInput({ui::ModalInput::Kind::kMouse, 0, action, point, buttons});
      return 0;
    }
    ui::Window& target = TopLevelUnder(self, point);
    ui::InjectMouse(target, action, point, buttons);
    return 0;
  }

  // The window a user's pointer would reach at a point of the page's window:
  // another top-level window over it (the full-screen window) takes it, the
  // point moved into that window's coordinates by the injection.
  static ui::Window& TopLevelUnder(PageHost& self, ui::Point& point) {
    ui::Window* top = ui::TopLevelAt(self.window_.ClientToScreen(point));
    if (top == nullptr || top == &self.window_) return self.window_;
    point = top->ScreenToClient(self.window_.ClientToScreen(point));
    return *top;
  }

  static duk_ret_t Mouse(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, MouseWorker(ctx, self));
  }

  static duk_ret_t Wheel(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    ui::Point point{duk_get_int(ctx, 1), duk_get_int(ctx, 2)};
    ui::Window& target = TopLevelUnder(self, point);
    ui::InjectWheel(target, duk_get_int(ctx, 0), point);
    return 0;
  }

  static duk_ret_t Key(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    const uint32_t key = static_cast<uint32_t>(duk_get_uint(ctx, 0));
    if (ForDialog(ctx, 1)) {
      ui::QueueModalInput({ui::ModalInput::Kind::kKey, key, ui::MouseAction::kMove, {}, 0});
      return 0;
    }
    // Keys go where the focus is, as a keyboard's do: a window of the page
    // or one the control opened over it.
    ui::Window* focus = ui::Window::Focus();
    ui::InjectKey(focus != nullptr ? *focus->TopLevel() : self.window_, key);
    return 0;
  }

  static int MessagesWorker(duk_context* ctx) {
    std::string text;
    for (const auto& box : platform::RecordedMessageBoxes()) {
      if (!text.empty()) text += '\n';
      text += box.caption + ": " + box.text;
    }
    duk_push_lstring(ctx, text.data(), text.size());
    return 1;
  }

  static duk_ret_t Messages(duk_context* ctx) { return MessagesWorker(ctx); }

  // host.pixel(x, y): the colour shown at a point of the page's window as
  // 0xRRGGBB, -1 outside it; paints that are due are done first.
  static duk_ret_t Pixel(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    ui::PumpOnce();
    const ui::Surface pixels = self.window_.Capture();
    const int x = duk_get_int(ctx, 0);
    const int y = duk_get_int(ctx, 1);
    if (x < 0 || y < 0 || x >= pixels.Width() || y >= pixels.Height()) {
      duk_push_int(ctx, -1);
      return 1;
    }
    const ui::Colour c = pixels.Pixel(x, y);  // 0x00BBGGRR
    duk_push_int(ctx, static_cast<duk_int_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)));
    return 1;
  }

  // host.cursor(): the system cursor shown now, by name ("arrow", "cross",
  // "hand", "sizeall", "sizenesw", "sizens", "sizenwse", "sizewe"), or
  // "none" while it is hidden; the window's timer applies a new one within a
  // service tick.
  static duk_ret_t CurrentCursorName(duk_context* ctx) {
    static const char* const kNames[] = {"arrow",    "cross",  "hand",     "sizeall",
                                         "sizenesw", "sizens", "sizenwse", "sizewe"};
    if (!ui::CursorVisible()) {
      duk_push_string(ctx, "none");
      return 1;
    }
    const auto kind = static_cast<size_t>(ui::CurrentCursor());
    duk_push_string(ctx, kind < std::size(kNames) ? kNames[kind] : "arrow");
    return 1;
  }

  // host.menu(): what the last popup menu offered (headless, menus answer at
  // once, so a page sees them only here).
  static duk_ret_t ShownMenu(duk_context* ctx) {
    std::string text;
    if (ui::MenuWasShown()) {
      for (const ui::MenuItem& item : ui::LastShownMenu().Items()) {
        if (!text.empty()) text += '\n';
        text += item.separator ? std::string("-") : std::to_string(item.id) + " " + item.text;
      }
    }
    duk_push_lstring(ctx, text.data(), text.size());
    return 1;
  }

  // host.chooseMenu(id): the item the next popup menu answers with (0
  // dismisses it), as a user's click would choose it.
  static duk_ret_t ChooseMenu(duk_context* ctx) {
    ui::QueueMenuChoice(static_cast<uint32_t>(duk_get_uint(ctx, 0)));
    return 0;
  }

  // host.resize(width, height): the page window's new size; the controls
  // follow it through SetObjectRects.
  static int ResizeWorker(duk_context* ctx, PageHost& self) {
    const int width = duk_get_int(ctx, 0);
    const int height = duk_get_int(ctx, 1);
    if (width < 1 || height < 1 || width > kMaxWindowSide || height > kMaxWindowSide) {
      self.pendingError_ = "host.resize needs a width and a height of 1.." + std::to_string(kMaxWindowSide);
      return kThrow;
    }
    const ui::Rect at = self.window_.WindowRect();
    self.window_.Move({at.left, at.top, at.left + width, at.top + height});
    return 0;
  }

  static duk_ret_t Resize(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, ResizeWorker(ctx, self));
  }

  // host.cell(columns, rows, index): cell `index` (row by row) of a grid over
  // the page window as it is now, as {x, y, width, height}; null for an index
  // outside the grid. A wall page re-places its controls with it when the
  // window changes size.
  static duk_ret_t Cell(duk_context* ctx) {
    const int columns = duk_get_int(ctx, 0);
    const int rows = duk_get_int(ctx, 1);
    const ui::Rect client = Self(ctx).window_.ClientRect();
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

  // host.process(): {threads, descriptors, rssKiB, heapInUseKiB, heapHeldKiB}
  // of the host process now.
  static duk_ret_t Process(duk_context* ctx) {
    const ProcessStats stats = ReadProcessStats();
    duk_push_object(ctx);
    duk_push_int(ctx, stats.threads);
    duk_put_prop_string(ctx, -2, "threads");
    duk_push_int(ctx, stats.descriptors);
    duk_put_prop_string(ctx, -2, "descriptors");
    duk_push_number(ctx, static_cast<double>(stats.rssKiB));
    duk_put_prop_string(ctx, -2, "rssKiB");
    duk_push_number(ctx, static_cast<double>(stats.heapInUseKiB));
    duk_put_prop_string(ctx, -2, "heapInUseKiB");
    duk_push_number(ctx, static_cast<double>(stats.heapHeldKiB));
    duk_put_prop_string(ctx, -2, "heapHeldKiB");
    return 1;
  }

  static duk_ret_t Closed(duk_context* ctx) {
    duk_push_boolean(ctx, Self(ctx).window_.Closed() ? 1 : 0);
    return 1;
  }

  static int DirectInvokeWorker(duk_context* ctx, PageHost& self) {
    const auto found = duk_is_object(ctx, 0) ? self.scriptObjects_.find(duk_get_heapptr(ctx, 0))
                                             : self.scriptObjects_.end();
    if (found == self.scriptObjects_.end()) {
      self.pendingError_ = "host.invoke: the first argument is not a control";
      return kThrow;
    }
    const std::string kind = duk_is_string(ctx, 2) ? duk_get_string(ctx, 2) : "";
    InvokeKind invokeKind;
    if (kind == "method") {
      invokeKind = InvokeKind::kMethod;
    } else if (kind == "get") {
      invokeKind = InvokeKind::kPropertyGet;
    } else if (kind == "put") {
      invokeKind = InvokeKind::kPropertyPut;
    } else {
      self.pendingError_ = "host.invoke: kind must be \"method\", \"get\" or \"put\"";
      return kThrow;
    }
    if (!duk_is_number(ctx, 1)) {
      self.pendingError_ = "host.invoke: the DISPID must be a number";
      return kThrow;
    }
    return InvokeWorker(ctx, self, found->second, duk_get_int(ctx, 1), invokeKind, 3);
  }

  // host.dispid(obj, name): the DISPID the control gives a name, or -1.
  static int DispidWorker(duk_context* ctx, PageHost& self) {
    const auto found = duk_is_object(ctx, 0) ? self.scriptObjects_.find(duk_get_heapptr(ctx, 0))
                                             : self.scriptObjects_.end();
    if (found == self.scriptObjects_.end() || !duk_is_string(ctx, 1)) {
      self.pendingError_ = "host.dispid needs a control and a member name";
      return kThrow;
    }
    int32_t dispid = -1;
    if (platform::Failed(self.controls_[found->second].dispatch->GetIDsOfNames(duk_get_string(ctx, 1), &dispid))) {
      dispid = -1;
    }
    duk_push_int(ctx, dispid);
    return 1;
  }

  static duk_ret_t Dispid(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, DispidWorker(ctx, self));
  }

  static duk_ret_t DirectInvoke(duk_context* ctx) {
    PageHost& self = Self(ctx);
    if (Ending(self)) return Throw(ctx, self);
    return Finish(ctx, self, DirectInvokeWorker(ctx, self));
  }

  static void Fatal(void*, const char* message) {
    std::fprintf(stderr, "velo-host: script engine failure: %s\n", message != nullptr ? message : "?");
    std::fflush(stderr);
    std::_Exit(kExitScriptError);
  }

  static void Install(duk_context* ctx, PageHost& self) {
    duk_push_global_stash(ctx);
    duk_push_pointer(ctx, &self);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("host"));
    duk_push_array(ctx);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("controls"));
    duk_push_object(ctx);  // the proxy handler every control object shares
    duk_push_c_function(ctx, ProxyGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, ProxySet, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("handler"));
    duk_pop(ctx);

    const duk_function_list_entry globals[] = {
        {"ActiveXObject", ActiveXObject, 2}, {"print", Print, DUK_VARARGS}, {"exit", Exit, 1},
        {"sleep", Sleep, 1},                 {nullptr, nullptr, 0},
    };
    duk_push_global_object(ctx);
    duk_put_function_list(ctx, -1, globals);
    const duk_function_list_entry hostFunctions[] = {
        {"screenshot", Screenshot, DUK_VARARGS}, {"mouse", Mouse, 5},       {"wheel", Wheel, 3},
        {"key", Key, 2},               {"messages", Messages, 0}, {"menu", ShownMenu, 0}, {"chooseMenu", ChooseMenu, 1}, {"pixel", Pixel, 2}, {"cursor", CurrentCursorName, 0}, {"closed", Closed, 0}, {"resize", Resize, 2}, {"place", Place, 2}, {"cell", Cell, 3}, {"process", Process, 0},
        {"invoke", DirectInvoke, DUK_VARARGS}, {"dispid", Dispid, 2}, {nullptr, nullptr, 0},
    };
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, hostFunctions);
    duk_put_prop_string(ctx, -2, "host");
    duk_pop(ctx);
  }

  // Compiles and runs `source` as `fileName`; leaves the error (or result) on
  // the stack and answers whether it ran to its end.
  static duk_ret_t CompileAndRun(duk_context* ctx, void*) {
    // [source fileName]
    duk_compile(ctx, 0);
    duk_call(ctx, 0);
    return 1;
  }

  // The message for a thrown value: the stack trace when there is one, and
  // the page's own line in front (found in the trace, so that an error raised
  // in a helper still points at the page).
  static duk_ret_t DescribeError(duk_context* ctx, void*) {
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
};

// ---- running a page -------------------------------------------------------------

PageHost::PageHost(HostWindow& window, ControlLoader& loader, uint32_t deadlineTick)
    : window_(window), loader_(loader), deadlineTick_(deadlineTick) {
  // Controls placed in boxes of their own stay where the page put them.
  window_.SetResizeHandler([this](int width, int height) {
    for (auto& control : controls_) {
      if (control.inPlace && !control.box) control.inPlace->SetObjectRects({0, 0, width, height});
    }
  });
}

ui::Rect PageHost::BoxOf(const EmbeddedControl& control) const {
  return control.box ? *control.box : window_.ClientRect();
}

PageHost::~PageHost() {
  window_.SetResizeHandler({});
  if (ctx_ != nullptr) duk_destroy_heap(ctx_);
  ctx_ = nullptr;
  DeactivateAll();
}

void PageHost::DeactivateAll() {
  // Last created first, each leaving the window before it is released.
  while (!controls_.empty()) {
    EmbeddedControl& control = controls_.back();
    if (control.inPlace) control.inPlace->InPlaceDeactivate();
    control.inPlace.Reset();
    control.dispatch.Reset();
    controls_.pop_back();
  }
  scriptObjects_.clear();
}

namespace {

// The page's line in a stack trace: the first frame "(fileName:N)".
std::string PageLocation(const std::string& trace, const std::string& fileName) {
  const std::string marker = "(" + fileName + ":";
  const size_t at = trace.find(marker);
  if (at == std::string::npos) return fileName;
  size_t end = at + marker.size();
  while (end < trace.size() && trace[end] >= '0' && trace[end] <= '9') ++end;
  return trace.substr(at + 1, end - at - 1);
}

}  // namespace

int PageHost::Run(const std::string& fileName, const std::string& source) {
  ctx_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, &Bindings::Fatal);
  if (ctx_ == nullptr) {
    std::fprintf(stderr, "velo-host: cannot start the script engine\n");
    return kExitScriptError;
  }
  Bindings::Install(ctx_, *this);

  duk_push_lstring(ctx_, kPrelude, sizeof kPrelude - 1);
  duk_push_string(ctx_, "prelude");
  if (duk_safe_call(ctx_, Bindings::CompileAndRun, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
    std::fprintf(stderr, "velo-host: the prelude failed: %s\n", duk_safe_to_string(ctx_, -1));
    return kExitScriptError;
  }
  duk_pop(ctx_);

  duk_push_lstring(ctx_, source.data(), source.size());
  duk_push_lstring(ctx_, fileName.data(), fileName.size());
  const bool ran = duk_safe_call(ctx_, Bindings::CompileAndRun, nullptr, 2, 1) == DUK_EXEC_SUCCESS;
  std::string trace;
  if (!ran && !exitRequested_ && !timedOut_) {
    duk_safe_call(ctx_, Bindings::DescribeError, nullptr, 1, 1);
    const char* text = duk_get_string(ctx_, -1);
    trace = text != nullptr ? text : "unknown error";
  }
  duk_pop(ctx_);

  if (timedOut_) {
    std::fprintf(stderr, "velo-host: time-out: %s was still running when --timeout ran out\n", fileName.c_str());
    return kExitTimeout;
  }
  if (exitRequested_) return exitCode_;
  if (!ran) {
    std::fprintf(stderr, "velo-host: script error at %s: %s\n", PageLocation(trace, fileName).c_str(),
                 trace.c_str());
    return kExitScriptError;
  }
  return kExitOk;
}

}  // namespace velo::host
