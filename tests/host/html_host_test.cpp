// velo-host running camera pages written in HTML, headless, with the real
// control library: controls from <object> tags, their <param>s, scripts in
// document order, onload, the timers, and the errors a page gets for what a
// browser would have and velo-host does not.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

// Runs velo-host headless on HTML pages against the real control library, then checks the exit
// status and the printed output. SetUp registers VELO_CONTROL_LIBRARY into a registry inside the
// test's own temporary directory. Each test writes any script files beside the page with
// WriteFile, builds control tags with Object and runs the page through RunPage with a --timeout.
// Status 0 comes from the page's exit(0), 1 from a page or script error, and 124 from the time
// running out.
constexpr char kClassId[] = "clsid:{5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13}";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A new fixture is built for each test, so each test has its own temporary directory, registry and
// page files.
class HtmlHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // ASSERT ends the test at once and shows the host's output if registration fails, because no
    // page could create a control after that.
    const HostRun run = RunHost({"--register", VELO_CONTROL_LIBRARY}, registry_, dir_.path());
    ASSERT_EQ(run.status, 0) << run.output;
  }

  // Creates the parent directories first, so a nested path such as lib/order.js can be written
  // before the page that loads it.
  void WriteFile(const std::filesystem::path& relative, const std::string& text) {
    std::filesystem::create_directories((dir_.path() / relative).parent_path());
    std::ofstream(dir_.path() / relative) << text;
  }

  // The id goes in as given, and the size text is pasted right after the classid's closing quote,
  // so it must begin with a space: " width=320 height=240" gives classid="..." width=320
  // height=240>.
  static std::string Object(const std::string& id, const std::string& params = "", const std::string& size = "") {
    return "<object id=\"" + id + "\" classid=\"" + kClassId + "\"" + size + ">" + params + "</object>\n";
  }

  // Declared before registry_ because registry_'s initializer reads dir_.path(), and members are
  // initialized in declaration order.
  TempDir dir_{"velo-html"};
  std::filesystem::path registry_ = dir_.path() / "config" / "registry";
};

// Everything a page may use, checked by the page itself, which ends with
// exit(0) from a timer: whatever went wrong is a script error and a status
// other than 0.
TEST_F(HtmlHostTest, APageGetsItsControlsScriptsOnloadAndTimers) {
  // The page loads this file as lib/order.js?v=2, so the run passes only if the query part is
  // ignored when the file beside the page is read.
  WriteFile("lib/order.js", "order.push('external'); var fromFile = 'lib/order.js';\n");
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>t</title>\n"
      "<script>var order = ['head'];</script>\n"
      "<script src=\"lib/order.js?v=2\"></script>\n"
      "<script type=\"text/vbscript\">MsgBox \"not run\"</script>\n"
      "</head>\n<body onload=\"order.push('body onload: not used')\">\n" +
      Object("left", "<param name=\"Protocol\" value=\"12\"><param name=multicast value=3>", " width=320 height=240") +
      "<object id=right type=\"VELOACTIVEX.VeloActiveXCtrl.1\" width=\"50%\" height=\"100px\"></object>\n"
      "<object id=flash type=\"application/x-shockwave-flash\" data=\"movie.swf\"></object>\n"
      "<div id=\"status\">idle</div>\n"
      "<script>\n"
      "order.push('body');\n"
      "assertEqual(left.Protocol, 12, 'the param set the property');\n"
      "assertEqual(left.Multicast, 3, 'params by name in any case');\n"
      "assertEqual(document.getElementById('left'), left, 'getElementById finds a control');\n"
      "assertEqual(window.right, right, 'controls are globals and window members');\n"
      "assertEqual(document.getElementById('status').id, 'status', 'another element');\n"
      "assertEqual(document.getElementById('nothing'), null, 'an id nobody has');\n"
      "assertEqual(typeof flash, 'undefined', 'an object that is not a control');\n"
      "window.pageGlobal = 7; assertEqual(pageGlobal, 7, 'window is the global object');\n"
      "var ticks = 0, once = [], interval;\n"
      "window.onload = function () {\n"
      "  order.push('onload');\n"
      "  setTimeout(function (a, b) { once.push(a + b); }, 10, 'x', 'y');\n"
      "  var dropped = setTimeout(function () { once.push('cancelled ran'); }, 20);\n"
      "  clearTimeout(dropped);\n"
      "  setTimeout(\"once.push('code')\", 0);\n"
      "  interval = setInterval(function () {\n"
      "    if (++ticks < 3) return;\n"
      "    clearInterval(interval);\n"
      "    setTimeout(finish, 50);\n"
      "  }, 15);\n"
      "};\n"
      "function finish() {\n"
      "  assertEqual(ticks, 3, 'the interval stopped when cleared');\n"
      "  assertEqual(once.sort().join(), 'code,xy', 'timeouts ran once with their arguments');\n"
      "  assertEqual(order.join(), 'head,external,body,onload', 'document order, then onload');\n"
      "  alert('all seen');\n"
      "  assert(host.messages().indexOf('all seen') >= 0, 'alert is a message box');\n"
      "  print('page done');\n"
      "  exit(0);\n"
      "}\n"
      "</script>\n</body></html>\n";
  // The page ends itself with exit(0) from a timer; --timeout 20 only bounds a page that never
  // gets that far.
  const HostRun run = RunPage(page, registry_, dir_.path(), {"--timeout", "20"}, "page.html");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "page done")) << run.output;
  // The vbscript block is not run but is reported by its type, and the flash object is reported
  // without failing the run.
  EXPECT_TRUE(Contains(run.output, "text/vbscript")) << run.output;
  EXPECT_TRUE(Contains(run.output, "page.html:10: <object id=\"flash\"> is not a control")) << run.output;
}

// A page that goes wrong says where and what: the line of the page or of
// its script file, and the member, param, file or class at fault.
TEST_F(HtmlHostTest, ErrorsNameTheirPlaceAndCause) {
  WriteFile("js/bad.js", "var fine = 1;\n\nnotDefined();\n");
  const struct {
    const char* name;
    std::string html;
    int status;
    std::string message;
  } cases[] = {
      {"an error in an inline script", "<p>\n<script>\nvar a = 1;\nthrow new Error('boom');\n</script>", 1,
       "page.html:4: Error: boom"},
      {"an error in a script file", "<script src=\"js/bad.js\"></script>", 1, "js/bad.js:3"},
      {"a script file that is not there", "\n<script src=\"missing.js\"></script>", 1,
       "page.html:2: <script src=\"missing.js\">: cannot read"},
      {"a script from an address", "<script src=\"http://127.0.0.1/x.js\"></script>", 1,
       "only a file beside the page is read"},
      {"a param the control lacks", Object("cam", "<param name=\"Colour\" value=\"red\">"), 1,
       "<object id=\"cam\">: <param name=\"Colour\">: Object doesn't support this property or method: Colour"},
      {"a class that is not registered", "<object id=x classid=\"clsid:{00000000-0000-0000-0000-000000000001}\">", 1,
       "is not registered; register its library with velo-host --register"},
      {"a classid that is no class identifier", "<object classid=\"clsid:not-a-guid\"></object>", 1,
       "is not a class identifier"},
      {"document members beyond getElementById", "<script>document.write('x');</script>", 1,
       "document.write is not supported by velo-host"},
      {"browser objects the host lacks", "<script>var u = window.location.href;</script>", 1,
       "location.href is not supported"},
      {"window members nobody defined", "<script>\n\nif (window.attachEvent) {}</script>", 1,
       "page.html:3: TypeError: window.attachEvent is not supported"},
      {"navigator", "<script>\nif (navigator.userAgent) {}</script>", 1, "navigator.userAgent is not supported"},
      {"an element's members", "<div id=s></div><script>document.getElementById('s').innerHTML = 'x';</script>", 1,
       "the element \"s\".innerHTML is not supported"},
      {"an error in a timer", "<script>\nsetTimeout(function () {\n  missing.call();\n}, 5);</script>", 1,
       "page.html:3"},
      {"an error in body onload", "<body onload=\"\n\nnope()\">", 1, "page.html:3"},
      {"exit from onload", "<script>onload = function () { exit(4); };</script>", 4, ""},
      {"exit from a string timer", "<script>setTimeout('exit(6)', 1);</script>", 6, ""},
      {"too many timers", "<script>for (var i = 0; i < 2000; i++) setTimeout('x', 100000);</script>", 1,
       "setTimeout: the page already has 1024 timers"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to any failure in this iteration.
    SCOPED_TRACE(c.name);
    // Each case runs as page.html in the same directory and registry, so its messages read
    // page.html:N.
    const HostRun run = RunPage(c.html, registry_, dir_.path(), {"--timeout", "20"}, "page.html");
    EXPECT_EQ(run.status, c.status) << run.output;
    if (!c.message.empty()) {
      EXPECT_TRUE(Contains(run.output, c.message)) << run.output;
    }
  }
}

// A page with nothing left to do stays on until --timeout, as a camera's
// page stays open in a browser; content starting with '<' is HTML whatever
// the file is called.
TEST_F(HtmlHostTest, APageStaysUntilItsTimeIsUp) {
  // The content begins with '<', so it is read as HTML even though the file is page.view. It
  // prints and then has nothing pending, with no timer and no exit.
  const HostRun run = RunPage("<html><body><script>print('loaded');</script></body></html>", registry_,
                              dir_.path(), {"--timeout", "2"}, "page.view");
  // 124 is the status for the two-second --timeout running out.
  EXPECT_EQ(run.status, 124) << run.output;
  EXPECT_TRUE(Contains(run.output, "loaded")) << run.output;
}

}  // namespace
}  // namespace velo::test
