/*
 * Starts a program as a child process with its own registry and display, waits a bounded time, and
 * hands back its exit status, run time, peak memory and printed text, read from a log file in the
 * given directory. RunHost puts the velo-host executable in front of the arguments, and RunPage
 * first writes a script file and then runs it through RunHost. The PageWaits helpers build page
 * source as text: each returns one JavaScript line that calls waitFor with a condition and a bound
 * in milliseconds, wrapped in assert with a message naming what was awaited.
 */
#include "tests/host/host_run.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/process.h"

namespace velo::test {

HostRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& registry,
                   const std::filesystem::path& dir, int limitSeconds, const std::string& display) {
  // If the child never starts, this object is returned as it is: status -1, zero seconds and empty
  // output, because the log is not read.
  HostRun run;
  // One log per run: runs may overlap (a page and a screen grab beside it).
  static std::atomic<int> runs{0};
  // The counter is static, so it is shared by every call in the process and keeps rising across
  // directories: the first call writes run1.log, the next run2.log.
  const std::filesystem::path log = dir / ("run" + std::to_string(++runs) + ".log");
  const auto start = std::chrono::steady_clock::now();
  {
    // An empty DISPLAY counts as none: the child runs headless unless given one.
    ChildProcess child(argv, log, {"VELO_REGISTRY=" + registry.string(), "DISPLAY=" + display});
    if (!child.Started()) return run;
    // The bound is converted to milliseconds, so the default 60 seconds becomes 60000.
    const auto status = child.WaitForExit(static_cast<uint32_t>(limitSeconds) * 1000u);
    if (status) {
      run.status = *status;
    } else {
      // A run that outlives its bound is killed, and its status stays -1.
      child.Kill();
    }
    // Peak memory is read while the child object still exists; the object is destroyed at the
    // closing brace below.
    run.peakMemoryKb = child.PeakMemoryKb();
  }
  // The timing runs from before the start to after the child object is destroyed, so it includes
  // that teardown.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

HostRun RunHost(const std::vector<std::string>& args, const std::filesystem::path& registry,
                const std::filesystem::path& dir, int limitSeconds, const std::string& display) {
  std::vector<std::string> argv{VELO_HOST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, registry, dir, limitSeconds, display);
}

HostRun RunPage(const std::string& source, const std::filesystem::path& registry, const std::filesystem::path& dir,
                const std::vector<std::string>& extraArgs, const std::string& name) {
  const std::filesystem::path page = dir / name;
  // The temporary stream is flushed and closed at the end of this statement, so the whole file
  // exists before the host reads it.
  std::ofstream(page) << source;
  // The host gets its own 30-second time-out, while the outer wait keeps RunHost's 60-second
  // default, so the host's time-out ends a stuck page first. Any extra arguments come after these,
  // and the time-out test relies on its later "--timeout 1" taking effect.
  std::vector<std::string> args{"--headless", "--timeout", "30"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back(page.string());
  return RunHost(args, registry, dir);
}

namespace {

constexpr const char* kEmptyArea = "0x282828";

// For example, Point(320, 240) gives "320, 240".
std::string Point(int x, int y) { return std::to_string(x) + ", " + std::to_string(y); }

// A JavaScript expression: whether `path` holds some text.
std::string HasText(const std::string& path) { return "(host.readFile('" + path + "') || '').length > 0"; }

}  // namespace

std::string PageWaitsFor(const std::string& condition, int boundMs, const std::string& what) {
  // For example, PageWaitsFor("ok", 500, "done") gives: assert(waitFor(function () { return ok; },
  // 500), 'done within 500 ms'); followed by a newline.
  return "assert(waitFor(function () { return " + condition + "; }, " + std::to_string(boundMs) + "), '" + what +
         " within " + std::to_string(boundMs) + " ms');\n";
}

std::string PageWaitsForPicture(int boundMs, int x, int y) {
  return PageWaitsFor("host.pixel(" + Point(x, y) + ") !== " + kEmptyArea, boundMs, "a picture at (" + Point(x, y) + ")");
}

std::string PageWaitsForEmptyArea(int boundMs, int x, int y) {
  return PageWaitsFor("host.pixel(" + Point(x, y) + ") === " + kEmptyArea, boundMs,
                      "the empty picture area at (" + Point(x, y) + ")");
}

std::string PageWaitsForOutcome(bool shows, int boundMs) {
  if (shows) return PageWaitsForPicture(boundMs);
  // The index test is true for any outcome text other than the two listed, including an empty one.
  return PageWaitsFor("['connecting', 'playing'].indexOf(cam.GetAttrStr('LINK_OUTCOME')) < 0", boundMs,
                      "the end of the attempt");
}

std::string PageWaitsForFile(const std::filesystem::path& file, int boundMs) {
  // Because of the || '' fallback, a file that readFile cannot return counts the same as an empty
  // one.
  return PageWaitsFor(HasText(file.string()), boundMs, file.string() + " written");
}

// For example, "a\nb\n" gives 2 and "a\nb" gives 1, since the unfinished b is not counted; a
// missing file gives 0.
std::string PageLinesIn(const std::filesystem::path& file) {
  // A line counts once its newline is written: the text splits into one
  // piece more than it has whole lines.
  return "((host.readFile('" + file.string() + "') || '').split('\\n').length - 1)";
}

}  // namespace velo::test
