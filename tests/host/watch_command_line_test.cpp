// velo-host --url as a person types it: without --type the address's scheme
// and the camera's own description choose the stream (an RTSP camera that
// offers MPEG-4 or JPEG is shown as well as one that offers H.264), a run
// against a working camera says one line, and a password given by file,
// variable or prompt never shows in the process list (nor does one given
// with --pass, once velo-host runs).

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/xvfb.h"

namespace velo::test {
namespace {

// The yellow bar (second of seven) a third of the way down a picture, at
// full or at three-quarter level.
bool ShowsYellowBar(const std::array<int, 3>& rgb) { return rgb[0] > 150 && rgb[1] > 150 && rgb[2] < 90; }

TEST(WatchCommandLineTest, TheSchemeAndTheCamerasCodecChooseTheStreamOnXvfb) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("ffmpeg")) {
    GTEST_SKIP() << "Xvfb, xdotool and ffmpeg show and read the window";
  }
  TempDir dir("velo-watch-type");
  const XvfbServer x(dir.path());
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  RtspCamera::Options options;
  options.mounts = {"/h264=h264", "/mpeg4=mpeg4", "/jpeg=jpeg"};
  options.extra = {"--size", "320x240"};
  RtspCamera camera(dir.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  const uint16_t mjpegPort = FreeTcpPort();
  ChildProcess mjpeg({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                      "smptebars=size=320x240:rate=10", "-q:v", "5", "-content_type",
                      "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "60", "-listen", "1",
                      "http://127.0.0.1:" + std::to_string(mjpegPort) + "/"},
                     dir.path() / "ffmpeg.log");
  ASSERT_TRUE(WaitForListeningPort(mjpegPort, 10000));

  const std::string addresses[] = {camera.Url("/h264"), camera.Url("/mpeg4"), camera.Url("/jpeg"),
                                   "http://127.0.0.1:" + std::to_string(mjpegPort) + "/"};
  for (const std::string& url : addresses) {
    SCOPED_TRACE(url);
    const auto log = dir.path() / ("host-" + std::to_string(&url - addresses) + ".log");
    ChildProcess host({VELO_HOST_EXE, "--size", "320x240", "--timeout", "40", "--url", url}, log,
                      {"VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY), "DISPLAY=" + x.Display()});
    std::optional<XvfbServer::Place> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = x.FindWindow("velo-host", dir.path())).has_value(); }, 15000))
        << ReadFileText(log);
    // The second bar, a third of the way down the picture inside the border.
    const int barX = window->x + 2 + 3 * (window->width - 4) / 14;
    const int barY = window->y + 2 + (window->height - 4) / 3;
    const auto shown = [&](const std::vector<uint8_t>& s) { return ShowsYellowBar(XvfbServer::PixelAt(s, barX, barY)); };
    const std::vector<uint8_t> screen = x.GrabScreenUntil(dir.path(), shown, 20000);
    const auto seen = XvfbServer::PixelAt(screen, barX, barY);
    EXPECT_TRUE(shown(screen)) << seen[0] << "," << seen[1] << "," << seen[2] << "\n" << ReadFileText(log);
    EXPECT_TRUE(host.Running()) << "still watching\n" << ReadFileText(log);
    host.Kill();
    WaitUntil([&] { return !x.FindWindow("velo-host", dir.path()).has_value(); }, 5000);
  }

  // A codec of no family the viewer shows: each type is tried, then the one line.
  RtspCamera::Options vp8;
  vp8.mounts = {"/vp8=vp8"};
  RtspCamera other(dir.path(), vp8);
  ASSERT_TRUE(other.Ready()) << other.Problem();
  const HostRun run =
      RunHost({"--headless", "--once", "--timeout", "60", "--url", other.Url("/vp8")}, VELO_BUILD_REGISTRY, dir.path(), 90);
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_NE(run.output.find(": the camera sends a stream this viewer cannot show\n"), std::string::npos) << run.output;
}

// Without -v, a run against a working camera (H.264 and AAC: FFmpeg's
// decoders and the talk-back encoder all load) says one line: how it ended.
// With -v the diagnostics come as well.
TEST(WatchCommandLineTest, QuietUnlessAskedForDiagnostics) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  TempDir dir("velo-watch-quiet");
  RtspCamera::Options options;
  options.mounts = {"/cam=h264+aac16"};
  options.extra = {"--size", "320x240"};
  RtspCamera camera(dir.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  const auto run = [&](const std::vector<std::string>& extra, const char* debug) {
    std::vector<std::string> argv = {"env", std::string("VELO_DEBUG=") + debug, VELO_HOST_EXE, "--headless",
                                     "--timeout", "5", "--url", camera.Url("/cam")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, VELO_BUILD_REGISTRY, dir.path(), 30);
  };
  const HostRun quiet = run({}, "");
  EXPECT_EQ(quiet.status, 124) << quiet.output;
  EXPECT_EQ(quiet.output, "velo-host: time-out: watch was still running when --timeout ran out\n");
  const HostRun zero = run({}, "0");
  EXPECT_EQ(zero.output, quiet.output);

  for (const auto& [extra, debug] : {std::pair{std::vector<std::string>{"-v"}, ""},
                                     std::pair{std::vector<std::string>{}, "1"}}) {
    const HostRun verbose = run(extra, debug);
    EXPECT_EQ(verbose.status, 124) << verbose.output;
    EXPECT_GT(std::count(verbose.output.begin(), verbose.output.end(), '\n'), 1) << verbose.output;
  }
}

constexpr char kSecret[] = "ps-secret-91";

// True when /proc shows `secret` in the process's arguments or environment.
bool ProcessListShows(pid_t pid, const std::string& secret) {
  for (const char* part : {"cmdline", "environ"}) {
    const std::string text = ReadFileText("/proc/" + std::to_string(pid) + "/" + part);
    if (text.find(secret) != std::string::npos) return true;
  }
  return false;
}

// velo-host on a terminal of its own: the password typed at its prompt.
// Everything the terminal showed comes back in `screen`.
struct TerminalRun {
  int status = -1;
  std::string screen;
  bool listed = true;  // the process list showed the password
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& typed) {
  TerminalRun result;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    ::setenv("VELO_REGISTRY", VELO_BUILD_REGISTRY, 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("VELO_PASS");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELO_HOST_EXE));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(VELO_HOST_EXE, argv.data());
    ::_exit(127);
  }
  bool answered = false;
  bool looked = false;
  const uint32_t start = platform::TickCount();
  int status = 0;
  while (!platform::TickExpired(platform::TickCount(), start, 60000)) {
    pollfd in{master, POLLIN, 0};
    if (::poll(&in, 1, 100) > 0) {
      char buffer[512];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) result.screen.append(buffer, static_cast<size_t>(got));
    }
    if (!answered && result.screen.find("Password for ") != std::string::npos && result.screen.back() == ' ') {
      const std::string line = typed + "\n";
      answered = ::write(master, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    if (answered && !looked && platform::TickExpired(platform::TickCount(), start, 2000)) {
      result.listed = ProcessListShows(pid, typed);
      looked = true;
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
  }
  if (result.status < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  return result;
}

// The camera takes only its password; the run lasting to its time-out (not
// ending with the refusal, 4) shows that each way of giving it worked.
TEST(WatchCommandLineTest, APasswordGivenAnyWayStaysOutOfTheProcessList) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  TempDir dir("velo-watch-pass");
  RtspCamera::Options options;
  options.mounts = {"/cam=h264"};
  options.extra = {"--size", "320x240", "--auth", "digest", "--user", "viewer", "--password", kSecret};
  RtspCamera camera(dir.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  const auto passFile = dir.path() / "password";
  std::ofstream(passFile) << kSecret << "\nnot the password\n";
  const std::vector<std::string> watch = {"--headless", "--timeout", "6", "--url", camera.Url("/cam"), "--user",
                                          "viewer"};

  const struct {
    const char* what;
    std::vector<std::string> extra;
    std::vector<std::string> environment;
  } cases[] = {
      {"--pass-file", {"--pass-file", passFile.string()}, {}},
      {"VELO_PASS", {}, {std::string("VELO_PASS=") + kSecret}},
      {"--pass", {"--pass", kSecret}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {VELO_HOST_EXE};
    argv.insert(argv.end(), watch.begin(), watch.end());
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    std::vector<std::string> environment = c.environment;
    environment.push_back("VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY));
    environment.push_back("DISPLAY=");
    const auto log = dir.path() / (std::string("run-") + c.what + ".log");
    ChildProcess host(argv, log, environment);
    ASSERT_TRUE(host.Started());
    // Once velo-host has started, its arguments and environment are looked at.
    ASSERT_TRUE(WaitUntil([&] { return ReadFileText("/proc/" + std::to_string(host.Pid()) + "/comm") == "velo-host\n"; },
                          5000));
    platform::SleepMs(500);
    EXPECT_FALSE(ProcessListShows(host.Pid(), kSecret));
    EXPECT_EQ(host.WaitForExit(30000), 124) << ReadFileText(log);
    EXPECT_EQ(ReadFileText(log).find(kSecret), std::string::npos) << ReadFileText(log);
  }

  std::vector<std::string> prompted = watch;
  const TerminalRun terminal = RunOnTerminal(prompted, kSecret);
  EXPECT_EQ(terminal.status, 124) << terminal.screen;
  EXPECT_NE(terminal.screen.find("Password for viewer at " + camera.Url("/cam") + ": "), std::string::npos)
      << terminal.screen;
  EXPECT_EQ(terminal.screen.find(kSecret), std::string::npos) << "no echo: " << terminal.screen;
  EXPECT_FALSE(terminal.listed);

  // Without a terminal there is no one to ask: no password, and the camera refuses.
  std::vector<std::string> once = watch;
  once.insert(once.begin(), "--once");
  const HostRun unasked = RunHost(once, VELO_BUILD_REGISTRY, dir.path(), 30);
  EXPECT_EQ(unasked.status, 4) << unasked.output;
}

}  // namespace
}  // namespace velo::test
