// What an HTML page finds of a browser: `window` (the global object),
// `document.getElementById`, `alert`, the timers, and its controls by id.
// Everything else a browser offers is an error naming the member the page
// used, so that a page written for a browser fails where it parts from
// what the host gives, not later and elsewhere.
//
// The objects are plain script with proxies (the script below); the
// bindings under them are the timer queue and the message box.

#include <cstdio>
#include <string>

#include "host/page_bindings.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace velo::host {

namespace {

// Compiled as one function, called once with the global object, the ids of
// the page's other elements and the bindings; it answers the two functions
// the host calls later (kept in the stash).
constexpr char kDom[] = R"JS((function (global, elementIds, addTimer, cancelTimer, maxTimers) {
  'use strict';
  var offered = 'window, document.getElementById, alert, setTimeout, setInterval, clearTimeout, ' +
                'clearInterval and the controls by their id';
  function refuse(owner, key) {
    throw new TypeError(owner + '.' + String(key) + ' is not supported by velo-host (an HTML page has ' +
                        offered + ')');
  }
  // An object with these members only: reading or writing any other is an
  // error that names it.
  function strict(owner, members) {
    return new Proxy(members, {
      get: function (target, key) {
        if (typeof key !== 'string' || key in target) return target[key];
        refuse(owner, key);
      },
      set: function (target, key) { refuse(owner, key); }
    });
  }

  var controls = {};
  var elements = {};
  elementIds.forEach(function (id) { elements[id] = null; });
  function element(id) {
    if (elements[id] === null) elements[id] = strict('the element "' + id + '"', { id: id });
    return elements[id];
  }

  // window is the global object: what a page puts on it is a global and
  // every global is a member of it; reading a member nobody defined is an
  // error rather than undefined.
  global.onload = null;
  global.window = new Proxy(global, {
    get: function (target, key) {
      if (typeof key !== 'string' || key in target) return target[key];
      refuse('window', key);
    },
    set: function (target, key, value) { target[key] = value; return true; }
  });
  global.self = global.window;
  global.document = strict('document', {
    getElementById: function (id) {
      id = String(id);
      if (Object.prototype.hasOwnProperty.call(controls, id)) return controls[id];
      if (Object.prototype.hasOwnProperty.call(elements, id)) return element(id);
      return null;
    }
  });
  ['navigator', 'location', 'screen', 'history', 'localStorage', 'sessionStorage'].forEach(function (name) {
    global[name] = strict(name, {});
  });

  var callbacks = {};
  function schedule(name, repeat, args) {
    var callback = args[0];
    if (typeof callback !== 'function') {
      if (callback === undefined || callback === null) throw new TypeError(name + ' needs a function or code');
      var code = String(callback);
      callback = function () { (0, eval)(code); };
    }
    var id = addTimer(Number(args[1]) || 0, repeat);
    if (id === 0) throw new RangeError(name + ': the page already has ' + maxTimers + ' timers');
    callbacks[id] = { fn: callback, args: Array.prototype.slice.call(args, 2) };
    return id;
  }
  function clear(id) {
    id = Number(id);
    if (!(id > 0)) return;
    cancelTimer(id);
    delete callbacks[id];
  }
  global.setTimeout = function () { return schedule('setTimeout', false, arguments); };
  global.setInterval = function () { return schedule('setInterval', true, arguments); };
  global.clearTimeout = clear;
  global.clearInterval = clear;

  return {
    runTimer: function (id, repeating) {
      var timer = callbacks[id];
      if (!repeating) delete callbacks[id];
      if (timer) timer.fn.apply(global, timer.args);
    },
    nameControl: function (id, control) {
      controls[id] = control;
      global[id] = control;
    }
  };
}))JS";

// addTimer(delayMs, repeat): the new timer's id, 0 when there are too many.
int AddTimer(duk_context* ctx, PageState& page) {
  const double delay = duk_to_number(ctx, 0);
  const bool repeat = duk_to_boolean(ctx, 1) != 0;
  duk_push_uint(ctx, page.timers.Add(platform::TickCount(), delay, repeat));
  return 1;
}

// cancelTimer(id).
int CancelTimer(duk_context* ctx, PageState& page) {
  const double id = duk_to_number(ctx, 0);
  if (id >= 1 && id <= 4294967295.0) page.timers.Cancel(static_cast<uint32_t>(id));
  return 0;
}

// alert(text): a message box, through the process's message sink (recorded,
// and shown on a desktop).
int Alert(duk_context* ctx, PageState&) {
  const std::string text = duk_get_top(ctx) > 0 ? SafeString(ctx, 0) : std::string();
  platform::ShowMessageBox(text, "Message from webpage", platform::MessageIcon::kInformation);
  return 0;
}

// Pushes the DOM's function `name` (one of those kDom answers).
void PushDomFunction(duk_context* ctx, const char* name) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("dom"));
  duk_get_prop_string(ctx, -1, name);
  duk_remove(ctx, -2);
  duk_remove(ctx, -2);
}

// Builds the DOM (the function of kDom on top of the stack); run through
// duk_safe_call.
duk_ret_t BuildDom(duk_context* ctx, void* udata) {
  const auto& elementIds = *static_cast<const std::vector<std::string>*>(udata);
  // [source name]
  duk_compile(ctx, DUK_COMPILE_EVAL);
  duk_call(ctx, 0);  // the function
  duk_push_global_object(ctx);
  duk_push_array(ctx);
  for (size_t i = 0; i < elementIds.size(); ++i) {
    duk_push_lstring(ctx, elementIds[i].data(), elementIds[i].size());
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
  }
  duk_push_c_function(ctx, Binding<AddTimer>, 2);
  duk_push_c_function(ctx, Binding<CancelTimer, WhenEnding::kAnswers>, 1);
  duk_push_uint(ctx, static_cast<duk_uint_t>(kMaxPageTimers));
  duk_call(ctx, 5);
  duk_push_global_stash(ctx);
  duk_swap_top(ctx, -2);
  duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("dom"));
  duk_pop(ctx);
  return 0;
}

}  // namespace

bool InstallDom(duk_context* ctx, const std::vector<std::string>& elementIds) {
  static const duk_function_list_entry kGlobals[] = {
      {"alert", Binding<Alert>, DUK_VARARGS},
      {nullptr, nullptr, 0},
  };
  RegisterFunctions(ctx, kGlobals, false);
  duk_push_lstring(ctx, kDom, sizeof kDom - 1);
  duk_push_string(ctx, "dom");
  const bool built =
      duk_safe_call(ctx, BuildDom, const_cast<std::vector<std::string>*>(&elementIds), 2, 1) == DUK_EXEC_SUCCESS;
  if (!built) {
    // The script above is ours: failing to build it is a fault of this
    // program (or no memory left), not of the page.
    std::fprintf(stderr, "velo-host: the page's document could not be built: %s\n", duk_safe_to_string(ctx, -1));
  }
  duk_pop(ctx);
  return built;
}

duk_int_t RunPageTimer(duk_context* ctx, uint32_t id, bool repeating) {
  PushDomFunction(ctx, "runTimer");
  duk_push_uint(ctx, id);
  duk_push_boolean(ctx, repeating ? 1 : 0);
  return duk_pcall(ctx, 2);
}

void NameControl(duk_context* ctx, const std::string& id) {
  // [control]
  PushDomFunction(ctx, "nameControl");
  duk_push_lstring(ctx, id.data(), id.size());
  duk_dup(ctx, -3);
  if (duk_pcall(ctx, 2) != DUK_EXEC_SUCCESS) {
    std::fprintf(stderr, "velo-host: cannot name the control \"%s\": %s\n", id.c_str(), duk_safe_to_string(ctx, -1));
  }
  duk_pop_2(ctx);
}

}  // namespace velo::host
