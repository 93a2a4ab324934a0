/*
 * Serves CGI pages from lighttpd on port 80 inside the camera side of hosts_, so tests can run a
 * headless page against it and then inspect what it requested. Every child process goes through
 * Start, which puts hosts_.CameraPrefix() in front of its arguments and logs into Dir(). The
 * constructor stops at the first problem it meets, records it in problem_ and skips the rest;
 * otherwise it starts the server and waits for port 80 to listen. RunPage writes each page source
 * to a numbered file and runs VELO_HOST_EXE on it, and the request and access logs are read back
 * as lines.
 */
#include "tests/peers/cgi_camera.h"

#include <cstdio>
#include <fstream>

namespace velo::test {

// A missing or unreadable file gives an empty list.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

CgiCamera::CgiCamera(const std::string& tag) : dir_("velo-cgi-" + tag), hosts_(tag) {
  if (!hosts_.Ready()) {
    problem_ = hosts_.Problem();
    return;
  }
  if (!std::filesystem::exists("/usr/sbin/lighttpd") && !HaveProgram("lighttpd")) {
    problem_ = "lighttpd is not installed";
    return;
  }
  // 127.0.0.2 is a second host on the namespace's loopback.
  server_ = Start({"bash", SourcePath("tests/peers/lighttpd-cgi.sh").string(), Dir().string(), "80", kUser, kPassword},
                  "lighttpd.out");
  if (!WaitForPort(80, 10000)) problem_ = "lighttpd did not start";
}

// Resetting in the body ends the server before any member is destroyed, dir_ included.
CgiCamera::~CgiCamera() { server_.reset(); }

// The prefix comes first, so the program given in argv runs on the camera's side with its output
// in Dir()/logName.
std::unique_ptr<ChildProcess> CgiCamera::Start(const std::vector<std::string>& argv, const std::string& logName) {
  std::vector<std::string> full = hosts_.CameraPrefix();
  full.insert(full.end(), argv.begin(), argv.end());
  return std::make_unique<ChildProcess>(full, Dir() / logName);
}

bool CgiCamera::WaitForPort(int port, int timeoutMs) {
  // Looks for a listening socket in the namespace's own table, without
  // connecting (a one-client server would take the probe for its client).
  char pattern[32];
  // Matches a /proc/net/tcp row listening on the port at any local address: port 80 gives :0050,
  // then a zero remote address and state 0A, which is LISTEN.
  std::snprintf(pattern, sizeof pattern, ":%04X 00000000:0000 0A", port);
  // One try every 50 ms, so a 10000 ms timeout gives 10000 / 50 + 1 = 201 tries.
  const std::string script = "for i in $(seq " + std::to_string(timeoutMs / 50 + 1) +
                             "); do grep -q '" + pattern + "' /proc/net/tcp && exit 0; sleep 0.05; done; exit 1";
  auto probe = Start({"bash", "-c", script}, "probe.out");
  // The wait allows 5 seconds beyond the script's own loop, so the script's exit code decides the
  // result.
  const auto status = probe->WaitForExit(static_cast<uint32_t>(timeoutMs) + 5000);
  return status.has_value() && *status == 0;
}

HostRun CgiCamera::RunPage(const std::string& source, const std::vector<std::string>& extraArgs) {
  // The counter is static and shared by all instances, so page files never reuse a name within one
  // run.
  static int pages = 0;
  const std::filesystem::path page = Dir() / ("page" + std::to_string(++pages) + ".js");
  std::ofstream(page) << source;
  std::vector<std::string> argv = hosts_.CameraPrefix();
  argv.insert(argv.end(), {VELO_HOST_EXE, "--headless", "--timeout", "60"});
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back(page.string());
  return RunProgram(argv, VELO_BUILD_REGISTRY, Dir(), 90);
}

std::vector<std::string> CgiCamera::ServedLines() const { return ReadLines(dir_.path() / "requests.log"); }

std::vector<std::string> CgiCamera::ServedUris() const {
  std::vector<std::string> uris;
  for (const std::string& line : ServedLines()) {
    // REMOTE_PORT SERVER_ADDR:PORT METHOD URI PROTOCOL [...]
    size_t at = 0;
    for (int field = 0; field < 3 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
    if (at == std::string::npos) continue;
    const size_t end = line.find(' ', at + 1);
    // If no space follows, end is npos and substr takes the rest of the line.
    uris.push_back(line.substr(at + 1, end - at - 1));
  }
  return uris;
}

std::vector<std::string> CgiCamera::StopAndReadAccessLog() {
  // The server is released before access.log is read.
  server_.reset();
  return ReadLines(dir_.path() / "access.log");
}

}  // namespace velo::test
