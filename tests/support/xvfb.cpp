#include "tests/support/xvfb.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

namespace velo::test {

XvfbServer::XvfbServer(const std::filesystem::path& logFolder) {
  // A display number nobody uses: no lock file and no socket. Another server
  // may race us to a number; then the next one is tried.
  for (int n = 70; n < 170 && display_.empty(); ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (std::filesystem::exists(lock) || std::filesystem::exists(socket)) continue;
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-screen", "0",
                                 std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24", "-nolisten", "tcp"},
        logFolder / "xvfb.log");
    // The socket appears before the server answers: wait, bounded, until a
    // client gets through, or a program started now may find no display.
    const std::string probe = "env DISPLAY=:" + std::to_string(n) + " xdotool getmouselocation >/dev/null 2>&1";
    bool answers = false;
    for (int i = 0; i < 100 && server_->Running() && !answers; ++i) {
      answers = std::filesystem::exists(socket) && std::system(probe.c_str()) == 0;
      if (!answers) platform::SleepMs(50);
    }
    if (answers) {
      display_ = ":" + std::to_string(n);
    } else {
      server_.reset();
    }
  }
}

namespace {

bool RunBounded(const std::string& command) { return std::system(("timeout 20 " + command).c_str()) == 0; }

}  // namespace

std::vector<uint8_t> XvfbServer::GrabScreen(const std::filesystem::path& scratch) const {
  const auto png = scratch / "screen.png";
  const auto raw = scratch / "screen.raw";
  // Without the pointer: it would cover what a click just changed.
  if (!RunBounded("ffmpeg -v error -y -f x11grab -draw_mouse 0 -video_size " + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + " -i " + display_ + " -frames:v 1 '" + png.string() + "'") ||
      !RunBounded("ffmpeg -v error -y -i '" + png.string() + "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'")) {
    return {};
  }
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool XvfbServer::XdoTool(const std::string& arguments) const {
  return RunBounded("env DISPLAY=" + display_ + " xdotool " + arguments);
}

}  // namespace velo::test
