// An HTML camera page run as a browser would: its controls created from
// their <object> tags, its scripts run in document order in one engine,
// its onload handler, then its timers until the page ends.

#include <duktape.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/host_options.h"
#include "host/html_page.h"
#include "host/page_bindings.h"
#include "host/page_file.h"
#include "host/page_host.h"
#include "platform/clock.h"

namespace velo::host {

namespace {

// Timers run per round of the loop at most: the UI gets its turn between
// rounds even when a page keeps more timers due than it can serve.
constexpr size_t kMaxTimerRunsPerRound = 64;
// The longest the loop pumps the UI before it looks at the timers again.
constexpr uint32_t kTimerRoundMs = 20;

// Code from the page compiled so that its lines count as in the page: as
// many line breaks before it as lines above it.
std::string AtLine(std::string_view code, int line) {
  std::string placed(static_cast<size_t>(std::max(0, line - 1)), '\n');
  placed += code;
  return placed;
}

std::string Located(const std::string& fileName, int line) { return fileName + ":" + std::to_string(line); }

// How a tag is named in messages: its id when it has one.
std::string ObjectTag(const HtmlObject& object) {
  return object.id.empty() ? std::string("<object>") : "<object id=\"" + object.id + "\">";
}

// obj[name] = value for [obj name value]; run through duk_safe_call, as the
// control's proxy throws for a member it does not have.
duk_ret_t PutProperty(duk_context* ctx, void*) {
  duk_put_prop(ctx, 0);
  return 0;
}

// new ActiveXObject(progId, box) for [progId box]; run through duk_safe_call.
duk_ret_t NewControl(duk_context* ctx, void*) {
  duk_get_global_string(ctx, "ActiveXObject");
  duk_insert(ctx, 0);
  duk_new(ctx, 2);
  return 1;
}

// The message of the error on top of the stack, without its stack trace:
// a binding's refusal says all there is.
std::string ErrorMessage(duk_context* ctx) {
  if (duk_is_error(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "message");
    std::string message = SafeString(ctx, -1);
    duk_pop(ctx);
    return message;
  }
  return SafeString(ctx, -1);
}

}  // namespace

int PageHost::RunHtml(const std::string& fileName, const std::string& source) {
  std::string error;
  const std::optional<HtmlPage> html = ReadHtmlPage(source, &error);
  if (!html) {
    std::fprintf(stderr, "velo-host: %s cannot be run: %s\n", fileName.c_str(), error.c_str());
    return kExitScriptError;
  }
  for (const std::string& note : html->notRun) std::fprintf(stderr, "velo-host: %s: %s\n", fileName.c_str(), note.c_str());
  if (!StartEngine() || !InstallDom(ctx_, html->elementIds)) return kExitScriptError;
  if (CreateHtmlControls(fileName, *html) && RunHtmlScripts(fileName, *html) && RunOnload(fileName, *html)) {
    RunTimers();
  }
  return Outcome(fileName);
}

bool PageHost::CreateHtmlControls(const std::string& fileName, const HtmlPage& html) {
  // Which objects are controls, and of which class: a classid names a
  // class the registry must know (the page asked for that control and
  // cannot work without it); a type or data naming a registered ProgID
  // also makes one. Any other object (a picture, a plug-in) is left out,
  // as a browser shows its fallback.
  std::vector<HtmlObject> controls;
  std::vector<std::string> progIds;
  for (const HtmlObject& object : html.objects) {
    if (const auto classId = ClassIdOf(object)) {
      const auto clsid = platform::Guid::Parse(*classId);
      const auto progId = clsid ? page_.loader.ProgIdOf(*clsid) : std::nullopt;
      if (!progId) {
        failure_ = Failure{Located(fileName, object.line),
                           ObjectTag(object) + ": the class " + object.classId +
                               (clsid ? " is not registered; register its library with velo-host --register LIBRARY, "
                                        "or set VELO_REGISTRY to a registry that has it (a build tree's build/registry)"
                                      : " is not a class identifier")};
        return false;
      }
      progIds.push_back(*progId);
    } else if (page_.loader.Knows(object.type) || page_.loader.Knows(object.data)) {
      progIds.push_back(page_.loader.Knows(object.type) ? object.type : object.data);
    } else {
      std::fprintf(stderr, "velo-host: %s: %s is not a control; it is left out\n",
                   Located(fileName, object.line).c_str(), ObjectTag(object).c_str());
      continue;
    }
    controls.push_back(object);
  }

  const platform::ui::Rect client = page_.window.ClientRect();
  const auto boxes = LayOutObjects(controls, client.Width(), client.Height());
  for (size_t i = 0; i < controls.size(); ++i) {
    const HtmlObject& object = controls[i];
    const std::string where = Located(fileName, object.line);
    duk_push_string(ctx_, progIds[i].c_str());
    if (boxes[i]) {
      duk_push_object(ctx_);
      const std::pair<const char*, double> fields[] = {
          {"x", boxes[i]->x}, {"y", boxes[i]->y}, {"width", boxes[i]->width}, {"height", boxes[i]->height}};
      for (const auto& [name, value] : fields) {
        duk_push_number(ctx_, value);
        duk_put_prop_string(ctx_, -2, name);
      }
    } else {
      duk_push_undefined(ctx_);
    }
    if (duk_safe_call(ctx_, NewControl, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
      if (!page_.Ending()) failure_ = Failure{where, ObjectTag(object) + ": " + ErrorMessage(ctx_)};
      duk_pop(ctx_);
      return false;
    }
    // [control]: its <param>s, as the page would set its properties.
    for (const HtmlParam& param : object.params) {
      duk_dup(ctx_, -1);
      duk_push_lstring(ctx_, param.name.data(), param.name.size());
      duk_push_lstring(ctx_, param.value.data(), param.value.size());
      if (duk_safe_call(ctx_, PutProperty, nullptr, 3, 1) != DUK_EXEC_SUCCESS) {
        if (!page_.Ending()) {
          failure_ = Failure{where, ObjectTag(object) + ": <param name=\"" + param.name + "\">: " + ErrorMessage(ctx_)};
        }
        duk_pop_2(ctx_);
        return false;
      }
      duk_pop(ctx_);
    }
    if (object.id.empty()) {
      duk_pop(ctx_);
    } else {
      NameControl(ctx_, object.id);
    }
  }
  return true;
}

bool PageHost::RunHtmlScripts(const std::string& fileName, const HtmlPage& html) {
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  for (const HtmlScript& script : html.scripts) {
    if (script.src.empty()) {
      if (!RunCode(fileName, AtLine(script.text, script.sourceLine))) return false;
      continue;
    }
    const std::string tag = "<script src=\"" + script.src + "\">";
    if (!IsFileReference(script.src)) {
      failure_ = Failure{Located(fileName, script.line),
                         tag + ": only a file beside the page is read, not an address"};
      return false;
    }
    // A query or fragment does not name another file.
    const std::string relative = script.src.substr(0, script.src.find_first_of("?#"));
    const std::filesystem::path path = (folder / relative).lexically_normal();
    std::string code;
    std::string error;
    if (!ReadPageFile(path, &code, &error)) {
      failure_ = Failure{Located(fileName, script.line), tag + ": cannot read " + path.string() + ": " + error};
      return false;
    }
    if (!RunCode(path.string(), code)) return false;
  }
  return true;
}

bool PageHost::RunOnload(const std::string& fileName, const HtmlPage& html) {
  // <body onload> is the window's onload unless a script replaced it; a
  // browser makes the handler when it meets the body, before the scripts
  // in it, so a script's own window.onload wins.
  duk_get_global_string(ctx_, "onload");
  const bool scriptHandler = duk_is_function(ctx_, -1);
  duk_pop(ctx_);
  if (!scriptHandler && html.bodyOnload) {
    const std::string handler = "onload = function (event) {" + html.bodyOnload->text + "\n};";
    if (!RunCode(fileName, AtLine(handler, html.bodyOnload->line))) return false;
  }
  return RunCode("onload", "if (typeof onload === 'function') onload.call(window, {type: 'load'});");
}

void PageHost::RunTimers() {
  // The page stays until it exits, the window is closed or the time is up
  // (each makes PumpPage answer kThrow), or a timer's callback throws.
  for (;;) {
    const std::optional<uint32_t> next = page_.timers.NextDueIn(platform::TickCount());
    if (PumpPage(page_, std::min(next.value_or(kTimerRoundMs), kTimerRoundMs)) == kThrow) return;
    for (size_t runs = 0; runs < kMaxTimerRunsPerRound; ++runs) {
      const auto due = page_.timers.TakeDue(platform::TickCount());
      if (!due) break;
      if (RunPageTimer(ctx_, due->id, due->repeating) != DUK_EXEC_SUCCESS) {
        NoteFailure();
        duk_pop(ctx_);
        return;
      }
      duk_pop(ctx_);
      if (page_.Ending()) return;
    }
  }
}

}  // namespace velo::host
