#pragma once
// Runs velo-host (or any program) as a child with its own registry and a
// bounded wait, and hands back its exit status and everything it printed;
// and the lines a page waits with: for a condition, with a bound, never for
// a fixed time.

#include <filesystem>
#include <string>
#include <vector>

namespace velo::test {

struct HostRun {
  int status = -1;     // the exit status; -1 when it had to be killed or did not start
  double seconds = 0;  // how long it ran
  std::string output;  // stdout and stderr together
  long peakMemoryKb = 0;  // the child's peak resident memory (VmHWM) while it ran
};

// `registry` becomes VELO_REGISTRY for the child and `display` its DISPLAY
// (none when empty: the child runs headless); `dir` holds its output.
HostRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& registry,
                   const std::filesystem::path& dir, int limitSeconds = 60, const std::string& display = {});

// velo-host with these arguments.
HostRun RunHost(const std::vector<std::string>& args, const std::filesystem::path& registry,
                const std::filesystem::path& dir, int limitSeconds = 60, const std::string& display = {});

// Writes `source` as dir/name and runs it headless with a time-out.
HostRun RunPage(const std::string& source, const std::filesystem::path& registry, const std::filesystem::path& dir,
                const std::vector<std::string>& extraArgs = {}, const std::string& name = "page.js");

// Page lines that wait (with the prelude's waitFor) up to `boundMs` and end
// the page with a script error naming what did not come. Paths and names are
// written into the page as they are (no quotes in them).
//
// Until `condition` (a JavaScript expression) holds; `what` names it.
std::string PageWaitsFor(const std::string& condition, int boundMs, const std::string& what);
// Until a picture shows at (x, y) of the page window: the control's empty
// picture area is (40, 40, 40) until a picture comes.
std::string PageWaitsForPicture(int boundMs = 10000, int x = 320, int y = 240);
// Until the empty picture area shows there again (after Stop).
std::string PageWaitsForEmptyArea(int boundMs = 5000, int x = 320, int y = 240);
// Until the page's `cam` shows what it is to show: the picture when `shows`,
// else the end of its attempt (refused, unreachable: LINK_OUTCOME neither
// "connecting" nor "playing"), after which it waits half a minute before
// the next, so that the picture area stays empty for the page's look.
std::string PageWaitsForOutcome(bool shows, int boundMs = 10000);
// Until a file (a snapshot, a peer's log) exists and is not empty; a
// control writes its pictures beside their names and renames them in.
std::string PageWaitsForFile(const std::filesystem::path& file, int boundMs = 5000);

// A JavaScript expression: how many whole lines `file` holds now (0 when it
// is missing).
std::string PageLinesIn(const std::filesystem::path& file);

}  // namespace velo::test
