// velo-host on a real X server (Xvfb, started here): without --headless it
// shows its page as a desktop window, and what the X server shows there is
// what the page's own screenshot holds.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class HostXvfbTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(HaveProgram("ffmpeg") && HaveProgram("xdotool")) << "ffmpeg and xdotool read the X server";
    // A display number nobody uses: no lock file and no socket.
    for (int n = 180; n < 280 && display_.empty(); ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") || std::filesystem::exists(socket)) {
        continue;
      }
      xvfb_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-screen", "0",
                                   std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                                   "-nolisten", "tcp", "-noreset"},
          dir_.path() / "xvfb.log");
      for (int i = 0; i < 100 && xvfb_->Running() && !std::filesystem::exists(socket); ++i) platform::SleepMs(50);
      if (xvfb_->Running() && std::filesystem::exists(socket)) {
        display_ = ":" + std::to_string(n);
      } else {
        xvfb_.reset();  // another server raced us to this number
      }
    }
    ASSERT_FALSE(display_.empty()) << "could not start Xvfb";
    const HostRun registered = RunHost({"--register", VELO_CONTROL_LIBRARY}, registry_, dir_.path());
    ASSERT_EQ(registered.status, 0) << registered.output;
  }

  // Decodes a picture file into packed RGB24 with ffmpeg.
  std::string DecodeRgb(const std::filesystem::path& picture) {
    const auto raw = dir_.path() / (picture.filename().string() + ".rgb");
    const HostRun run = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", picture.string(), "-f", "rawvideo",
                                    "-pix_fmt", "rgb24", raw.string()},
                                   {}, dir_.path(), 30);
    return run.status == 0 ? ReadBytes(raw) : std::string();
  }

  TempDir dir_{"velo-host-xvfb"};
  std::filesystem::path registry_ = dir_.path() / "registry";
  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
};

TEST_F(HostXvfbTest, TheWindowOnTheXServerShowsThePageWithItsControl) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  const auto shot = dir_.path() / "page.png";
  // The page shows the control, takes its own picture, and stays up long
  // enough for the X server's picture to be taken beside it.
  const std::string page = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
                           "sleep(600);\nhost.screenshot('" +
                           shot.string() + "');\nsleep(4000);\n";
  std::ofstream(dir_.path() / "page.js") << page;

  HostRun pageRun;
  std::thread host([&] {
    pageRun = RunHost({"--timeout", "20", "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                       (dir_.path() / "page.js").string()},
                      registry_, dir_.path(), 30, display_);
  });
  for (int i = 0; i < 200 && !std::filesystem::exists(shot); ++i) platform::SleepMs(50);
  platform::SleepMs(200);  // the picture file is complete and the window presented

  // Where the window is, from the X server.
  const HostRun geometry = RunProgram({"/usr/bin/xdotool", "search", "--name", "velo-host", "getwindowgeometry",
                                       "--shell"},
                                      {}, dir_.path(), 10, display_);
  const auto grab = dir_.path() / "screen.png";
  const HostRun grabbed = RunProgram({"/usr/bin/ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size",
                                      std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight), "-i",
                                      display_, "-frames:v", "1", grab.string()},
                                     {}, dir_.path(), 20);
  host.join();
  ASSERT_EQ(pageRun.status, 0) << pageRun.output;
  ASSERT_EQ(geometry.status, 0) << geometry.output;
  ASSERT_EQ(grabbed.status, 0) << grabbed.output;

  int x = -1;
  int y = -1;
  int width = 0;
  int height = 0;
  std::istringstream lines(geometry.output);
  for (std::string line; std::getline(lines, line);) {
    std::sscanf(line.c_str(), "X=%d", &x);
    std::sscanf(line.c_str(), "Y=%d", &y);
    std::sscanf(line.c_str(), "WIDTH=%d", &width);
    std::sscanf(line.c_str(), "HEIGHT=%d", &height);
  }
  EXPECT_EQ(width, kWidth) << geometry.output;
  EXPECT_EQ(height, kHeight) << geometry.output;
  ASSERT_TRUE(x >= 0 && y >= 0 && x + kWidth <= kScreenWidth && y + kHeight <= kScreenHeight) << geometry.output;

  const std::string screen = DecodeRgb(grab);
  const std::string own = DecodeRgb(shot);
  ASSERT_EQ(screen.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 3);
  ASSERT_EQ(own.size(), static_cast<size_t>(kWidth) * kHeight * 3);
  // The control fills the page: its picture is not the page's plain white.
  EXPECT_NE(own.find_first_not_of('\xFF'), std::string::npos);
  // Row by row, the X server shows exactly the page's pixels.
  int differing = 0;
  for (int row = 0; row < kHeight; ++row) {
    const size_t onScreen = (static_cast<size_t>(y + row) * kScreenWidth + x) * 3;
    const size_t inShot = static_cast<size_t>(row) * kWidth * 3;
    if (screen.compare(onScreen, kWidth * 3, own, inShot, kWidth * 3) != 0) ++differing;
  }
  EXPECT_EQ(differing, 0) << "rows that differ between the X server and the page's screenshot";
}

}  // namespace
}  // namespace velo::test
