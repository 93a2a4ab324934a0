#include "tests/support/xvfb.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

namespace velo::test {

XvfbServer::XvfbServer(const std::filesystem::path& logFolder) {
  // Xvfb picks a free display number itself (-displayfd) and writes it once
  // it accepts clients: no race with other tests starting servers at the same
  // time, and no client that finds the socket before the server answers.
  const auto numberFile = logFolder / "xvfb.display";
  std::filesystem::remove(numberFile);
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"sh", "-c",
                               "exec Xvfb -displayfd 3 -screen 0 " + std::to_string(kWidth) + "x" +
                                   std::to_string(kHeight) + "x24 -nolisten tcp 3>'" + numberFile.string() + "'"},
      logFolder / "xvfb.log");
  for (int i = 0; i < 200 && server_->Running() && display_.empty(); ++i) {
    std::ifstream in(numberFile);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!text.empty() && text.back() == '\n') {
      display_ = ":" + text.substr(0, text.size() - 1);
    } else {
      platform::SleepMs(50);
    }
  }
  if (display_.empty()) server_.reset();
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
