// velo-host --url as a viewer on a real X server (Xvfb): the window resized
// from outside keeps the picture's aspect, the title names the camera and its
// state, a camera that cannot be reached says so on its picture area, the
// keys act (snapshot, full screen and back, quit), and a camera that goes
// away mid-view and comes back plays again without a keypress.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/xvfb.h"

namespace velo::test {
namespace {

using Pixel = std::array<int, 3>;

bool Black(const Pixel& p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }
// The caption panel's dark grey, or its light text.
bool CaptionGrey(const Pixel& p) { return p[0] > 30 && p[0] < 50 && p[1] > 30 && p[1] < 50 && p[2] > 30 && p[2] < 50; }
bool Light(const Pixel& p) { return p[0] > 180 && p[1] > 180 && p[2] > 180; }

class ViewerLiveTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("ffmpeg")) {
      GTEST_SKIP() << "Xvfb, xdotool and ffmpeg show and read the window";
    }
    x_ = std::make_unique<XvfbServer>(dir_.path());
    ASSERT_FALSE(x_->Display().empty()) << "Xvfb did not start";
  }

  void TearDown() override {
    // A viewer still running is ended by its key, else by its time-out.
    if (host_.joinable()) {
      Key("q");
      host_.join();
    }
  }

  // velo-host watching `url` on the X server, started in the test's folder
  // (where its snapshots go).
  void StartViewer(const std::string& url, const std::string& size) {
    host_ = std::thread([this, url, size] {
      run_ = RunProgram({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir_.path().string(), VELO_HOST_EXE, "--size",
                         size, "--timeout", "90", "--url", url},
                        VELO_BUILD_REGISTRY, dir_.path(), 120, x_->Display());
    });
  }

  std::optional<XvfbServer::Place> WaitForWindow(const std::string& title, uint32_t ms) {
    std::optional<XvfbServer::Place> place;
    WaitUntil([&] { return (place = x_->FindWindow(title, dir_.path())).has_value(); }, ms);
    return place;
  }

  // A key pressed in the viewer's window (focused first: there is no window manager).
  void Key(const std::string& key) {
    x_->XdoTool("search --name velo-host windowfocus --sync key " + key);
  }

  void Quit() {
    Key("q");
    host_.join();
  }

  TempDir dir_{"velo-viewer"};
  std::unique_ptr<XvfbServer> x_;
  std::thread host_;
  HostRun run_;
};

TEST_F(ViewerLiveTest, KeepsTheAspectWhenResizedAndTheKeysAct) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  RtspCamera::Options options;
  options.mounts = {"/cam=h264"};
  options.extra = {"--size", "320x240"};
  RtspCamera camera(dir_.path(), options);
  ASSERT_TRUE(camera.Ready()) << camera.Problem();
  StartViewer(camera.Url("/cam"), "320x240");

  // The title names the camera and that it plays.
  std::optional<XvfbServer::Place> window = WaitForWindow(camera.Url("/cam") + " - playing - velo-host", 20000);
  ASSERT_TRUE(window.has_value()) << "no window titled with the camera playing";

  // Twice as wide as the picture's 4:3 from outside (as a window manager
  // resizes): black bars left and right, the picture in the middle third.
  ASSERT_TRUE(x_->XdoTool("search --name velo-host windowsize --sync 640 240"));
  const auto at = [&](const std::vector<uint8_t>& s, int px, int py) {
    return XvfbServer::PixelAt(s, window->x + px, window->y + py);
  };
  const auto letterboxed = [&](const std::vector<uint8_t>& s) {
    return Black(at(s, 40, 120)) && Black(at(s, 600, 120)) && Black(at(s, 150, 60)) && !Black(at(s, 320, 120)) &&
           !Black(at(s, 170, 120)) && !Black(at(s, 470, 120));
  };
  const std::vector<uint8_t> wide = x_->GrabScreenUntil(dir_.path(), letterboxed, 15000);
  EXPECT_TRUE(letterboxed(wide)) << "the picture keeps its aspect in a wide window";

  // `s`: a snapshot in the folder velo-host was started in.
  Key("s");
  std::optional<std::filesystem::path> snapshot;
  WaitUntil([&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("velo-", 0) == 0 && entry.path().extension() == ".jpg" && entry.file_size() > 0) {
        snapshot = entry.path();
      }
    }
    return snapshot.has_value();
  }, 10000);
  EXPECT_TRUE(snapshot.has_value()) << "no snapshot written";

  // `f`: the window covers the screen; Escape: back to its size.
  Key("f");
  EXPECT_TRUE(WaitUntil([&] {
    const auto place = x_->FindWindow("velo-host", dir_.path());
    return place && place->width == XvfbServer::kWidth && place->height == XvfbServer::kHeight;
  }, 10000)) << "full screen";
  Key("Escape");
  EXPECT_TRUE(WaitUntil([&] {
    const auto place = x_->FindWindow("velo-host", dir_.path());
    return place && place->width == 640 && place->height == 240;
  }, 10000)) << "back from full screen";

  // `q`: the viewer ends, with 0, having said where the snapshot went.
  Quit();
  EXPECT_EQ(run_.status, 0) << run_.output;
  ASSERT_TRUE(snapshot.has_value()) << run_.output;
  EXPECT_NE(run_.output.find("velo-host: snapshot " + snapshot->string() + "\n"), std::string::npos) << run_.output;
}

TEST_F(ViewerLiveTest, ACameraThatGoesAwayComesBackWithoutAKeypress) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  // Nobody listens yet: the viewer says so on the picture and in its title.
  const uint16_t port = FreeTcpPort();
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
  StartViewer(url, "320x240");
  std::optional<XvfbServer::Place> window = WaitForWindow(url + " - the camera cannot be reached", 20000);
  ASSERT_TRUE(window.has_value()) << "no title saying the camera cannot be reached";
  const auto captioned = [&](const std::vector<uint8_t>& s) {
    bool light = false;
    for (int px = 20; px < 300 && !light; ++px) {
      for (int py = 80; py < 160 && !light; ++py) light = Light(XvfbServer::PixelAt(s, window->x + px, window->y + py));
    }
    return CaptionGrey(XvfbServer::PixelAt(s, window->x + 5, window->y + 5)) && light;
  };
  EXPECT_TRUE(captioned(x_->GrabScreenUntil(dir_.path(), captioned, 10000))) << "text on the picture area";

  // The camera starts at that address: it is played without a keypress.
  RtspCamera::Options options;
  options.mounts = {"/cam=h264"};
  options.extra = {"--size", "320x240"};
  options.port = port;
  auto camera = std::make_unique<RtspCamera>(dir_.path(), options);
  ASSERT_TRUE(camera->Ready()) << camera->Problem();
  EXPECT_TRUE(WaitForWindow(url + " - playing", 40000).has_value()) << "the camera that came up is shown";

  // It goes away mid-view and restarts: shown again, still without a key.
  camera->Kill();
  EXPECT_FALSE(WaitForWindow(url + " - the camera", 30000) == std::nullopt) << "the viewer notices it went";
  camera = std::make_unique<RtspCamera>(dir_.path(), options);
  ASSERT_TRUE(camera->Ready()) << camera->Problem();
  EXPECT_TRUE(WaitForWindow(url + " - playing", 60000).has_value()) << "the restarted camera is shown again";

  Quit();
  EXPECT_EQ(run_.status, 0) << run_.output;
  EXPECT_NE(run_.output.find("velo-host: " + url + ": the camera cannot be reached\n"), std::string::npos)
      << run_.output;
  EXPECT_NE(run_.output.find("velo-host: " + url + ": playing again\n"), std::string::npos) << run_.output;
}

}  // namespace
}  // namespace velo::test
