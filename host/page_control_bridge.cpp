// The bridge from the page's script to its controls: ActiveXObject creates
// and in-place activates a control, and answers a script object (a proxy)
// whose members are the control's, reached by name through its dispatch
// interface. Also host.place (a control's box), host.invoke and host.dispid
// (a member by its DISPID).

#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "host/control_box.h"
#include "host/hresult_text.h"
#include "host/page_bindings.h"
#include "host/page_text.h"

namespace velo::host {

using platform::HResult;
using platform::InvokeKind;
using platform::Variant;
namespace ui = platform::ui;

namespace {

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

void PushText(duk_context* ctx, std::string_view bytes) {
  const std::string text = PageText(bytes);
  duk_push_lstring(ctx, text.data(), text.size());
}

void PushVariant(duk_context* ctx, const Variant& v) {
  switch (v.type) {
    case Variant::Type::kEmpty: duk_push_undefined(ctx); break;
    case Variant::Type::kInt: duk_push_int(ctx, v.i); break;
    case Variant::Type::kBool: duk_push_boolean(ctx, v.b ? 1 : 0); break;
    case Variant::Type::kDouble: duk_push_number(ctx, v.d); break;
    case Variant::Type::kString: PushText(ctx, v.s); break;
    case Variant::Type::kStringRef:
      if (v.ref != nullptr) {
        PushText(ctx, *v.ref);
      } else {
        duk_push_undefined(ctx);
      }
      break;
  }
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

// ---- the dispatch call ----

}  // namespace

std::optional<size_t> ControlArgument(duk_context* ctx, PageState& page, const char* what) {
  const std::optional<size_t> found = duk_is_object(ctx, 0) ? page.ControlOf(duk_get_heapptr(ctx, 0)) : std::nullopt;
  if (!found) page.pendingError = std::string(what) + ": the first argument is not a control";
  return found;
}

namespace {

// Calls `dispid` with the arguments from `first` to the top of the stack
// and pushes the result. An object that is neither a function nor a control
// is an out parameter: its `value` receives the string the member wrote.
int Invoke(duk_context* ctx, PageState& page, size_t control, int32_t dispid, InvokeKind kind, duk_idx_t first) {
  if (control >= page.controls.size()) {
    page.pendingError = "not a control of this page";
    return kThrow;
  }
  EmbeddedControl& target = page.controls[control];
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
        if (!duk_is_function(ctx, index) && !page.ControlOf(duk_get_heapptr(ctx, index))) {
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
    page.pendingError = std::string(KindName(kind)) + " " +
                        (named ? info.name : "DISPID " + std::to_string(dispid)) + ": " + DescribeFailure(hr);
    return kThrow;
  }
  for (const auto& [index, out] : outArgs) {
    duk_dup(ctx, index);
    duk_push_lstring(ctx, out->data(), out->size());
    if (duk_safe_call(ctx, PutValueProperty, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
      page.pendingError = "cannot store the out parameter's value: " + SafeString(ctx, -1);
      duk_pop(ctx);
      return kThrow;
    }
    duk_pop(ctx);
  }
  PushVariant(ctx, result);
  return 1;
}

// ---- the control objects ----

// A method reached by name: the function carries its control and DISPID.
int CallMember(duk_context* ctx, PageState& page) {
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("control"));
  const auto control = static_cast<size_t>(duk_get_uint(ctx, -1));
  duk_get_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("dispid"));
  const int32_t dispid = duk_get_int(ctx, -1);
  duk_pop_3(ctx);
  return Invoke(ctx, page, control, dispid, InvokeKind::kMethod, 0);
}

// The control a proxy trap's target (argument 0) holds.
size_t TargetControl(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, DUK_HIDDEN_SYMBOL("control"));
  const auto control = static_cast<size_t>(duk_get_uint(ctx, -1));
  duk_pop(ctx);
  return control;
}

// The member `name` names, or false (plain property of the target then).
bool FindMember(PageState& page, size_t control, const char* name, platform::MemberInfo* info) {
  if (control >= page.controls.size() || name == nullptr) return false;
  auto& dispatch = page.controls[control].dispatch;
  int32_t dispid = 0;
  return platform::Succeeded(dispatch->GetIDsOfNames(name, &dispid)) &&
         platform::Succeeded(dispatch->GetMemberInfo(dispid, info));
}

// Proxy trap get(target, key, receiver): a property's value, a method as a
// function, anything else from the plain target.
int ProxyGet(duk_context* ctx, PageState& page) {
  if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) return kReadTarget;
  const size_t control = TargetControl(ctx);
  platform::MemberInfo info;
  if (!FindMember(page, control, duk_get_string(ctx, 1), &info)) return kReadTarget;
  if (info.kind == platform::MemberKind::kProperty) {
    duk_set_top(ctx, 0);
    return Invoke(ctx, page, control, info.dispid, InvokeKind::kPropertyGet, 0);
  }
  duk_push_c_function(ctx, Binding<CallMember>, DUK_VARARGS);
  duk_push_uint(ctx, static_cast<duk_uint_t>(control));
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("control"));
  duk_push_int(ctx, info.dispid);
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("dispid"));
  return 1;
}

// Proxy trap set(target, key, value, receiver): properties are put through
// the dispatch interface; anything else is refused, as a control refuses an
// unknown member (a misspelt property must not pass silently).
int ProxySet(duk_context* ctx, PageState& page) {
  const size_t control = TargetControl(ctx);
  platform::MemberInfo info;
  const std::string name = SafeString(ctx, 1);
  if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1) || !FindMember(page, control, name.c_str(), &info)) {
    page.pendingError = "Object doesn't support this property or method: " + name;
    return kThrow;
  }
  if (info.kind != platform::MemberKind::kProperty) {
    page.pendingError = info.name + " is a method and cannot be assigned";
    return kThrow;
  }
  duk_set_top(ctx, 3);
  duk_remove(ctx, 0);
  duk_remove(ctx, 0);  // [value]
  if (Invoke(ctx, page, control, info.dispid, InvokeKind::kPropertyPut, 0) == kThrow) return kThrow;
  duk_push_true(ctx);
  return 1;
}

// ---- ActiveXObject and the controls' boxes ----

// The box argument at `index`: nothing (undefined or null: fill the
// window) or {x, y, width, height}. False with pendingError set when it
// is something else.
bool BoxArgument(duk_context* ctx, PageState& page, duk_idx_t index, const char* what,
                 std::optional<ui::Rect>* box) {
  box->reset();
  if (duk_is_null_or_undefined(ctx, index)) return true;
  if (!duk_is_object(ctx, index) || duk_is_function(ctx, index)) {
    page.pendingError = std::string(what) + ": the box must be an object {x, y, width, height}";
    return false;
  }
  BoxRequest request;
  duk_dup(ctx, index);
  if (duk_safe_call(ctx, ReadBoxProperties, &request, 1, 1) != DUK_EXEC_SUCCESS) {
    page.pendingError = std::string(what) + ": cannot read the box: " + SafeString(ctx, -1);
    duk_pop(ctx);
    return false;
  }
  duk_pop(ctx);
  std::string error;
  *box = ControlBox(request, &error);
  if (!*box) {
    page.pendingError = std::string(what) + ": " + error;
    return false;
  }
  return true;
}

// new ActiveXObject(progId[, box]).
int CreateControl(duk_context* ctx, PageState& page) {
  if (!duk_is_string(ctx, 0)) {
    page.pendingError = "ActiveXObject needs a ProgID string";
    return kThrow;
  }
  const std::string progId = duk_get_string(ctx, 0);
  EmbeddedControl control;
  control.progId = progId;
  if (!BoxArgument(ctx, page, 1, "ActiveXObject", &control.box)) return kThrow;
  control.dispatch = page.loader.Create(progId, &page.pendingError);
  if (!control.dispatch) return kThrow;
  HResult hr = platform::kSOk;
  control.inPlace = control.dispatch.As<platform::IInPlaceObject>(platform::kIidInPlaceObject, &hr);
  if (control.inPlace) {
    hr = control.inPlace->InPlaceActivate(&page.window, page.BoxOf(control));
    if (platform::Failed(hr)) {
      page.pendingError = "ActiveXObject: \"" + progId + "\" could not be activated in the page (" +
                          HResultText(hr) + ")";
      return kThrow;
    }
  }
  const size_t index = page.controls.size();
  page.controls.push_back(std::move(control));

  duk_push_object(ctx);  // the target: holds the control's index
  duk_push_uint(ctx, static_cast<duk_uint_t>(index));
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("control"));
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("handler"));
  duk_remove(ctx, -2);
  duk_push_proxy(ctx, 0);
  // The script object stays reachable from the stash for the page's life,
  // so that its heap address keeps naming this control.
  page.scriptObjects[duk_get_heapptr(ctx, -1)] = index;
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("controls"));
  duk_dup(ctx, -3);
  duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(index));
  duk_pop_2(ctx);
  return 1;
}

// host.place(control, box): moves a control to a new box (its layout step
// follows), or back to filling the window when the box is left out.
int Place(duk_context* ctx, PageState& page) {
  const std::optional<size_t> found = ControlArgument(ctx, page, "host.place");
  if (!found) return kThrow;
  std::optional<ui::Rect> box;
  if (!BoxArgument(ctx, page, 1, "host.place", &box)) return kThrow;
  EmbeddedControl& control = page.controls[*found];
  control.box = box;
  if (control.inPlace) control.inPlace->SetObjectRects(page.BoxOf(control));
  return 0;
}

// ---- members by DISPID ----

// host.invoke(obj, dispid, "method" | "get" | "put", ...args).
int DirectInvoke(duk_context* ctx, PageState& page) {
  const std::optional<size_t> found = ControlArgument(ctx, page, "host.invoke");
  if (!found) return kThrow;
  const std::string kind = duk_is_string(ctx, 2) ? duk_get_string(ctx, 2) : "";
  InvokeKind invokeKind;
  if (kind == "method") {
    invokeKind = InvokeKind::kMethod;
  } else if (kind == "get") {
    invokeKind = InvokeKind::kPropertyGet;
  } else if (kind == "put") {
    invokeKind = InvokeKind::kPropertyPut;
  } else {
    page.pendingError = "host.invoke: kind must be \"method\", \"get\" or \"put\"";
    return kThrow;
  }
  if (!duk_is_number(ctx, 1)) {
    page.pendingError = "host.invoke: the DISPID must be a number";
    return kThrow;
  }
  return Invoke(ctx, page, *found, duk_get_int(ctx, 1), invokeKind, 3);
}

// host.dispid(obj, name): the DISPID the control gives a name, or -1.
int Dispid(duk_context* ctx, PageState& page) {
  const std::optional<size_t> found =
      duk_is_object(ctx, 0) ? page.ControlOf(duk_get_heapptr(ctx, 0)) : std::nullopt;
  if (!found || !duk_is_string(ctx, 1)) {
    page.pendingError = "host.dispid needs a control and a member name";
    return kThrow;
  }
  int32_t dispid = -1;
  if (platform::Failed(page.controls[*found].dispatch->GetIDsOfNames(duk_get_string(ctx, 1), &dispid))) {
    dispid = -1;
  }
  duk_push_int(ctx, dispid);
  return 1;
}

}  // namespace

void InstallControlBridge(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_push_array(ctx);  // every control's script object, by index
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("controls"));
  duk_push_object(ctx);  // the proxy handler every control object shares
  duk_push_c_function(ctx, Binding<ProxyGet>, 3);
  duk_put_prop_string(ctx, -2, "get");
  duk_push_c_function(ctx, Binding<ProxySet>, 4);
  duk_put_prop_string(ctx, -2, "set");
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("handler"));
  duk_pop(ctx);

  static const duk_function_list_entry kGlobals[] = {
      {"ActiveXObject", Binding<CreateControl>, 2},
      {nullptr, nullptr, 0},
  };
  static const duk_function_list_entry kHostFunctions[] = {
      {"place", Binding<Place>, 2},
      {"invoke", Binding<DirectInvoke>, DUK_VARARGS},
      {"dispid", Binding<Dispid>, 2},
      {nullptr, nullptr, 0},
  };
  RegisterFunctions(ctx, kGlobals, false);
  RegisterFunctions(ctx, kHostFunctions, true);
}

}  // namespace velo::host
