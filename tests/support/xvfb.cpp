#include "tests/support/xvfb.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/clock.h"

namespace velo::test {

XvfbServer::XvfbServer(const std::filesystem::path& logFolder) {
  // Xvfb picks a free display number itself (-displayfd) and writes it once
  // it accepts clients: no race with other tests starting servers at the same
  // time, and no client that finds the socket before the server answers.
  // -noreset: by default the server starts itself anew each time its last
  // client leaves, and a client that connects meanwhile (velo-host after a
  // screen grab or a window search ended) cannot open the display.
  const auto numberFile = logFolder / "xvfb.display";
  std::filesystem::remove(numberFile);
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"sh", "-c",
                               "exec Xvfb -displayfd 3 -screen 0 " + std::to_string(kWidth) + "x" +
                                   std::to_string(kHeight) + "x24 -nolisten tcp -noreset 3>'" + numberFile.string() + "'"},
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

std::vector<uint8_t> XvfbServer::GrabScreenUntil(const std::filesystem::path& scratch,
                                              const std::function<bool(const std::vector<uint8_t>&)>& shows,
                                              uint32_t timeoutMs) const {
  std::vector<uint8_t> screen;
  const uint32_t start = platform::TickCount();
  do {
    screen = GrabScreen(scratch);
    if (screen.size() == static_cast<size_t>(kWidth) * kHeight * 3 && shows(screen)) break;
    platform::SleepMs(200);
  } while (!platform::TickExpired(platform::TickCount(), start, timeoutMs));
  return screen;
}

std::array<int, 3> XvfbServer::PixelAt(const std::vector<uint8_t>& screen, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3;
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || i + 2 >= screen.size()) return {-1, -1, -1};
  return {screen[i + 2], screen[i + 1], screen[i]};
}

std::optional<XvfbServer::Place> XvfbServer::FindWindow(const std::string& title,
                                                        const std::filesystem::path& scratch) const {
  const auto answer = scratch / "window.txt";
  if (!RunBounded("env DISPLAY=" + display_ + " xdotool search --name '" + title +
                  "' getwindowgeometry --shell > '" + answer.string() + "' 2>/dev/null")) {
    return std::nullopt;
  }
  Place place{-1, -1, 0, 0};
  std::ifstream in(answer);
  for (std::string line; std::getline(in, line);) {
    std::sscanf(line.c_str(), "X=%d", &place.x);
    std::sscanf(line.c_str(), "Y=%d", &place.y);
    std::sscanf(line.c_str(), "WIDTH=%d", &place.width);
    std::sscanf(line.c_str(), "HEIGHT=%d", &place.height);
  }
  if (place.x < 0 || place.y < 0 || place.width <= 0 || place.height <= 0) return std::nullopt;
  return place;
}

bool XvfbServer::XdoTool(const std::string& arguments) const {
  return RunBounded("env DISPLAY=" + display_ + " xdotool " + arguments);
}

}  // namespace velo::test
